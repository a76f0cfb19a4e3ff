/*
 * Turns the controller's XML into a LiveState. The root's children values, UPKBs and EventsMasks
 * are read independently, and a missing one is a null element whose attributes read as empty text,
 * so nothing after the XML parse can fail. Measured values stay text here, while codes, flags and
 * times are converted at once.
 */
#include "documents/livestatereader.h"

#include "documents/documentparses.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Codes travel as 16-bit decimals of which the controller uses the low byte.
quint8 readCode(const QDomElement &element, const QString &name)
{
    // "258" is 0x0102 and reads as 2. toUShort gives 0 for missing text, for text that is not a
    // number and for a value above 65535, so these look the same as a real code 0.
    return static_cast<quint8>(element.attribute(name).toUShort(nullptr, 10) & 0xFF);
}

bool readFlag(const QDomElement &element, const QString &name)
{
    // Unlike readCode, all 16 bits count: "256" is true although its low byte is 0.
    return element.attribute(name).toUShort(nullptr, 10) != 0;
}

// The controller's clock counts 32-bit seconds since 1970 UTC; shown in local time.
QDateTime readControllerClock(const QDomElement &values)
{
    const qint64 seconds = values.attribute(QStringLiteral("currentDateTime")).toLongLong(nullptr, 10);
    // The cast to quint32 wraps the number into 0 to 4294967295, so "-1" becomes the latest time
    // and not one before 1970. A missing attribute gives 0, which is a valid date at the epoch.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(static_cast<quint32>(seconds)), Qt::LocalTime);
}

DisplayValues readValues(const QDomElement &values)
{
    DisplayValues v;
    v.status = readCode(values, QStringLiteral("currentStatus"));
    v.mode = readCode(values, QStringLiteral("currentMode"));
    v.mains = readFlag(values, QStringLiteral("currentMains"));
    v.voltage = values.attribute(QStringLiteral("currentVol"));
    v.current = values.attribute(QStringLiteral("currentCur"));
    v.capacity = values.attribute(QStringLiteral("currentCap"));
    // Absent or malformed text leaves an invalid QTime, which stays distinct from a duration of
    // zero.
    v.duration = QTime::fromString(values.attribute(QStringLiteral("currentDur")), Qt::TextDate);
    v.closeKey = readFlag(values, QStringLiteral("closeKey"));
    v.contactor = readFlag(values, QStringLiteral("contactorState"));
    v.vbvCurrent = values.attribute(QStringLiteral("vbvCurrent"));
    v.vbvState = readCode(values, QStringLiteral("vbvState"));
    v.batteryTemperature = values.attribute(QStringLiteral("batteryTemperature"));
    return v;
}

QVector<UpkbValues> readUpkbs(const QDomElement &upkbList)
{
    QVector<UpkbValues> upkbs;
    const QString tag = QStringLiteral("upkb");
    for (QDomElement e = upkbList.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
        UpkbValues u;
        u.voltage = e.attribute(QStringLiteral("upkbVoltage"));
        u.temperature = e.attribute(QStringLiteral("upkbTemperature"));
        u.state = readCode(e, QStringLiteral("upkbState"));
        upkbs.append(u);
    }
    return upkbs;
}

AlarmFlags readAlarms(const QDomElement &masks)
{
    // The position ties a name to its flag, so this order must match AlarmFlags and the JSON keys:
    // the seventh name, noBattery, is battery_disconnected there.
    static const char *const names[] = {"controller", "virma", "discharge", "charge",
                                        "fast_charge", "bat_overheat", "noBattery", "vbv",
                                        "mains", "temperature", "upkbs", "block"};
    AlarmFlags flags{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = readFlag(masks, QString::fromLatin1(names[i]));
    return flags;
}

} // namespace

LiveState readLiveState(const QByteArray &document)
{
    DocumentParses::note();
    LiveState state;
    QDomDocument dom;
    // setContent writes the message and place of the error straight into the state; ok is still
    // false and the other fields keep their defaults.
    if (!dom.setContent(document, false, &state.error.message, &state.error.line, &state.error.column))
        return state;
    state.ok = true;
    const QDomElement root = dom.documentElement();
    const QDomElement values = root.firstChildElement(QStringLiteral("values"));
    state.dateTime = readControllerClock(values);
    state.values = readValues(values);
    state.values.upkbs = readUpkbs(root.firstChildElement(QStringLiteral("UPKBs")));
    state.alarms = readAlarms(root.firstChildElement(QStringLiteral("EventsMasks")));
    return state;
}
