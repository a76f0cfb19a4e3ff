/*
 * Builds the Russian wording of one alarm message for a mail and for a webhook. Nothing is kept
 * between calls: each text is computed from the message and the plant passed in. The pieces nest:
 * duration feeds the headline, the headline and the plant's name make the subject, and the body
 * uses both again. The JSON carries the finished subject and body beside the single values, so a
 * change of wording in one helper reaches mail and webhook alike.
 */
#include "notify/notifytext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

namespace {

QString localTime(qint64 ms)
{
    // The offset is taken at this very moment rather than now, so a time in summer keeps its own
    // zone. The absolute value is split and the sign put in front: -12600 s gives 3 h and 1800 /
    // 60 = 30 min, so UTC-03:30.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    const int offset = t.offsetFromUtc();
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(" (") + zone + QLatin1Char(')');
}

QString classText(AlarmClass alarmClass)
{
    return alarmClass == AlarmClass::Critical ? QStringLiteral("авария") : QStringLiteral("предупреждение");
}

QString kindKey(NotifyMessage::Kind kind)
{
    switch (kind) {
    case NotifyMessage::Raised: return QStringLiteral("raised");
    case NotifyMessage::Cleared: return QStringLiteral("cleared");
    case NotifyMessage::Flapping: break;
    }
    return QStringLiteral("flapping");
}

} // namespace

QString NotifyText::duration(qint64 ms)
{
    // Rounds to the nearest second and holds a negative span at zero. 59499 ms gives 59 and «59
    // с», while 59500 ms gives 60 and so «1 мин». The larger units are cut, not rounded: 119 s is
    // still «1 мин».
    const qint64 s = qMax<qint64>(0, (ms + 500) / 1000);
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    const qint64 minutes = s / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    const qint64 hours = minutes / 60;
    // A zero remainder is left out: 7200 s is «2 ч», 3900 s is «1 ч 5 мин». From a whole day on
    // the minutes are dropped.
    if (hours < 24)
        return minutes % 60 ? QStringLiteral("%1 ч %2 мин").arg(hours).arg(minutes % 60) : QStringLiteral("%1 ч").arg(hours);
    return hours % 24 ? QStringLiteral("%1 сут %2 ч").arg(hours / 24).arg(hours % 24) : QStringLiteral("%1 сут").arg(hours / 24);
}

QString NotifyText::plantName(const NotifyPlant &plant)
{
    // Before the settings are read the serial is not known; a bare «контроллер» would read as a fault of the text.
    QString name = !plant.name.isEmpty()     ? plant.name
                   : !plant.serial.isEmpty() ? QStringLiteral("контроллер %1").arg(plant.serial)
                                             : QStringLiteral("контроллер (заводской номер ещё не прочитан)");
    QStringList labels;
    for (const auto &label : plant.labels)
        labels << label.first + QLatin1Char('=') + label.second;
    if (!labels.isEmpty())
        name += QStringLiteral(" (") + labels.join(QStringLiteral(", ")) + QLatin1Char(')');
    return name;
}

QString NotifyText::headline(const NotifyMessage &message)
{
    switch (message.kind) {
    case NotifyMessage::Raised:
        return message.text;
    case NotifyMessage::Cleared:
        return QStringLiteral("%1 через %2").arg(message.text, duration(message.atMs - message.sinceMs));
    case NotifyMessage::Flapping:
        break;
    }
    // The span is held to at least a second, so that raises at one moment do not read as «за 0 с».
    // Five raises over 240000 ms give «5 раз за 4 мин».
    return QStringLiteral("%1: %2 раз за %3, сообщения о каждом разе не посылаются")
        .arg(message.text)
        .arg(message.raises)
        .arg(duration(qMax<qint64>(message.atMs - message.sinceMs, 1000)));
}

QString NotifyText::subject(const NotifyMessage &message, const NotifyPlant &plant)
{
    return plantName(plant) + QStringLiteral(": ") + headline(message);
}

QString NotifyText::body(const NotifyMessage &message, const NotifyPlant &plant)
{
    QStringList lines;
    lines << QStringLiteral("Установка: %1").arg(plantName(plant));
    // Without a name plantName has already put the serial in the first line, so it gets a line of
    // its own only beside a name.
    if (!plant.serial.isEmpty() && !plant.name.isEmpty())
        lines << QStringLiteral("Контроллер: %1").arg(plant.serial);
    lines << QStringLiteral("Событие: %1 (%2)").arg(headline(message), classText(message.alarmClass));
    if (message.kind == NotifyMessage::Cleared)
        lines << QStringLiteral("Длилось: с %1 по %2").arg(localTime(message.sinceMs), localTime(message.atMs));
    else
        lines << QStringLiteral("С: %1").arg(localTime(message.sinceMs));
    QStringList values;
    if (!plant.voltage.isEmpty())
        values << QStringLiteral("напряжение батареи %1 В").arg(plant.voltage);
    if (!plant.current.isEmpty())
        values << QStringLiteral("ток %1 А").arg(plant.current);
    if (!plant.capacity.isEmpty())
        values << QStringLiteral("ёмкость %1 Ач").arg(plant.capacity);
    if (!values.isEmpty())
        lines << QStringLiteral("Значения: %1").arg(values.join(QStringLiteral(", ")));
    // Presence decides here, not the value: a known zero is still shown, as «0 с». duration takes
    // milliseconds, hence the factor: 5400 s becomes «1 ч 30 мин».
    if (plant.backupSeconds)
        lines << QStringLiteral("Резерв батареи: %1").arg(duration(*plant.backupSeconds * 1000));
    if (message.withheld > 0)
        lines << QStringLiteral("Перед этим не отправлено сообщений (предел в час): %1").arg(message.withheld);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject NotifyText::json(const NotifyMessage &message, const NotifyPlant &plant)
{
    QJsonObject labels;
    // A label name that occurs twice keeps its last value here, while plantName shows both.
    for (const auto &label : plant.labels)
        labels.insert(label.first, label.second);
    QJsonObject o;
    o.insert(QStringLiteral("schema"), QStringLiteral("zarion.notification/1"));
    o.insert(QStringLiteral("text"), subject(message, plant));
    o.insert(QStringLiteral("message"), body(message, plant));
    o.insert(QStringLiteral("kind"), kindKey(message.kind));
    o.insert(QStringLiteral("incident"), message.key);
    o.insert(QStringLiteral("class"), alarmClassKey(message.alarmClass));
    o.insert(QStringLiteral("controller"), plant.name);
    o.insert(QStringLiteral("serial"), plant.serial);
    o.insert(QStringLiteral("labels"), labels);
    // These times are in UTC with a closing Z and whole seconds, unlike the local times in the
    // body.
    o.insert(QStringLiteral("since_utc"), QDateTime::fromMSecsSinceEpoch(message.sinceMs, Qt::UTC).toString(Qt::ISODate));
    o.insert(QStringLiteral("time_utc"), QDateTime::fromMSecsSinceEpoch(message.atMs, Qt::UTC).toString(Qt::ISODate));
    if (message.kind == NotifyMessage::Flapping)
        o.insert(QStringLiteral("raises"), message.raises);
    if (plant.backupSeconds)
        o.insert(QStringLiteral("backup_s"), double(*plant.backupSeconds));
    return o;
}
