#include "settingsdocument.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>

namespace {

// One "signal" element of the document: a parameter with its value and the limits and
// character rules that the settings form enforces.
struct Signal {
    const char *key;
    const char *type;
    QString value;
    const char *min = nullptr;
    const char *max = nullptr;
    const char *e = nullptr;
    const char *measure = nullptr;
    const char *lenMax = nullptr;
    const char *letters = nullptr;
};

void writeSignal(QXmlStreamWriter &xml, const Signal &signal)
{
    xml.writeStartElement(QStringLiteral("signal"));
    xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(signal.key));
    xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(signal.type));
    xml.writeAttribute(QStringLiteral("value"), signal.value);
    const std::pair<const char *, const char *> optional[] = {
        {"min", signal.min}, {"max", signal.max}, {"e", signal.e},
        {"lenMax", signal.lenMax}, {"letters", signal.letters}};
    for (const auto &attribute : optional) {
        if (attribute.second)
            xml.writeAttribute(QString::fromLatin1(attribute.first), QString::fromLatin1(attribute.second));
    }
    if (signal.measure)
        xml.writeAttribute(QStringLiteral("measure"), QString::fromUtf8(signal.measure));
    xml.writeEndElement();
}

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

Signal text(const char *key, const QString &value, const char *lenMax, const char *letters)
{
    Signal signal{key, "string", value};
    signal.lenMax = lenMax;
    signal.letters = letters;
    return signal;
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The 2 V cells per block as the form's radio buttons encode them: 1, 3 or 6 cells.
QString blockConfigCode(const PlantParameters &parameters)
{
    const int perBlock = parameters.cells / std::max(1, parameters.blocks);
    return perBlock >= 6 ? QStringLiteral("2") : perBlock >= 3 ? QStringLiteral("1") : QStringLiteral("0");
}

void writeSymbols(QXmlStreamWriter &xml)
{
    // The five character rules of the form's text fields, by name.
    xml.writeStartElement(QStringLiteral("symbols"));
    xml.writeAttribute(QStringLiteral("symbols_latin"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("symbols_any"), QStringLiteral("2"));
    xml.writeAttribute(QStringLiteral("symbols_phone"), QStringLiteral("3"));
    xml.writeAttribute(QStringLiteral("symbols_latinSpace"), QStringLiteral("4"));
    xml.writeAttribute(QStringLiteral("symbols_noCyrillic"), QStringLiteral("5"));
    xml.writeEndElement();
}

void writeContainerStart(QXmlStreamWriter &xml, const char *key)
{
    xml.writeStartElement(QStringLiteral("container"));
    xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(key));
}

void writeBattery(QXmlStreamWriter &xml, const PlantParameters &p)
{
    writeContainerStart(xml, "epu.battery");
    const Signal signals_[] = {
        number("batteryGroupNumber", QStringLiteral("1"), "0", "4", "0"),
        text("batteryParams", QStringLiteral("1:1 4:1 "), "16", "any"),
        number("batteryGroup2VCount", QString::number(p.cells), "11", "30", "0"),
        number("batteryGrpCapacity", QString::number(qRound(p.capacityAh)), "5", "600", "0", "А*ч"),
        number("batteryChargeLimCurrent", QString::number(p.chargeLimit, 'f', 2), "0.10", "1.00", "-2", "C"),
        number("floatVoltage", oneDecimal(p.floatVoltage), "43.2", "70.2", "-1", "В"),
        number("boostVoltage", oneDecimal(p.boostVoltage), "57.6", "72.0", "-1", "В"),
        number("equalVoltage", oneDecimal(p.equalVoltage), "57.6", "72.0", "-1", "В"),
        number("maxTemperature", QString::number(qRound(p.maxTemperature)), "30", "60", "0", "°C"),
        number("testEndVoltage", oneDecimal(p.testEndVoltage), "39.6", "60.0", "-1", "В"),
        number("upkbMode", QStringLiteral("0"), "0", "1", "0"),
        number("batblockConfig", blockConfigCode(p), "0", "2", "0"),
        number("batblockVup", QStringLiteral("300"), "50", "1800", "0", "мВ"),
        number("batblockVdown", QStringLiteral("300"), "50", "1800", "0", "мВ"),
    };
    for (const Signal &signal : signals_)
        writeSignal(xml, signal);
    writeContainerStart(xml, "epu.upkbStartAddresses");
    writeSignal(xml, number("batblockUPKB.0.msd", QStringLiteral("1"), "0", "15", "0"));
    writeSignal(xml, number("batblockUPKB.0.mkp", QStringLiteral("0"), "0", "7", "0"));
    xml.writeEndElement();
    xml.writeEndElement();
}

void writeSignals(QXmlStreamWriter &xml, const PlantParameters &p)
{
    xml.writeStartElement(QStringLiteral("signals"));
    writeContainerStart(xml, "events");
    writeSignal(xml, number("events.params.soundAlarm", QStringLiteral("1"), "0", "1", "0"));
    xml.writeEndElement();
    writeBattery(xml, p);
    writeContainerStart(xml, "configuration");
    writeSignal(xml, number("mode", QStringLiteral("100"), "100", "200", "0"));
    writeSignal(xml, number("temperatureSensorExist", QStringLiteral("1"), "0", "1", "0"));
    xml.writeEndElement();
    writeContainerStart(xml, "identification");
    writeSignal(xml, number("virmaSerialNum", QStringLiteral("20231107"), "0", "4294967295", "0"));
    writeSignal(xml, text("virmaName", QStringLiteral("ВИРМА-В имитатор"), "32", "any"));
    xml.writeEndElement();
    xml.writeEndElement();
}

// Value of the "signal" with this key anywhere in the document, as a number.
bool numericValue(const QDomDocument &document, const QString &key, double *value)
{
    const QDomNodeList list = document.elementsByTagName(QStringLiteral("signal"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement element = list.at(i).toElement();
        if (element.attribute(QStringLiteral("key")) != key)
            continue;
        bool ok = false;
        const double number = element.attribute(QStringLiteral("value")).toDouble(&ok);
        if (ok)
            *value = number;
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
    writeSymbols(xml);
    writeSignals(xml, parameters);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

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

PlantParameters SettingsDocument::applyTo(PlantParameters parameters) const
{
    QDomDocument document;
    if (!document.setContent(m_text, false))
        return parameters;
    double value = 0;
    if (numericValue(document, QStringLiteral("floatVoltage"), &value))
        parameters.floatVoltage = value;
    if (numericValue(document, QStringLiteral("boostVoltage"), &value))
        parameters.boostVoltage = value;
    if (numericValue(document, QStringLiteral("equalVoltage"), &value))
        parameters.equalVoltage = value;
    if (numericValue(document, QStringLiteral("testEndVoltage"), &value))
        parameters.testEndVoltage = value;
    if (numericValue(document, QStringLiteral("batteryGrpCapacity"), &value) && value > 0)
        parameters.capacityAh = value;
    if (numericValue(document, QStringLiteral("batteryChargeLimCurrent"), &value) && value > 0)
        parameters.chargeLimit = value;
    if (numericValue(document, QStringLiteral("maxTemperature"), &value))
        parameters.maxTemperature = value;
    return parameters;
}
