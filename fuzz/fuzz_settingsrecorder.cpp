// A loaded settings document on through the history's recorder: the block's end voltage
// into the minute record and the rated capacity into the journal's detector, then a test
// that runs and ends and a minute that closes, so that what the settings gave is used.
// No serial number is set, so nothing is written to disk. Each step must return.

#include "documents/livestatereader.h"
#include "documents/settingsdocument.h"
#include "history/historyrecorder.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// A live state of the simulator's form with this test status, capacity and clock.
LiveState stateOf(int status, const char *capacity, qint64 seconds)
{
    const QByteArray document = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><virma><values currentDateTime=\"")
                                + QByteArray::number(seconds) + QByteArrayLiteral("\" currentStatus=\"")
                                + QByteArray::number(status) + QByteArrayLiteral("\" currentMode=\"2\" currentMains=\"0\" "
                                                                                  "currentVol=\"52.30\" currentCur=\"-1.5\" currentCap=\"")
                                + capacity + QByteArrayLiteral("\"/><UPKBs><upkb upkbVoltage=\"13.07\" upkbTemperature=\"20.1\" "
                                                               "upkbState=\"0\"/></UPKBs><EventsMasks/></virma>");
    return readLiveState(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SettingsDocument settings;
    settings.load(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    HistoryRecorderOptions options;
    options.folder = QStringLiteral("/nonexistent/zarion-fuzz");
    HistoryRecorder recorder(options);
    qint64 nowMs = 1764583200000LL;
    recorder.setClock([&nowMs] { return nowMs; });
    recorder.addSettings(settings);
    recorder.addLiveState(stateOf(2, "0.00", nowMs / 1000));
    nowMs += 61000;
    recorder.addLiveState(stateOf(3, "95.25", nowMs / 1000));
    nowMs += 61000;
    recorder.addLiveState(stateOf(0, "95.25", nowMs / 1000));
    return 0;
}
