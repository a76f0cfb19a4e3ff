// Arbitrary bytes as a live state document: the reader must accept or refuse them
// without crashing, and an accepted document must give a usable state.
//
// The reader works on a DOM tree. A second route reads the same bytes with Qt's stream
// reader, a parser of its own, and picks the same elements by plain walking (the root's
// first <values>, <UPKBs> and <EventsMasks> children, the <upkb> elements inside that
// <UPKBs>): where both parsers take the document, both must find the same state. Where
// they disagree on well-formedness the two parsers differ, not the reader, so nothing is
// compared. Nor do they agree on blanks inside an attribute: the stream reader turns a
// line break or tab written there into a space, as XML asks, the DOM keeps them as
// written; texts are compared with that normalisation applied to both.

#include "documents/livestatereader.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_livestate: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

using Attributes = QHash<QString, QString>;

Attributes attributesOf(const QXmlStreamReader &reader)
{
    Attributes attributes;
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    return attributes;
}

// What the stream reader finds where the live state lives.
struct StreamReading
{
    bool ok = false;
    Attributes values;
    Attributes masks;
    QVector<Attributes> upkbs;
};

StreamReading readByStream(const QByteArray &bytes)
{
    StreamReading reading;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    bool valuesSeen = false, masksSeen = false, upkbsSeen = false, inUpkbs = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inUpkbs = false;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QString name = reader.qualifiedName().toString();
        if (depth == 2 && name == QLatin1String("values") && !valuesSeen) {
            valuesSeen = true;
            reading.values = attributesOf(reader);
        } else if (depth == 2 && name == QLatin1String("EventsMasks") && !masksSeen) {
            masksSeen = true;
            reading.masks = attributesOf(reader);
        } else if (depth == 2 && name == QLatin1String("UPKBs") && !upkbsSeen) {
            upkbsSeen = inUpkbs = true;
        } else if (depth == 3 && inUpkbs && name == QLatin1String("upkb")) {
            reading.upkbs.append(attributesOf(reader));
        }
    }
    reading.ok = !reader.hasError();
    return reading;
}

// The controller's conventions, read plainly: codes are the low byte of a decimal,
// a flag is any decimal but 0, the clock 32-bit seconds since 1970 UTC.
quint8 code(const Attributes &a, const char *name)
{
    return quint8(a.value(QLatin1String(name)).toUShort(nullptr, 10) & 0xFF);
}

bool flag(const Attributes &a, const char *name)
{
    return a.value(QLatin1String(name)).toUShort(nullptr, 10) != 0;
}

QString text(const Attributes &a, const char *name)
{
    return a.value(QLatin1String(name));
}

// XML's attribute-value normalisation: a line end (CR LF, CR or LF) and a tab read as
// one space each.
QString normalised(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

DisplayValues normalised(DisplayValues v)
{
    for (QString *text : {&v.voltage, &v.current, &v.capacity, &v.vbvCurrent, &v.batteryTemperature})
        *text = normalised(*text);
    for (UpkbValues &u : v.upkbs) {
        u.voltage = normalised(u.voltage);
        u.temperature = normalised(u.temperature);
    }
    return v;
}

void compare(const LiveState &state, const StreamReading &reading)
{
    const Attributes &v = reading.values;
    const quint32 seconds = quint32(v.value(QStringLiteral("currentDateTime")).toLongLong(nullptr, 10));
    check(state.dateTime == QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::LocalTime));
    DisplayValues expected;
    expected.status = code(v, "currentStatus");
    expected.mode = code(v, "currentMode");
    expected.mains = flag(v, "currentMains");
    expected.voltage = text(v, "currentVol");
    expected.current = text(v, "currentCur");
    expected.capacity = text(v, "currentCap");
    expected.duration = QTime::fromString(text(v, "currentDur"), Qt::TextDate);
    expected.closeKey = flag(v, "closeKey");
    expected.contactor = flag(v, "contactorState");
    expected.vbvCurrent = text(v, "vbvCurrent");
    expected.vbvState = code(v, "vbvState");
    expected.batteryTemperature = text(v, "batteryTemperature");
    for (const Attributes &u : reading.upkbs)
        expected.upkbs.append(UpkbValues{text(u, "upkbVoltage"), text(u, "upkbTemperature"), code(u, "upkbState")});
    check(normalised(state.values) == normalised(expected));

    static const char *const alarmNames[] = {"controller", "virma", "discharge", "charge",
                                             "fast_charge", "bat_overheat", "noBattery", "vbv",
                                             "mains", "temperature", "upkbs", "block"};
    for (std::size_t i = 0; i < state.alarms.size(); ++i)
        check(state.alarms[i] == flag(reading.masks, alarmNames[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const LiveState state = readLiveState(bytes);
    if (!state.ok) {
        check(!state.error.message.isEmpty()); // a refusal always names the parser's reason
        return 0;
    }
    check(state.dateTime.isValid()); // every accepted document carries a controller time
    const StreamReading reading = readByStream(bytes);
    if (reading.ok)
        compare(state, reading);
    return 0;
}
