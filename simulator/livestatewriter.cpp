/*
 * Prints a snapshot of the plant model as an XML document: a root element holding the measured
 * values, the battery blocks and the alarm flags, in that order. write() opens the root and lets
 * one helper fill in each part through the same stream writer, so every helper must close the
 * element it opens. The plant is only read.
 */
#include "livestatewriter.h"

#include "plantmodel.h"

#include <QXmlStreamWriter>

#include <cmath>

namespace {

QString fixed(double value, int decimals)
{
    // A controller never prints "-0.0".
    const QString text = QString::number(value, 'f', decimals);
    // The rounded text is tested, not the value: -0.04 with one decimal prints as "-0.0", which
    // reads back as zero and is replaced by "0.0".
    return text.toDouble() == 0.0 ? QString::number(0.0, 'f', decimals) : text;
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

void writeValues(QXmlStreamWriter &xml, const PlantModel &plant, qint64 controllerMs)
{
    xml.writeStartElement(QStringLiteral("values"));
    // Whole seconds, rounded down: 1999 ms gives "1", where formatting alone would round up to
    // "2".
    xml.writeAttribute(QStringLiteral("currentDateTime"),
                       QString::number(std::floor(controllerMs / 1000.0), 'f', 0));
    xml.writeAttribute(QStringLiteral("currentStatus"), QString::number(plant.status()));
    xml.writeAttribute(QStringLiteral("currentMode"), QString::number(plant.mode()));
    // "1" stands for failed mains, not for mains present.
    xml.writeAttribute(QStringLiteral("currentMains"), flag(plant.mainsFailed()));
    xml.writeAttribute(QStringLiteral("currentVol"), fixed(plant.voltage(), 2));
    xml.writeAttribute(QStringLiteral("currentCur"), fixed(plant.current(), 1));
    xml.writeAttribute(QStringLiteral("currentCap"), fixed(plant.testCapacityAh(), 2));
    xml.writeAttribute(QStringLiteral("currentDur"), LiveStateWriter::durationText(plant.testSeconds()));
    xml.writeAttribute(QStringLiteral("closeKey"), flag(plant.contactorClosed()));
    xml.writeAttribute(QStringLiteral("contactorState"), flag(plant.contactorClosed()));
    xml.writeAttribute(QStringLiteral("vbvCurrent"), fixed(plant.rectifierCurrent(), 1));
    xml.writeAttribute(QStringLiteral("vbvState"), flag(plant.rectifierWorking()));
    xml.writeAttribute(QStringLiteral("batteryTemperature"), fixed(plant.batteryTemperature(), 1));
    xml.writeEndElement();
}

void writeBlocks(QXmlStreamWriter &xml, const PlantModel &plant)
{
    xml.writeStartElement(QStringLiteral("UPKBs"));
    // A block's element carries no number, so only its position tells which block it is.
    for (const PlantModel::Block &block : plant.blocks()) {
        xml.writeStartElement(QStringLiteral("upkb"));
        xml.writeAttribute(QStringLiteral("upkbVoltage"), fixed(block.voltage, 2));
        xml.writeAttribute(QStringLiteral("upkbTemperature"), fixed(block.temperature, 1));
        xml.writeAttribute(QStringLiteral("upkbState"), QString::number(block.state));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writeEvents(QXmlStreamWriter &xml, const PlantModel &plant)
{
    xml.writeStartElement(QStringLiteral("EventsMasks"));
    for (int i = 0; i < PlantModel::AlarmCount; ++i) {
        const auto alarm = static_cast<PlantModel::Alarm>(i);
        // The attribute name comes from a list indexed by the alarm, so that list must keep the
        // order of the enum.
        xml.writeAttribute(PlantModel::alarmName(alarm), flag(plant.alarm(alarm)));
    }
    xml.writeEndElement();
}

} // namespace

QByteArray LiveStateWriter::write(const PlantModel &plant, qint64 controllerMs)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("virma"));
    writeValues(xml, plant, controllerMs);
    writeBlocks(xml, plant);
    writeEvents(xml, plant);
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QString LiveStateWriter::durationText(double seconds)
{
    // Negative input counts as 0 and fractions are dropped: 5107.9 becomes 5107, printed as
    // "01:25:07". Hours do not wrap at a day, and from 100 on they take more than two digits.
    const qint64 total = static_cast<qint64>(std::max(0.0, seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}
