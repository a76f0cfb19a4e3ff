/*
 * Announces each plant to Home Assistant as retained discovery configs and withdraws those that no
 * longer apply. useConnection() or useSession() wraps the broker access in function objects, so
 * the rest works the same over both. publishPlant() rebuilds a plant's configs when what they are
 * made of changes, queues dropped topics in m_forgotten and lets send() publish the rest. A
 * retained list of the announced topics is kept beside the plant's own; when it comes back from
 * the broker, takeBack() empties what an earlier run left.
 */
#include "agent/hadiscoverypublisher.h"

#include "agent/brokersession.h"
#include "agent/mqttpublisher.h"
#include "documents/alarmclassification.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// One sensor: its key in the entity's id, its Russian name, the state document's key
// (a path into it for the blocks), its unit and class as Home Assistant knows them,
// and the decimals the controller gives.
struct Quantity
{
    QString key;
    QString name;
    QString jsonPath;
    QString unit;
    QString deviceClass;
    // -1 leaves the precision out of the config, while 0 is a real value, used for whole seconds.
    int precision = -1;
    // Absent from the state until the archive is read (the backup time, the charge).
    bool mayBeAbsent = false;
};

// Serial "1.2" gives "zarion_1_2". toTakeBack() recognises the plant's old configs by this id, so
// another mapping would leave those already on a broker behind.
QString nodeId(const QString &serial)
{
    // Home Assistant's ids take letters, digits, '_' and '-'; a serial may hold a '.'.
    return QStringLiteral("zarion_") + QString(serial).replace(QLatin1Char('.'), QLatin1Char('_'));
}

QString valueTemplate(const Quantity &q)
{
    const QString value = QStringLiteral("value_json.") + q.jsonPath;
    // "None" is what Home Assistant takes as an unknown value, as the document's null.
    if (q.mayBeAbsent)
        return QStringLiteral("{{ %1 if %1 is defined else None }}").arg(value);
    return QStringLiteral("{{ %1 }}").arg(value);
}

// The keys become part of topics and unique ids, so a renamed key is a new entity to Home
// Assistant. Entries that end early keep the defaults of Quantity.
QVector<Quantity> quantitiesOf(int blocks)
{
    QVector<Quantity> q{
        {QStringLiteral("battery_voltage"), QStringLiteral("Напряжение батареи"), QStringLiteral("battery_voltage_v"),
         QStringLiteral("V"), QStringLiteral("voltage"), 2},
        {QStringLiteral("battery_current"), QStringLiteral("Ток батареи"), QStringLiteral("battery_current_a"),
         QStringLiteral("A"), QStringLiteral("current"), 1},
        {QStringLiteral("battery_capacity"), QStringLiteral("Ёмкость батареи"), QStringLiteral("battery_capacity_ah"),
         QStringLiteral("Ah"), QString(), 2},
        {QStringLiteral("battery_temperature"), QStringLiteral("Температура батареи"), QStringLiteral("battery_temperature_c"),
         QStringLiteral("°C"), QStringLiteral("temperature"), 1},
        {QStringLiteral("vbv_current"), QStringLiteral("Ток ВБВ"), QStringLiteral("vbv_current_a"), QStringLiteral("A"),
         QStringLiteral("current"), 1},
        {QStringLiteral("battery_runtime"), QStringLiteral("Время работы от батареи"), QStringLiteral("battery_runtime_s"),
         QStringLiteral("s"), QStringLiteral("duration"), 0, true},
        {QStringLiteral("battery_charge"), QStringLiteral("Заряд батареи"), QStringLiteral("battery_charge_percent"),
         QStringLiteral("%"), QStringLiteral("battery"), 1, true},
        {QStringLiteral("battery_mode"), QStringLiteral("Режим батареи"), QStringLiteral("battery_mode_text"), QString(), QString()},
        {QStringLiteral("test_status"), QStringLiteral("Тест"), QStringLiteral("test_status_text"), QString(), QString()},
    };
    for (int i = 0; i < blocks; ++i) {
        // The state's array counts from 0 and the names from 1: i = 0 gives "block_1_voltage",
        // read from blocks[0].voltage_v.
        const QString block = QStringLiteral("blocks[%1].").arg(i);
        q.append({QStringLiteral("block_%1_voltage").arg(i + 1), QStringLiteral("Блок %1: напряжение").arg(i + 1),
                  block + QStringLiteral("voltage_v"), QStringLiteral("V"), QStringLiteral("voltage"), 2});
        q.append({QStringLiteral("block_%1_temperature").arg(i + 1), QStringLiteral("Блок %1: температура").arg(i + 1),
                  block + QStringLiteral("temperature_c"), QStringLiteral("°C"), QStringLiteral("temperature"), 1});
    }
    return q;
}

QString deviceName(const PlantSnapshot &s)
{
    // The controller's own name comes first, then the section's name, unless that is merely the
    // serial number; in that case the model with the number serves.
    if (!s.controllerName.trimmed().isEmpty())
        return s.controllerName.trimmed();
    return s.name != s.serial ? s.name : QStringLiteral("ВИРМА-В № ") + s.serial;
}

// The plant's status says "link-lost" too, which Home Assistant would not understand:
// anything but "online" counts as away.
QJsonArray availabilityOf(const QString &base, const QString &agentStatusTopic)
{
    QJsonArray list{QJsonObject{{QStringLiteral("topic"), base + QStringLiteral("/status")},
                                {QStringLiteral("value_template"),
                                 QStringLiteral("{{ 'online' if value == 'online' else 'offline' }}")}}};
    // This topic needs no template, as it carries the plain "online" and "offline" that Home
    // Assistant expects by default.
    if (!agentStatusTopic.isEmpty())
        list.append(QJsonObject{{QStringLiteral("topic"), agentStatusTopic}});
    return list;
}

QJsonObject entity(const QString &node, const QString &key, const QString &name, const QJsonObject &shared)
{
    QJsonObject json = shared;
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + key);
    return json;
}

QJsonObject sensorConfig(const QString &node, const Quantity &q, const QJsonObject &shared)
{
    QJsonObject json = entity(node, q.key, q.name, shared);
    json.insert(QStringLiteral("value_template"), valueTemplate(q));
    // A unit marks a number, and the state class lets Home Assistant keep statistics of it. The
    // mode and test texts have no unit and get neither.
    if (!q.unit.isEmpty()) {
        json.insert(QStringLiteral("unit_of_measurement"), q.unit);
        json.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    }
    if (!q.deviceClass.isEmpty())
        json.insert(QStringLiteral("device_class"), q.deviceClass);
    if (q.precision >= 0)
        json.insert(QStringLiteral("suggested_display_precision"), q.precision);
    return json;
}

QJsonObject flagConfig(const QString &node, const QString &key, const QString &name, const QString &path,
                       const QString &deviceClass, const QJsonObject &shared)
{
    QJsonObject json = entity(node, key, name, shared);
    // The template's two results must stay equal to payload_on and payload_off below, or the
    // entity would not recognise its state.
    json.insert(QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.%1 else 'OFF' }}").arg(path));
    json.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
    json.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
    json.insert(QStringLiteral("device_class"), deviceClass);
    return json;
}

// A flag that is a state in a calm plant (a charge) is shown as one; the others are problems.
QString flagDeviceClass(std::size_t flag)
{
    // Judged with a default Context and not with the plant's present state, so a config does not
    // change as alarms come and go.
    const AlarmClass calm = AlarmClassification::flagClass(flag, AlarmClassification::Context());
    return calm == AlarmClass::State ? QStringLiteral("battery_charging") : QStringLiteral("problem");
}

QString configTopic(const QString &prefix, const char *component, const QString &node, const QString &key)
{
    // Prefix "p", component "sensor", node "zarion_1_2" and key "battery_voltage" give
    // "p/sensor/zarion_1_2/battery_voltage/config". The pattern in toTakeBack() has to keep
    // matching this form.
    return QStringLiteral("%1/%2/%3/%4/config").arg(prefix, QLatin1String(component), node, key);
}

QByteArray compact(const QJsonObject &json)
{
    // QJsonObject keeps its keys sorted, so equal content gives equal bytes, which the comparison
    // in publishPlant() relies on.
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

}  // namespace

HaDiscoveryPublisher::HaDiscoveryPublisher(const QString &prefix, const QString &agentStatusTopic, QObject *parent)
    : QObject(parent)
    , m_prefix(prefix)
    , m_agentStatusTopic(agentStatusTopic)
{
}

QMap<QString, QByteArray> HaDiscoveryPublisher::configsFor(const QString &prefix, const PlantSnapshot &snapshot,
                                                          const QString &agentStatusTopic)
{
    const QString node = nodeId(snapshot.serial);
    QJsonObject shared;
    shared.insert(QStringLiteral("state_topic"), snapshot.topicBase + QStringLiteral("/state"));
    shared.insert(QStringLiteral("availability"), availabilityOf(snapshot.topicBase, agentStatusTopic));
    // Every listed topic must say "online". If the agent dies without a goodbye, the plant's own
    // status may still read "online", and the last will on the agent's topic is what makes the
    // entities unavailable.
    shared.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
    // This is the level of Home Assistant's subscription to the state; the configs themselves are
    // published with 1.
    shared.insert(QStringLiteral("qos"), 0);
    // The controller tells no firmware version; the device is known by what it says of itself.
    shared.insert(QStringLiteral("device"),
                  QJsonObject{{QStringLiteral("identifiers"), QJsonArray{node}},
                              {QStringLiteral("serial_number"), snapshot.serial},
                              {QStringLiteral("manufacturer"), QStringLiteral("Ольмарит")},
                              {QStringLiteral("model"), QStringLiteral("ВИРМА-В")},
                              {QStringLiteral("name"), deviceName(snapshot)}});
    shared.insert(QStringLiteral("origin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("zarionctl agent")},
                                                        {QStringLiteral("sw_version"), QStringLiteral(ZARION_VERSION)}});
    const int blocks = snapshot.state ? snapshot.state->values.upkbs.size() : 0;
    QMap<QString, QByteArray> configs;
    for (const Quantity &q : quantitiesOf(blocks))
        configs.insert(configTopic(prefix, "sensor", node, q.key), compact(sensorConfig(node, q, shared)));
    configs.insert(configTopic(prefix, "binary_sensor", node, QStringLiteral("mains_failure")),
                   compact(flagConfig(node, QStringLiteral("mains_failure"), QStringLiteral("Отказ сети"),
                                      QStringLiteral("mains_failed"), QStringLiteral("problem"), shared)));
    for (std::size_t i = 0; i < AlarmClassification::FlagCount; ++i) {
        const QString key = QStringLiteral("alarm_") + AlarmClassification::flagKey(i);
        configs.insert(configTopic(prefix, "binary_sensor", node, key),
                       compact(flagConfig(node, key, AlarmClassification::flagText(i),
                                          QStringLiteral("alarms.") + AlarmClassification::flagKey(i), flagDeviceClass(i),
                                          shared)));
    }
    return configs;
}

void HaDiscoveryPublisher::useConnection(MqttPublisher *shared)
{
    // The former connection must be let go first, or its signals would still arrive here next to
    // the new one's. Naming this as receiver covers the lambda connections too.
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = shared;
    m_publish = [shared](const QString &topic, const QByteArray &payload) { return shared->publishTo(topic, payload, 1, true); };
    m_subscribe = [shared](const QString &pattern) { return shared->subscribeTo(pattern, 1); };
    m_unsubscribe = [shared](const QString &pattern) { shared->unsubscribeFrom(pattern); };
    m_connected = [shared] { return shared->isConnected(); };
    connect(shared, &MqttPublisher::sigConnected, this, &HaDiscoveryPublisher::connected);
    connect(shared, &MqttPublisher::sigMessage, this,
            [this](const QString &topic, const QByteArray &payload) { message(topic, payload); });
    // A connection that is already up will not signal again by itself, so the first round is
    // started by hand.
    if (shared->isConnected())
        connected();
}

void HaDiscoveryPublisher::useSession(BrokerSession *session)
{
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = session;
    // A BrokerSession has no way to unsubscribe, so withdrawPlant() checks this function before
    // calling it.
    m_unsubscribe = nullptr;
    // A null session detaches the publisher: isConnected() is then false, and the emptied
    // functions are not called.
    if (!session) {
        m_publish = nullptr;
        m_subscribe = nullptr;
        m_connected = nullptr;
        return;
    }
    m_publish = [session](const QString &topic, const QByteArray &payload) { return session->publish(topic, payload, 1, true); };
    m_subscribe = [session](const QString &pattern) {
        int messageId = 0;
        return session->subscribe(pattern, 1, &messageId);
    };
    m_connected = [session] { return session->isConnected(); };
    connect(session, &BrokerSession::sigConnected, this, &HaDiscoveryPublisher::connected);
    connect(session, &BrokerSession::sigMessage, this, &HaDiscoveryPublisher::message);
    if (session->isConnected())
        connected();
}

bool HaDiscoveryPublisher::isConnected() const
{
    return m_connection && m_connected && m_connected();
}

bool HaDiscoveryPublisher::publish(const QString &topic, const QByteArray &payload)
{
    // The connection check comes first because m_publish may be empty. Messages go out retained,
    // so an empty payload makes the broker drop what it held for the topic.
    return isConnected() && m_publish(topic, payload);
}

void HaDiscoveryPublisher::subscribe(const QString &pattern)
{
    if (isConnected())
        m_subscribe(pattern);
}

void HaDiscoveryPublisher::publishPlant(const PlantSnapshot &snapshot)
{
    if (snapshot.serial.isEmpty() || snapshot.topicBase.isEmpty())
        return;
    // The blocks are known from the first live state: announcing before it would take
    // the blocks' sensors back and give them again.
    if (!m_prefix.isEmpty() && !snapshot.state)
        return;
    Plant &plant = m_plants[snapshot.name];
    // The same section with another serial number: the old device goes.
    if (!plant.base.isEmpty() && plant.base != snapshot.topicBase) {
        // Has to come before the reset, as it reads the old base and the old configs.
        forget(plant);
        plant = Plant();
    }
    plant.serial = snapshot.serial;
    plant.base = snapshot.topicBase;
    const int blocks = snapshot.state ? snapshot.state->values.upkbs.size() : 0;
    // A cheap key that spares building every config for each snapshot. Name "a", no controller
    // name and 4 blocks give "a", an empty line and "4". Serial and base are missing because a new
    // base has already reset the plant; anything else configsFor() takes from the snapshot belongs
    // in here.
    const QString madeOf = QStringList{snapshot.name, snapshot.controllerName, QString::number(blocks)}.join(QLatin1Char('\n'));
    if (madeOf != plant.madeOf) {
        plant.madeOf = madeOf;
        const QMap<QString, QByteArray> configs =
            m_prefix.isEmpty() ? QMap<QString, QByteArray>() : configsFor(m_prefix, snapshot, m_agentStatusTopic);
        // Going from 4 blocks to 2 queues four topics: voltage and temperature of blocks 3 and 4.
        for (auto it = plant.configs.constBegin(); it != plant.configs.constEnd(); ++it) {
            if (!configs.contains(it.key()))
                m_forgotten.append(it.key());
        }
        // Compared before the old configs are overwritten. A controller name that gained only
        // outer spaces changes madeOf but not the configs, and then nothing is sent again.
        plant.sent = plant.sent && plant.configs == configs;
        plant.configs = configs;
    }
    // The new configs and the queue are kept, and connected() sends them once there is a
    // connection.
    if (!isConnected())
        return;
    // The queue goes first: a topic dropped and since announced again would otherwise be emptied
    // right after its fresh config.
    flushForgotten();
    send(plant);
}

void HaDiscoveryPublisher::send(Plant &plant)
{
    if (!plant.listWatched) {
        // Subscribed before the new list is published, so that the broker first hands over the
        // retained list of an earlier run for takeBack() to compare. This happens without any
        // configs too, which is how discovery switched off gets its old entities removed.
        subscribe(plant.base + QLatin1Char('/') + listLeaf());
        plant.listWatched = true;
    }
    if (plant.sent || plant.configs.isEmpty())
        return;
    for (auto it = plant.configs.constBegin(); it != plant.configs.constEnd(); ++it) {
        // A failure leaves sent false, and the next snapshot or connection starts again with the
        // whole set. Repeating a config merely replaces the retained one.
        if (!publish(it.key(), it.value()))
            return;
    }
    if (publish(plant.base + QLatin1Char('/') + listLeaf(), listOf(plant)))
        plant.sent = true;
}

QByteArray HaDiscoveryPublisher::listOf(const Plant &plant)
{
    // The map's keys are sorted, so the same set of topics gives the same bytes on every run.
    return plant.configs.keys().join(QLatin1Char('\n')).toUtf8();
}

void HaDiscoveryPublisher::connected()
{
    if (!m_prefix.isEmpty())
        subscribe(m_prefix + QStringLiteral("/status"));
    flushForgotten();
    for (Plant &plant : m_plants) {
        // Nothing is assumed to have survived the old connection: configs are published and lists
        // subscribed anew.
        plant.sent = false;
        plant.listWatched = false;
        send(plant);
    }
}

void HaDiscoveryPublisher::message(const QString &topic, const QByteArray &payload)
{
    // Home Assistant come back without the broker's retained messages: its birth asks again.
    if (!m_prefix.isEmpty() && topic == m_prefix + QStringLiteral("/status")) {
        if (payload == "online") {
            for (Plant &plant : m_plants) {
                // Only the configs are due again; listWatched stays, since the connection and its
                // subscriptions are the same.
                plant.sent = false;
                send(plant);
            }
        }
        return;
    }
    if (!topic.endsWith(QLatin1Char('/') + listLeaf()))
        return;
    for (const Plant &plant : qAsConst(m_plants)) {
        if (topic == plant.base + QLatin1Char('/') + listLeaf()) {
            takeBack(plant, payload);
            return;
        }
    }
}

// What an earlier run published and this one does not (another prefix, fewer blocks,
// discovery off) is emptied on the broker; the list then says what is there now.
void HaDiscoveryPublisher::takeBack(const Plant &plant, const QByteArray &listed)
{
    // The agent receives its own list back as well, and that ends here; otherwise each list
    // published below would come back and cause another. With no configs both sides are empty once
    // the old list has been removed.
    if (listed == listOf(plant))
        return;
    for (const QString &topic : toTakeBack(listed, plant.serial, plant.configs.keys()))
        publish(topic, QByteArray());
    // The list is replaced last. If the connection goes down before this, the old list stays on
    // the broker and the leftovers can be found again next time.
    publish(plant.base + QLatin1Char('/') + listLeaf(), listOf(plant));
}

// Only a config of this plant's own device is ever emptied, whatever the list says:
// another client's list on the broker must not make the agent delete its messages.
QStringList HaDiscoveryPublisher::toTakeBack(const QByteArray &listed, const QString &serial, const QStringList &current)
{
    // The prefix is left open because an earlier run may have used another one; the second group
    // is the device's id. For serial "1.2" a topic with "zarion_1_2" there may be emptied, one
    // with "zarion_9" may not.
    static const QRegularExpression shape(
        QStringLiteral("^[A-Za-z0-9_./-]+/(sensor|binary_sensor)/([A-Za-z0-9_-]+)/[A-Za-z0-9_-]+/config$"));
    const QSet<QString> announced(current.cbegin(), current.cend());
    QSet<QString> seen;
    QStringList topics;
    for (const QString &topic : QString::fromUtf8(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = shape.match(topic);
        // Topics still announced are spared, and one listed twice is returned once.
        if (match.hasMatch() && match.captured(2) == nodeId(serial) && !announced.contains(topic) && !seen.contains(topic)) {
            seen.insert(topic);
            topics.append(topic);
        }
    }
    return topics;
}

void HaDiscoveryPublisher::withdrawPlant(const QString &name, bool agentStopping)
{
    const auto it = m_plants.find(name);
    if (it == m_plants.end())
        return;
    // Copied because erasing the entry destroys it while its base and configs are still needed.
    const Plant plant = it.value();
    m_plants.erase(it);
    if (plant.listWatched && m_unsubscribe && isConnected())
        m_unsubscribe(plant.base + QLatin1Char('/') + listLeaf());
    // At a stop the plant only becomes unavailable; removed, its device goes.
    if (agentStopping)
        return;
    forget(plant);
    flushForgotten();
}

void HaDiscoveryPublisher::forget(const Plant &plant)
{
    m_forgotten += plant.configs.keys();
    // Queued behind the configs, so the list outlives the topics it names until they have been
    // emptied. A plant without configs has no list to remove.
    if (!plant.configs.isEmpty())
        m_forgotten.append(plant.base + QLatin1Char('/') + listLeaf());
}

void HaDiscoveryPublisher::flushForgotten()
{
    // A topic leaves the queue only after its empty message was accepted. The first failure ends
    // the loop with the order kept, and the next flush resumes there.
    while (!m_forgotten.isEmpty() && publish(m_forgotten.first(), QByteArray()))
        m_forgotten.removeFirst();
}
