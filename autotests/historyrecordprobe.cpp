// A recorder on its own for the tests that end it the hard way or run it as another
// user: feeds synthetic live states of a 24-block group to a HistoryRecorder on a
// fast clock (one minute every twelve states), and says on standard output what it
// has written ("written MINUTE") and what the recorder told the operator
// ("message TEXT"). The clock starts after the newest minute already in the file, as
// a restarted program's would.
//
//   historyrecordprobe FOLDER SERIAL RETRY_MS [STATES]

#include "documents/livestate.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

LiveState syntheticState(int n)
{
    LiveState s;
    s.ok = true;
    s.values.voltage = QString::number(52.0 + (n % 7) * 0.01, 'f', 2);
    s.values.current = QString::number(-1.0 - (n % 5) * 0.1, 'f', 1);
    s.values.batteryTemperature = QStringLiteral("21.5");
    s.values.mode = 2;
    s.values.mains = (n / 30) % 2;
    for (int b = 0; b < 24; ++b)
        s.values.upkbs.append(UpkbValues{QString::number(2.2 + b * 0.001, 'f', 3), QStringLiteral("20.5"), 0});
    return s;
}

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString folder = args.at(1);
    const QString serial = args.at(2);
    HistoryRecorderOptions options;
    options.folder = folder;
    options.retryMs = args.at(3).toInt();
    const int states = args.value(4, QStringLiteral("1000000")).toInt();

    qint64 startMinute = 29000000;
    {
        HistoryDatabase db;
        if (db.open(HistoryPaths::databasePath(folder, serial), false) == HistoryDatabase::OpenResult::Opened)
            startMinute = qMax(startMinute, db.lastMinute() + 1);
    }
    qint64 now = startMinute * 60000;
    HistoryRecorder recorder(options);
    recorder.setClock([&now] { return now; });
    QObject::connect(&recorder, &HistoryRecorder::sigWritten,
                     [](qint64 minute) { say("written " + QByteArray::number(minute)); });
    QObject::connect(&recorder, &HistoryRecorder::sigMessage,
                     [](const QString &text) { say("message " + text.toUtf8()); });
    recorder.setSerial(serial);
    say("started " + QByteArray::number(startMinute));
    int n = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        recorder.addLiveState(syntheticState(n));
        now += 5000;
        if (++n >= states) {
            recorder.finish();
            app.quit();
        }
    });
    feed.start(2);
    return app.exec();
}
