/*
 * Prints the controller's settings as an XML tree of signal elements grouped in containers, and
 * reads plant values back out of whatever text is held. Fixed texts and PlantParameters become
 * Signal records through number() and text(), and the container writers stream them in document
 * order into one byte array. A replacement is parsed to prove it well-formed and then kept byte
 * for byte. applyTo() parses the held text again on each call and finds values by key alone, so
 * the printed and the looked-up keys must stay the same strings.
 */
#include "settingsdocument.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>

namespace {

// One "signal" element of the document: a parameter with its value and the limits and
// character rules that the settings form enforces.
struct Signal {
    // The char pointers are borrowed, not copied; the callers here pass string literals, which
    // live as long as the program.
    const char *key;
    const char *type;
    QString value;
    // A null pointer, here and in the fields below, leaves the attribute out of the element.
    const char *min = nullptr;
    const char *max = nullptr;
    const char *e = nullptr;
    const char *measure = nullptr;
    const char *lenMax = nullptr;
    const char *letters = nullptr;
};

// The attributes have to be written straight after the start element, while its tag is still open.
void writeSignal(QXmlStreamWriter &xml, const Signal &signal)
{
    xml.writeStartElement(QStringLiteral("signal"));
    xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(signal.key));
    xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(signal.type));
    xml.writeAttribute(QStringLiteral("value"), signal.value);
    // The order of this table is the order of the attributes in the output. A record from number()
    // has null lenMax and letters, one from text() has null min and max, and both gaps are skipped
    // below.
    const std::pair<const char *, const char *> optional[] = {
        {"min", signal.min}, {"max", signal.max}, {"e", signal.e},
        {"lenMax", signal.lenMax}, {"letters", signal.letters}};
    for (const auto &attribute : optional) {
        if (attribute.second)
            xml.writeAttribute(QString::fromLatin1(attribute.first), QString::fromLatin1(attribute.second));
    }
    // Units hold characters outside Latin-1, such as the Cyrillic ones, so this literal is decoded
    // as UTF-8; fromLatin1() would garble it.
    if (signal.measure)
        xml.writeAttribute(QStringLiteral("measure"), QString::fromUtf8(signal.measure));
    xml.writeEndElement();
}

// The limits are printed exactly as given, so "0.10" keeps its zero, and the value is not compared
// with them. Callers that need another type overwrite it in the returned record.
Signal number(const char *key, const QString &value, const char *min, const char *max,
              const char *e, const char *measure = nullptr)
{
    Signal signal{key, "number", value};
    signal.min = min;
    signal.max = max;
    signal.e = e;
    signal.measure = measure;
    return signal;
}

// letters names a rule without its prefix: "phone" stands for symbols_phone in writeSymbols().
Signal text(const char *key, const QString &value, const char *lenMax, const char *letters)
{
    Signal signal{key, "string", value};
    signal.lenMax = lenMax;
    signal.letters = letters;
    return signal;
}

// Fixed notation keeps the trailing zero, so 54 V prints as "54.0", with a point in any locale.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The 2 V cells per block as the form's radio buttons encode them: 1, 3 or 6 cells.
QString blockConfigCode(const PlantParameters &parameters)
{
    // Integer division, guarded against zero blocks: 24 cells in 4 blocks give 6 and code 2, in 8
    // blocks 3 and code 1, in 24 blocks 1 and code 0. A count in between falls to the lower step,
    // so 5 cells also give code 1.
    const int perBlock = parameters.cells / std::max(1, parameters.blocks);
    return perBlock >= 6 ? QStringLiteral("2") : perBlock >= 3 ? QStringLiteral("1") : QStringLiteral("0");
}

void writeSymbols(QXmlStreamWriter &xml)
{
    // The five character rules of the form's text fields, by name.
    xml.writeStartElement(QStringLiteral("symbols"));
    // The text() calls refer to these names by their suffix, so a rule renamed here must be
    // renamed there too.
    xml.writeAttribute(QStringLiteral("symbols_latin"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("symbols_any"), QStringLiteral("2"));
    xml.writeAttribute(QStringLiteral("symbols_phone"), QStringLiteral("3"));
    xml.writeAttribute(QStringLiteral("symbols_latinSpace"), QStringLiteral("4"));
    xml.writeAttribute(QStringLiteral("symbols_noCyrillic"), QStringLiteral("5"));
    xml.writeEndElement();
}

// Leaves the element open for signals or nested containers; the caller owes one writeEndElement().
void writeContainerStart(QXmlStreamWriter &xml, const char *key)
{
    xml.writeStartElement(QStringLiteral("container"));
    xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(key));
}

// Writes a complete, closed container. The list is read only during the call, so temporaries from
// number() and text() can be passed.
void writeContainer(QXmlStreamWriter &xml, const char *key, std::initializer_list<Signal> list)
{
    writeContainerStart(xml, key);
    for (const Signal &signal : list)
        writeSignal(xml, signal);
    xml.writeEndElement();
}

// The controller's own line to the plant's supervision: the settings form leaves it alone.
void writeNetwork(QXmlStreamWriter &xml)
{
    writeContainer(xml, "network", {
        number("network.modbusAddress", QStringLiteral("1"), "1", "247", "0"),
        number("network.baudRate", QStringLiteral("9600"), "1200", "115200", "0", "бит/с"),
    });
}

void writeEvents(QXmlStreamWriter &xml)
{
    // The type must be changed before the record enters the list, because the list holds const
    // copies.
    Signal relay = number("events.params.relayMask", QStringLiteral("4095"), "0", "65535", "0");
    relay.type = "number_u16";
    writeContainer(xml, "events", {
        relay,
        number("events.params.soundAlarm", QStringLiteral("1"), "0", "1", "0"),
        text("events.params.smsPhone", QStringLiteral("+7 912 000 00 00"), "20", "phone"),
    });
}

// Opens its container by hand because a nested container follows the signals, and writeContainer()
// takes signals only.
void writeBattery(QXmlStreamWriter &xml, const PlantParameters &p)
{
    writeContainerStart(xml, "epu.battery");
    // Rounded to whole ampere-hours: a plant with 99.6 prints 100, and applyTo() then hands back
    // 100.
    Signal capacity = number("batteryGrpCapacity", QString::number(qRound(p.capacityAh)), "5", "600", "0", "А*ч");
    capacity.type = "number_u16";
    Signal floatVoltage = number("floatVoltage", oneDecimal(p.floatVoltage), "43.2", "70.2", "-1", "В");
    floatVoltage.type = "number_float";
    // Qt's headers normally define the bare word signals as a macro, so it would not work as a
    // variable name without the underscore.
    const Signal signals_[] = {
        number("batteryGroupNumber", QStringLiteral("1"), "0", "4", "0"),
        text("batteryParams", QStringLiteral("1:1 4:1 "), "16", "any"),
        number("batteryGroup2VCount", QString::number(p.cells), "11", "30", "0"),
        capacity,
        number("batteryChargeLimCurrent", QString::number(p.chargeLimit, 'f', 2), "0.10", "1.00", "-2", "C10"),
        // The controller lists the voltages from the highest down.
        number("equalVoltage", oneDecimal(p.equalVoltage), "57.6", "72.0", "-1", "В"),
        number("boostVoltage", oneDecimal(p.boostVoltage), "57.6", "72.0", "-1", "В"),
        floatVoltage,
        number("testEndVoltage", oneDecimal(p.testEndVoltage), "39.6", "60.0", "-1", "В"),
        number("maxTemperature", QString::number(qRound(p.maxTemperature)), "30", "60", "0", "°C"),
        number("batteryTestPeriod", QStringLiteral("180"), "0", "365", "0", "сут"),
        number("upkbMode", QStringLiteral("0"), "0", "1", "0"),
        number("batblockConfig", blockConfigCode(p), "0", "2", "0"),
        // Block deviations are set in steps of 10 mV.
        number("batblockVup", QStringLiteral("300"), "50", "1800", "1", "мВ"),
        number("batblockVdown", QStringLiteral("300"), "50", "1800", "1", "мВ"),
    };
    for (const Signal &signal : signals_)
        writeSignal(xml, signal);
    writeContainer(xml, "epu.upkbStartAddresses", {
        number("batblockUPKB.0.msd", QStringLiteral("1"), "0", "15", "0"),
        number("batblockUPKB.0.mkp", QStringLiteral("0"), "0", "7", "0"),
    });
    // Closes epu.battery; the nested container has already closed itself.
    xml.writeEndElement();
}

void writeConfiguration(QXmlStreamWriter &xml)
{
    writeContainer(xml, "configuration", {
        number("mode", QStringLiteral("100"), "100", "200", "0"),
        number("temperatureSensorExist", QStringLiteral("1"), "0", "1", "0"),
        text("configuration.language", QStringLiteral("ru"), "2", "latin"),
    });
}

void writeIdentification(QXmlStreamWriter &xml, const PlantParameters &p)
{
    // The serial number is a plain 32-bit number: no resolution is given for it.
    Signal serial = number("virmaSerialNum", QString::number(p.serialNumber), "0", "4294967295", nullptr);
    serial.type = "number_u32";
    // The value holds Cyrillic letters, so the type that text() gives is replaced by the UTF-8
    // one.
    Signal name = text("virmaName", QStringLiteral("ВИРМА-В имитатор"), "32", "any");
    name.type = "string_utf8";
    writeContainer(xml, "identification", {
        text("virmaHardware", QStringLiteral("VIRMA-V rev 2"), "16", "latinSpace"),
        serial,
        name,
        text("virmaFirmware", QStringLiteral("1.4.2"), "16", "noCyrillic"),
    });
}

// Each helper returns with the writer at the depth where it found it, which makes the containers
// siblings under this element.
void writeSignals(QXmlStreamWriter &xml, const PlantParameters &p)
{
    xml.writeStartElement(QStringLiteral("signals"));
    writeNetwork(xml);
    writeEvents(xml);
    writeBattery(xml, p);
    writeConfiguration(xml);
    writeIdentification(xml, p);
    writeContainer(xml, "service", {
        number("service.hoursRun", QStringLiteral("12873"), "0", "4294967295", "0", "ч"),
    });
    xml.writeEndElement();
}

// Value of the "signal" with this key anywhere in the document, as a number.
bool numericValue(const QDomDocument &document, const QString &key, double *value)
{
    // The search covers the whole tree in document order, so it does not matter which container a
    // signal sits in.
    const QDomNodeList list = document.elementsByTagName(QStringLiteral("signal"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement element = list.at(i).toElement();
        if (element.attribute(QStringLiteral("key")) != key)
            continue;
        bool ok = false;
        const double number = element.attribute(QStringLiteral("value")).toDouble(&ok);
        if (ok)
            *value = number;
        // The first element with the key decides, even when its value is not a number; a later
        // duplicate is not tried.
        return ok;
    }
    return false;
}

} // namespace

SettingsDocument::SettingsDocument(const PlantParameters &parameters)
    : m_text(defaultText(parameters))
{
}

QByteArray SettingsDocument::defaultText(const PlantParameters &parameters)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("settings"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2"));
    xml.writeComment(QStringLiteral(" ВИРМА-В: настройки контроллера "));
    writeSymbols(xml);
    writeSignals(xml, parameters);
    // An empty element still takes attributes until the next write, so size lands on journal, and
    // the end element after it closes settings.
    xml.writeEmptyElement(QStringLiteral("journal"));
    xml.writeAttribute(QStringLiteral("size"), QStringLiteral("512"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The parsed tree is thrown away and the original bytes are stored, so spacing, comments and
// unknown elements survive. Being well-formed is the whole test: a document without one known key
// is accepted. error may be null.
bool SettingsDocument::replace(const QByteArray &text, QString *error)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("%1 at line %2, column %3").arg(message).arg(line).arg(column);
        return false;
    }
    m_text = text;
    return true;
}

// Works on a copy, so a field without a usable signal keeps the caller's value. Cells, blocks and
// the serial number are printed by defaultText() but not read back here.
PlantParameters SettingsDocument::applyTo(PlantParameters parameters) const
{
    QDomDocument document;
    if (!document.setContent(m_text, false))
        return parameters;
    // Shared by the lookups below. numericValue() writes it only when it returns true, so a failed
    // lookup cannot carry the previous number into the next field.
    double value = 0;
    if (numericValue(document, QStringLiteral("floatVoltage"), &value))
        parameters.floatVoltage = value;
    if (numericValue(document, QStringLiteral("boostVoltage"), &value))
        parameters.boostVoltage = value;
    if (numericValue(document, QStringLiteral("equalVoltage"), &value))
        parameters.equalVoltage = value;
    if (numericValue(document, QStringLiteral("testEndVoltage"), &value))
        parameters.testEndVoltage = value;
    // Zero or a negative number leaves the old capacity in place. The lookup must stand first, as
    // value is fresh only after it succeeds.
    if (numericValue(document, QStringLiteral("batteryGrpCapacity"), &value) && value > 0)
        parameters.capacityAh = value;
    if (numericValue(document, QStringLiteral("batteryChargeLimCurrent"), &value) && value > 0)
        parameters.chargeLimit = value;
    if (numericValue(document, QStringLiteral("maxTemperature"), &value))
        parameters.maxTemperature = value;
    return parameters;
}
