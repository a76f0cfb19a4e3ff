/*
 * Feeds the incidents and the link state of one plant into m_policy and passes whatever the policy
 * finds due to m_sender as subject, body and JSON. New notes are followed at once by sendDue, and
 * a timer calls it too, so messages can also leave when nothing new has come in. m_plant is shared
 * state: the texts are built from what it holds at the moment of sending.
 */
#include "notify/plantnotifier.h"

#include "documents/alarmclassification.h"
#include "notify/notifysender.h"
#include "notify/notifytext.h"

#include <QDateTime>
#include <QJsonDocument>

PlantNotifier::PlantNotifier(const NotifyOptions &options, QObject *parent)
    : QObject(parent)
    , m_policy(options.timings, [] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_sender(new NotifySender(options.channels, this))
{
    connect(m_sender, &NotifySender::sigDelivered, this, [this](const QString &channel, const QString &subject) {
        emit sigLog(QStringLiteral("уведомление отправлено (%1): %2").arg(channel, subject), false);
    });
    connect(m_sender, &NotifySender::sigFailed, this, [this](const QString &channel, const QString &reason, int retry) {
        emit sigLog(QStringLiteral("уведомление не отправлено (%1): %2; новая попытка через %3 с").arg(channel, reason).arg(retry), true);
    });
    // A message that falls due by time alone would otherwise wait for the next event.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &PlantNotifier::sendDue);
    m_tick.start();
}

PlantNotifier::~PlantNotifier() = default;

void PlantNotifier::setPlant(const QString &name, const QString &serial, const QVector<QPair<QString, QString>> &labels)
{
    m_plant.name = name;
    m_plant.serial = serial;
    // Item by item rather than assigned: the compiler misjudges the vector's copy.
    m_plant.labels.clear();
    for (const auto &label : labels)
        m_plant.labels.append(label);
}

void PlantNotifier::noteLiveState(const LiveState &state, const QVector<HistoryEvent> &incidents)
{
    // The figures are stored before sendDue, so a message leaving now shows this state's values.
    m_plant.voltage = state.values.voltage;
    m_plant.current = state.values.current;
    m_plant.capacity = state.values.capacity;
    for (const HistoryEvent &e : incidents) {
        const bool ends = !AlarmClassification::clearedKind(e.kind).isEmpty();
        // An incident whose details hold no text under "key" is counted as the mains one.
        const QString key = e.details.value(QStringLiteral("key")).toString(QStringLiteral("mains"));
        m_policy.note(key, AlarmClassification::eventClass(e.kind, e.details), !ends, e.text);
    }
    sendDue();
}

void PlantNotifier::noteLink(bool up)
{
    m_policy.note(QStringLiteral("link"), AlarmClass::Critical, !up,
                  up ? QStringLiteral("Связь с контроллером восстановлена") : QStringLiteral("Нет связи с контроллером"));
    sendDue();
}

void PlantNotifier::sendDue()
{
    for (const NotifyMessage &m : m_policy.due())
        m_sender->send(NotifyText::subject(m, m_plant), NotifyText::body(m, m_plant),
                       QJsonDocument(NotifyText::json(m, m_plant)).toJson(QJsonDocument::Compact));
}
