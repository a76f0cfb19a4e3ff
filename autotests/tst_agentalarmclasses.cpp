// One classification of the controller's flags, and the journal, the MQTT events, the
// metrics page and `zarionctl check` judging every case of it alike.
#include "agent/agentmetrics.h"
#include "ctl/plantcheck.h"
#include "documents/alarmclassification.h"
#include "history/eventdetector.h"
#include "history/historyeventjson.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

using Classification = AlarmClassification;

const int kTestRunning = 2;
const int kModeFloat = 2;
const int kModeDischarge = 0;

LiveState plant(const QStringList &flags, bool mains, int status, int mode)
{
    LiveState state;
    state.ok = true;
    state.values.mains = mains;
    state.values.status = quint8(status);
    state.values.mode = quint8(mode);
    state.values.voltage = QStringLiteral("53.9");
    state.dateTime = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    for (std::size_t i = 0; i < state.alarms.size(); ++i)
        state.alarms[i] = flags.contains(Classification::flagKey(i));
    return state;
}

LiveState normalPlant()
{
    return plant({}, false, 0, kModeFloat);
}

// The worst class a set of journal entries tells of: "critical", "warning" or "" for none.
QString worst(const QStringList &classes)
{
    if (classes.contains(QStringLiteral("critical")))
        return QStringLiteral("critical");
    return classes.contains(QStringLiteral("warning")) ? QStringLiteral("warning") : QString();
}

QVector<HistoryEvent> journalOf(const LiveState &state)
{
    EventDetector detector;
    detector.compare(normalPlant(), 1000);
    return detector.compare(state, 2000);
}

// The alarm entries of the journal: what raises something, not what ends it.
QVector<HistoryEvent> alarmEntries(const QVector<HistoryEvent> &journal)
{
    QVector<HistoryEvent> alarms;
    for (const HistoryEvent &e : journal) {
        if (Classification::eventClass(e.kind, e.details) != AlarmClass::State
            && Classification::clearedKind(e.kind).isEmpty())
            alarms.append(e);
    }
    return alarms;
}

QString metricsWorst(const QByteArray &page)
{
    QStringList classes;
    if (page.contains("zarion_mains_failed{serial=\"1\"} 1\n"))
        classes << QStringLiteral("critical");
    static const QRegularExpression alarm(QStringLiteral("^zarion_alarm_active\\{serial=\"1\",alarm=\"(\\w+)\",class=\"(\\w+)\"\\} 1$"),
                                          QRegularExpression::MultilineOption);
    for (auto it = alarm.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The mains flag is the mains failure, told by zarion_mains_failed.
        if (m.captured(1) != QLatin1String("mains"))
            classes << m.captured(2);
    }
    return worst(classes);
}

QString checkWorst(const LiveState &state)
{
    const PlantCheck check(state, PlantCheck::Limits(), std::nullopt);
    switch (check.state()) {
    case PlantCheck::Critical: return QStringLiteral("critical");
    case PlantCheck::Warning: return QStringLiteral("warning");
    default: return QString();
    }
}

} // namespace

class TestAgentAlarmClasses : public QObject
{
    Q_OBJECT

private slots:
    void eachFlagHasItsClassAndDuplicate_data();
    void eachFlagHasItsClassAndDuplicate();
    void eventKindsHaveTheirClass_data();
    void eventKindsHaveTheirClass();
    void journalMqttMetricsAndCheckAgree_data();
    void journalMqttMetricsAndCheckAgree();
    void aDischargeWhoseTestEndsWithMainsPresentBecomesAnAlarm();
    void theMainsReturnEndsTheOneFailureEntry();
};

void TestAgentAlarmClasses::eachFlagHasItsClassAndDuplicate_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("mainsFailed");
    QTest::addColumn<bool>("testRunning");
    QTest::addColumn<QString>("alarmClass");
    QTest::addColumn<bool>("duplicatesMains");
    QTest::addColumn<QString>("text");

    using C = Classification;
    QTest::newRow("МАК") << int(C::Controller) << false << false << "warning" << false << "Авария МАК";
    QTest::newRow("ВИРМА") << int(C::Virma) << false << false << "critical" << false << "Авария ВИРМА";
    QTest::newRow("discharge under a test") << int(C::Discharge) << false << true << "state" << false << "Разряд батареи при наличии сети";
    QTest::newRow("discharge in a mains failure") << int(C::Discharge) << true << false << "state" << true << "Разряд батареи при наличии сети";
    QTest::newRow("discharge with mains, no test") << int(C::Discharge) << false << false << "critical" << false << "Разряд батареи при наличии сети";
    QTest::newRow("charge") << int(C::Charge) << false << false << "state" << false << "Заряд";
    QTest::newRow("charge under a test") << int(C::Charge) << false << true << "state" << false << "Заряд";
    QTest::newRow("fast charge") << int(C::FastCharge) << false << false << "state" << false << "Ускоренный заряд";
    QTest::newRow("overheat") << int(C::Overheat) << false << false << "critical" << false << "Перегрев батареи";
    QTest::newRow("battery disconnected") << int(C::Disconnected) << false << false << "critical" << false << "АБ отключена";
    QTest::newRow("ВБВ") << int(C::Vbv) << false << false << "critical" << false << "Авария ВБВ";
    QTest::newRow("mains flag") << int(C::Mains) << true << false << "critical" << true << "Авария сети";
    QTest::newRow("temperature sensor") << int(C::TemperatureSensor) << false << false << "warning" << false << "Авар. конт. темп";
    QTest::newRow("УПКБ") << int(C::Upkb) << false << false << "warning" << false << "Авария УПКБ";
    QTest::newRow("block") << int(C::Block) << false << false << "critical" << false << "Авар. бл./элем.";
}

void TestAgentAlarmClasses::eachFlagHasItsClassAndDuplicate()
{
    QFETCH(int, flag);
    QFETCH(bool, mainsFailed);
    QFETCH(bool, testRunning);
    QFETCH(QString, alarmClass);
    QFETCH(bool, duplicatesMains);
    QFETCH(QString, text);
    Classification::Context context;
    context.mainsFailed = mainsFailed;
    context.testRunning = testRunning;
    QCOMPARE(alarmClassKey(Classification::flagClass(std::size_t(flag), context)), alarmClass);
    QCOMPARE(Classification::duplicateOf(std::size_t(flag), context) == Classification::Fact::MainsFailed,
             duplicatesMains);
    QCOMPARE(Classification::alarmText(std::size_t(flag)), text);
    QCOMPARE(Classification::isOwnAlarm(std::size_t(flag), context), alarmClass != "state" && !duplicatesMains);
}

void TestAgentAlarmClasses::eventKindsHaveTheirClass_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("alarmClass");
    QTest::addColumn<QString>("clears");

    QTest::newRow("mains failed") << "mains_failed" << "critical" << "";
    QTest::newRow("mains restored") << "mains_restored" << "critical" << "mains_failed";
    QTest::newRow("link lost") << "link_lost" << "critical" << "";
    QTest::newRow("link restored") << "link_restored" << "critical" << "link_lost";
    QTest::newRow("mode changed") << "mode_changed" << "state" << "";
    QTest::newRow("test started") << "test_started" << "state" << "";
    QTest::newRow("test ended") << "test_ended" << "state" << "";
    QTest::newRow("equalizing started") << "equalizing_started" << "state" << "";
    QTest::newRow("settings written") << "settings_written" << "state" << "";
    QTest::newRow("agent started") << "agent_started" << "state" << "";
    QTest::newRow("unknown kind") << "something_new" << "state" << "";
}

void TestAgentAlarmClasses::eventKindsHaveTheirClass()
{
    QFETCH(QString, kind);
    QFETCH(QString, alarmClass);
    QFETCH(QString, clears);
    QCOMPARE(alarmClassKey(Classification::eventClass(kind)), alarmClass);
    QCOMPARE(Classification::clearedKind(kind), clears);
}

void TestAgentAlarmClasses::journalMqttMetricsAndCheckAgree_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("mains");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mode");
    // The one verdict all four give: "critical", "warning", or "" for no alarm.
    QTest::addColumn<QString>("verdict");
    // The journal's alarm entries, each "kind: text".
    QTest::addColumn<QStringList>("entries");

    const int none = 0;
    QTest::newRow("planned discharge test") << QStringList{"discharge"} << false << kTestRunning << kModeDischarge << ""
                                            << QStringList{};
    QTest::newRow("mains failure, state and flag") << QStringList{"mains", "discharge"} << true << none << kModeDischarge
                                                   << "critical" << QStringList{"mains_failed: Авария сети"};
    QTest::newRow("mains flag alone") << QStringList{"mains"} << false << none << kModeFloat << "critical"
                                      << QStringList{"mains_failed: Авария сети"};
    QTest::newRow("mains state alone") << QStringList{} << true << none << kModeFloat << "critical"
                                       << QStringList{"mains_failed: Авария сети"};
    QTest::newRow("mains failure during a test") << QStringList{"mains", "discharge"} << true << kTestRunning
                                                 << kModeDischarge << "critical" << QStringList{"mains_failed: Авария сети"};
    QTest::newRow("discharge with mains, no test") << QStringList{"discharge"} << false << none << kModeDischarge
                                                   << "critical"
                                                   << QStringList{"alarm_raised: Разряд батареи при наличии сети"};
    QTest::newRow("charge") << QStringList{"charge"} << false << none << 1 << "" << QStringList{};
    QTest::newRow("equalizing charge") << QStringList{"charge"} << false << none << 5 << "" << QStringList{};
    QTest::newRow("fast charge") << QStringList{"fast_charge"} << false << none << 3 << "" << QStringList{};
    QTest::newRow("ВИРМА") << QStringList{"virma"} << false << none << kModeFloat << "critical"
                           << QStringList{"alarm_raised: Авария ВИРМА"};
    QTest::newRow("ВБВ") << QStringList{"vbv"} << false << none << kModeFloat << "critical"
                         << QStringList{"alarm_raised: Авария ВБВ"};
    QTest::newRow("overheat") << QStringList{"battery_overheat"} << false << none << kModeFloat << "critical"
                              << QStringList{"alarm_raised: Перегрев батареи"};
    QTest::newRow("battery disconnected") << QStringList{"battery_disconnected"} << false << none << 6 << "critical"
                                          << QStringList{"alarm_raised: АБ отключена"};
    QTest::newRow("block") << QStringList{"block"} << false << none << kModeFloat << "critical"
                           << QStringList{"alarm_raised: Авар. бл./элем."};
    QTest::newRow("МАК") << QStringList{"controller"} << false << none << kModeFloat << "warning"
                         << QStringList{"alarm_raised: Авария МАК"};
    QTest::newRow("temperature sensor") << QStringList{"temperature_sensor"} << false << none << kModeFloat << "warning"
                                        << QStringList{"alarm_raised: Авар. конт. темп"};
    QTest::newRow("УПКБ") << QStringList{"upkb"} << false << none << kModeFloat << "warning"
                          << QStringList{"alarm_raised: Авария УПКБ"};
    QTest::newRow("УПКБ in a test") << QStringList{"upkb", "discharge"} << false << kTestRunning << kModeDischarge
                                    << "warning" << QStringList{"alarm_raised: Авария УПКБ"};
}

void TestAgentAlarmClasses::journalMqttMetricsAndCheckAgree()
{
    QFETCH(QStringList, flags);
    QFETCH(bool, mains);
    QFETCH(int, status);
    QFETCH(int, mode);
    QFETCH(QString, verdict);
    QFETCH(QStringList, entries);
    const LiveState state = plant(flags, mains, status, mode);

    const QVector<HistoryEvent> alarms = alarmEntries(journalOf(state));
    QStringList journalEntries;
    QStringList journalClasses;
    QStringList mqttClasses;
    for (const HistoryEvent &e : alarms) {
        journalEntries << e.kind + QStringLiteral(": ") + e.text;
        journalClasses << alarmClassKey(Classification::eventClass(e.kind, e.details));
        mqttClasses << historyEventJson(e).value(QStringLiteral("class")).toString();
    }
    QCOMPARE(journalEntries, entries);
    QCOMPARE(worst(journalClasses), verdict);
    QCOMPARE(worst(mqttClasses), verdict);

    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("1"));
    metrics.setLinkUp(true);
    metrics.setStateCurrent(true);
    metrics.setLiveState(state, QDateTime::currentDateTimeUtc());
    QCOMPARE(metricsWorst(metrics.page()), verdict);

    QCOMPARE(checkWorst(state), verdict);
}

void TestAgentAlarmClasses::aDischargeWhoseTestEndsWithMainsPresentBecomesAnAlarm()
{
    EventDetector detector;
    detector.compare(plant({"discharge"}, false, kTestRunning, kModeDischarge), 1000);
    const QVector<HistoryEvent> alarms =
        alarmEntries(detector.compare(plant({"discharge"}, false, 3, kModeDischarge), 2000));
    QCOMPARE(alarms.size(), 1);
    QCOMPARE(alarms.first().kind, QStringLiteral("alarm_raised"));
    QCOMPARE(alarms.first().details.value(QStringLiteral("class")).toString(), QStringLiteral("critical"));
    // Back on float charge: the alarm clears once.
    const QVector<HistoryEvent> after = detector.compare(plant({}, false, 3, kModeFloat), 3000);
    int cleared = 0;
    for (const HistoryEvent &e : after)
        cleared += e.kind == QLatin1String("alarm_cleared") ? 1 : 0;
    QCOMPARE(cleared, 1);
}

void TestAgentAlarmClasses::theMainsReturnEndsTheOneFailureEntry()
{
    EventDetector detector;
    detector.compare(normalPlant(), 1000);
    detector.compare(plant({"mains", "discharge"}, true, 0, kModeDischarge), 2000);
    // The flag lingers a poll after the state: still the same failure.
    QVERIFY(alarmEntries(detector.compare(plant({"mains", "discharge"}, false, 0, kModeDischarge), 3000)).isEmpty());
    const QVector<HistoryEvent> back = detector.compare(plant({"charge"}, false, 0, 1), 4000);
    QStringList kinds;
    for (const HistoryEvent &e : back)
        kinds << e.kind;
    QCOMPARE(kinds.count(QStringLiteral("mains_restored")), 1);
    QVERIFY(!kinds.contains(QStringLiteral("alarm_raised")));
    QVERIFY(!kinds.contains(QStringLiteral("alarm_cleared")));
}

QTEST_GUILESS_MAIN(TestAgentAlarmClasses)
#include "tst_agentalarmclasses.moc"
