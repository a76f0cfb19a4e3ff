// What a script or a monitoring system hands zarionctl besides the options: a threshold
// of `check` in the monitoring plugins' range syntax, and a NAME=VALUE of `set` held to
// the settings form's checks against a controller's document. A range either is refused
// or reads the same every time, and "@" turns exactly its verdict round; a value `set`
// lets go passes the same check again unchanged and keeps the document within the rules
// «Записать» holds it to.
//
// Input: the range text, a zero byte, the NAME=VALUE word.

#include "ctl/settingsassignment.h"
#include "ctl/settingscheck.h"
#include "ctl/thresholdrange.h"
#include "documents/settingsdocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const char kDocument[] =
    "<s><symbols symbols_lat=\"1\" symbols_any=\"2\"/><signals>"
    "<container key=\"events\"><signal key=\"events.params.soundAlarm\" value=\"1\"/></container>"
    "<container key=\"epu.battery\">"
    "<signal key=\"batteryGroupNumber\" type=\"number\" min=\"1\" max=\"4\" e=\"0\" value=\"1\"/>"
    "<signal key=\"batteryParams\" type=\"string\" value=\"1:1 4:1 \"/>"
    "<signal key=\"batteryGroup2VCount\" type=\"number\" min=\"1\" max=\"120\" e=\"0\" value=\"24\"/>"
    "<signal key=\"batteryGrpCapacity\" type=\"number\" min=\"1\" max=\"3000\" e=\"0\" value=\"100\"/>"
    "<signal key=\"batteryChargeLimCurrent\" type=\"number\" min=\"0.05\" max=\"0.3\" e=\"-2\" measure=\"C\" value=\"0.10\"/>"
    "<signal key=\"floatVoltage\" type=\"number\" min=\"43.2\" max=\"70.2\" e=\"-1\" value=\"54.0\"/>"
    "<signal key=\"boostVoltage\" type=\"number\" min=\"43.2\" max=\"70.2\" e=\"-1\" value=\"57.6\"/>"
    "<signal key=\"equalVoltage\" type=\"number\" min=\"43.2\" max=\"70.2\" e=\"-1\" value=\"58.8\"/>"
    "<signal key=\"maxTemperature\" type=\"number\" min=\"20\" max=\"60\" value=\"45\"/>"
    "<signal key=\"testEndVoltage\" type=\"number\" min=\"40\" max=\"50\" e=\"-1\" value=\"45.6\"/>"
    "<signal key=\"upkbMode\" value=\"0\"/><signal key=\"batblockConfig\" value=\"2\"/>"
    "<signal key=\"batblockVup\" type=\"number\" min=\"0\" max=\"1000\" e=\"1\" value=\"300\"/>"
    "<signal key=\"batblockVdown\" type=\"number\" min=\"0\" max=\"1000\" e=\"1\" value=\"300\"/>"
    "<container key=\"epu.upkbStartAddresses\">"
    "<signal key=\"batblockUPKB.0.msd\" type=\"number\" min=\"1\" max=\"247\" e=\"0\" value=\"1\"/>"
    "<signal key=\"batblockUPKB.0.mkp\" value=\"0\"/></container></container>"
    "<container key=\"configuration\"><signal key=\"mode\" value=\"100\"/>"
    "<signal key=\"temperatureSensorExist\" type=\"number\" min=\"0\" max=\"1\" e=\"0\" value=\"1\"/></container>"
    "<container key=\"identification\">"
    "<signal key=\"virmaSerialNum\" type=\"string\" letters=\"lat\" lenMax=\"12\" value=\"20231107\"/>"
    "<signal key=\"virmaName\" type=\"string\" letters=\"any\" lenMax=\"32\" value=\"x\"/>"
    "</container></signals></s>";

void range(const QString &text)
{
    ThresholdRange parsed;
    if (!ThresholdRange::parse(text, &parsed))
        return;
    ThresholdRange again;
    require(ThresholdRange::parse(parsed.text(), &again));
    const double probes[] = {-1e9, -10, -0.5, 0, 0.5, 10, 45.6, 54, 1e9};
    ThresholdRange plain;
    const bool inverted = text.startsWith(QLatin1Char('@'));
    if (inverted)
        require(ThresholdRange::parse(text.mid(1), &plain));
    for (const double probe : probes) {
        require(parsed.alerts(probe) == again.alerts(probe));
        if (inverted)
            require(parsed.alerts(probe) == !plain.alerts(probe));
    }
}

void assignment(const QString &word)
{
    SettingsAssignment assigned;
    QString error;
    if (!SettingsAssignment::parse(word, &assigned, &error)) {
        require(!error.isEmpty());
        return;
    }
    SettingsDocument document;
    require(document.load(QByteArray(kDocument)) == SettingsDocument::LoadResult::Loaded);
    if (!assigned.check(document).isEmpty())
        return;
    SettingsAssignment twice = assigned;
    require(twice.check(document).isEmpty() && twice.value() == assigned.value());
    document.setValue(assigned.id(), assigned.value());
    require(SettingsCheck::firstProblem(document).isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int zero = bytes.indexOf('\0');
    range(QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero)));
    if (zero >= 0)
        assignment(QString::fromUtf8(bytes.mid(zero + 1)));
    return 0;
}
