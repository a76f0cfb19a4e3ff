/*
 * Turns finished test records into one XML document held in memory. The tests are walked in the
 * order given; each one's summary goes through writeCommon and its readings through writePoint,
 * all on one stream writer. An end call closes the innermost open element, so each helper must end
 * what it opens or everything after it lands at the wrong depth.
 */
#include "archivewriter.h"

#include <QXmlStreamWriter>

namespace {

// Integer division drops the fraction instead of rounding it: 61999 ms prints as 61.
QString seconds(qint64 ms)
{
    return QString::number(ms / 1000);
}

// Keeps a minus sign off a value that rounds to zero: -0.04 at one decimal first gives "-0.0",
// which compares equal to zero, so it is printed again as "0.0".
QString fixed(double value, int decimals)
{
    const QString text = QString::number(value, 'f', decimals);
    return text.toDouble() == 0.0 ? QString::number(0.0, 'f', decimals) : text;
}

void writeCommon(QXmlStreamWriter &xml, const TestRecord &test, int blocks)
{
    xml.writeStartElement(QStringLiteral("common"));
    xml.writeAttribute(QStringLiteral("begin_datetime"), seconds(test.beginMs));
    xml.writeAttribute(QStringLiteral("duration"), QString::number(test.durationSeconds));
    xml.writeAttribute(QStringLiteral("end_code"), QString::number(test.endCode));
    xml.writeAttribute(QStringLiteral("summ_capacity"), fixed(test.capacityAh, 2));
    xml.writeAttribute(QStringLiteral("points_count"), QString::number(test.points.size()));
    // A record's own block count wins, even 0; a negative one falls back to the count given for
    // the whole archive.
    xml.writeAttribute(QStringLiteral("blocks_nb"), QString::number(test.blocks >= 0 ? test.blocks : blocks));
    xml.writeEndElement();
}

void writePoint(QXmlStreamWriter &xml, const TestPoint &point, int number)
{
    xml.writeStartElement(QStringLiteral("point"));
    xml.writeAttribute(QStringLiteral("n"), QString::number(number));
    xml.writeAttribute(QStringLiteral("datetime"), seconds(point.stampMs));
    xml.writeAttribute(QStringLiteral("test_timer"), QString::number(point.timerSeconds));
    xml.writeAttribute(QStringLiteral("summ_capacity"), fixed(point.capacityAh, 2));
    xml.writeAttribute(QStringLiteral("voltage"), fixed(point.voltage, 2));
    xml.writeAttribute(QStringLiteral("amperage"), fixed(point.current, 1));
    xml.writeAttribute(QStringLiteral("temperature"), fixed(point.temperature, 1));
    // The stream writer takes attributes only right after a start element, so the point's own must
    // all be written before this loop opens the first child.
    for (int i = 0; i < point.blocks.size(); ++i) {
        xml.writeStartElement(QStringLiteral("upkb"));
        xml.writeAttribute(QStringLiteral("n"), QString::number(i + 1));
        xml.writeAttribute(QStringLiteral("block_voltage"), fixed(point.blocks[i].voltage, 2));
        xml.writeAttribute(QStringLiteral("block_temperature"), fixed(point.blocks[i].temperature, 1));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

} // namespace

QByteArray ArchiveWriter::write(const QVector<TestRecord> &tests, int blocks)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("archive"));
    xml.writeStartElement(QStringLiteral("tests"));
    for (const TestRecord &test : tests) {
        xml.writeStartElement(QStringLiteral("test"));
        writeCommon(xml, test, blocks);
        xml.writeStartElement(QStringLiteral("points"));
        for (int i = 0; i < test.points.size(); ++i)
            writePoint(xml, test.points[i], i + 1);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}
