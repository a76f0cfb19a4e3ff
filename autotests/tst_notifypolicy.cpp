// What reaches people and when: hold-off per class, one message per incident and one at
// its end, flapping told once with its count, planned states silent, a limit per hour.
#include "notify/notifypolicy.h"
#include "notify/notifytext.h"

#include <QtTest>

namespace {

// One step of a script: at second `at`, the incident `key` of class `cls` is raised or ends.
struct Step
{
    // Seconds from the start of the script; run() relies on the steps being sorted by it.
    int at;
    QString key;
    AlarmClass alarmClass;
    bool raised;
};

// The expected seconds in the table rest on these defaults: a critical alarm is told after 30 s, a
// warning after 300 s.
NotifyTimings standardTimings()
{
    return NotifyTimings();
}

// Runs the script through the policy, asking every second up to `until`, and gives the
// messages as "second kind key" with the subject of each.
QStringList run(const QVector<Step> &steps, int until, const NotifyTimings &timings = standardTimings())
{
    // The policy's clock reads this variable by reference, so moving it moves the policy's time;
    // it is declared first because the policy must not outlive it.
    qint64 now = 1767225600000;
    const qint64 start = now;
    NotifyPolicy policy(timings, [&now] { return now; });
    QStringList out;
    NotifyPlant plant;
    plant.name = QStringLiteral("north-1");
    plant.serial = QStringLiteral("71001");
    int next = 0;
    for (int second = 0; second <= until; ++second) {
        // The clock moves before the steps are noted and the policy is asked, so both see the same
        // second.
        now = start + qint64(second) * 1000;
        // Several steps may share a second and are noted in script order. A step placed after a
        // later one would never match its second and would hold back everything behind it.
        for (; next < steps.size() && steps.at(next).at == second; ++next) {
            const Step &s = steps.at(next);
            const QString text = s.raised ? QStringLiteral("Авария сети") : QStringLiteral("Сеть восстановлена");
            policy.note(s.key, s.alarmClass, s.raised, text);
        }
        // Asked after the second's steps, so an end noted in this very second already counts when
        // the policy decides what is due.
        for (const NotifyMessage &m : policy.due()) {
            // Indexed by the message's kind, so the order here must follow the enumerators.
            static const char *const kinds[] = {"raised", "cleared", "flapping"};
            out << QStringLiteral("%1 %2 %3: %4").arg(second).arg(QLatin1String(kinds[m.kind]), m.key, NotifyText::subject(m, plant));
        }
    }
    return out;
}

// Each period holds one raise and its end half a period later: 10 periods of 6 s raise at 0, 6 ...
// 54 and end at 3, 9 ... 57. The half is an integer division, so a period of one second would put
// both in the same second.
QVector<Step> flaps(const QString &key, int count, int periodSeconds)
{
    QVector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.append({i * periodSeconds, key, AlarmClass::Critical, true});
        steps.append({i * periodSeconds + periodSeconds / 2, key, AlarmClass::Critical, false});
    }
    return steps;
}

} // namespace

// Needed for a vector of steps to be a column of test data; it has to stand at global scope and
// before the first use as a column.
Q_DECLARE_METATYPE(QVector<Step>)

class TestNotifyPolicy : public QObject
{
    Q_OBJECT

private slots:
    void scriptGivesItsMessages_data();
    void scriptGivesItsMessages();
    void limitPerHourWithholdsTheRestAndSaysSo();
    void durationsReadAsPeopleSayThem_data();
    void durationsReadAsPeopleSayThem();
    void bodyNamesPlantValuesAndBackupTime();
    void plantIsNamedBySectionSerialOrSaysNeither_data();
    void plantIsNamedBySectionSerialOrSaysNeither();
};

void TestNotifyPolicy::scriptGivesItsMessages_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("until");
    QTest::addColumn<QStringList>("messages");

    const AlarmClass critical = AlarmClass::Critical;
    QTest::newRow("5 s mains flicker sends nothing")
        << QVector<Step>{{0, "mains", critical, true}, {5, "mains", critical, false}} << 600 << QStringList{};
    QTest::newRow("90 s mains failure sends one and one on return")
        << QVector<Step>{{0, "mains", critical, true}, {90, "mains", critical, false}} << 600
        << QStringList{"30 raised mains: north-1: Авария сети", "90 cleared mains: north-1: Сеть восстановлена через 1 мин"};
    QTest::newRow("42 min failure")
        << QVector<Step>{{0, "mains", critical, true}, {42 * 60, "mains", critical, false}} << 3000
        << QStringList{"30 raised mains: north-1: Авария сети", "2520 cleared mains: north-1: Сеть восстановлена через 42 мин"};
    // The last end comes at 57 s and the message at 177 s, after 120 s of quiet; none of the ten
    // raises is told by itself.
    QTest::newRow("link flapping 10 times in a minute sends one with the count")
        << flaps("link", 10, 6) << 900
        << QStringList{"177 flapping link: north-1: Авария сети: 10 раз за 2 мин, сообщения о каждом разе не посылаются"};
    // The raises at 0, 6 and 12 s are short, the one at 20 s lasts. After flapping it is told once
    // it has held for 120 s, at 140, not after the usual 30; its length runs from 20 to 200 s,
    // hence 3 minutes.
    QTest::newRow("link lost for 3 min after flapping is told as lost")
        << (flaps("link", 3, 6) << Step{20, "link", critical, true} << Step{200, "link", critical, false}) << 900
        << QStringList{"140 raised link: north-1: Авария сети", "200 cleared link: north-1: Сеть восстановлена через 3 мин"};
    QTest::newRow("planned test sends nothing")
        << QVector<Step>{{0, "discharge", AlarmClass::State, true}, {3600, "discharge", AlarmClass::State, false}} << 4000
        << QStringList{};
    // The first raise ends one second short of the 300 s and is dropped. The second starts a wait
    // of its own at 400 s and is told at 700.
    QTest::newRow("warning waits five minutes")
        << QVector<Step>{{0, "upkb", AlarmClass::Warning, true}, {299, "upkb", AlarmClass::Warning, false},
                         {400, "upkb", AlarmClass::Warning, true}}
        << 800 << QStringList{"700 raised upkb: north-1: Авария сети"};
    // The repeat at 10 s does not restart the hold-off: the message comes at 30 s, not 40, and the
    // length is counted from the first raise.
    QTest::newRow("a raise repeated while raised is one incident")
        << QVector<Step>{{0, "mains", critical, true}, {10, "mains", critical, true}, {50, "mains", critical, false}} << 100
        << QStringList{"30 raised mains: north-1: Авария сети", "50 cleared mains: north-1: Сеть восстановлена через 50 с"};
}

void TestNotifyPolicy::scriptGivesItsMessages()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(int, until);
    QFETCH(QStringList, messages);
    QCOMPARE(run(steps, until), messages);
}

void TestNotifyPolicy::limitPerHourWithholdsTheRestAndSaysSo()
{
    NotifyTimings timings;
    timings.messagesPerHour = 3;
    QVector<Step> steps;
    // Five alarms a second apart fall due at 30 to 34 s, and the limit of 3 lets only the first
    // three through.
    for (int i = 0; i < 5; ++i)
        steps.append({i, QStringLiteral("alarm%1").arg(i), AlarmClass::Critical, true});
    // Due at 3730 s, over an hour after the third message at 32 s, so the limit has room again:
    // three early messages and this one make 4.
    steps.append({3700, QStringLiteral("late"), AlarmClass::Critical, true});
    const QStringList messages = run(steps, 3800, timings);
    QCOMPARE(messages.size(), 4);
    QVERIFY(messages.last().startsWith(QStringLiteral("3730 raised late")));

    // The same limit asked of the policy directly, to see the withheld count: all five are due by
    // 60 s, three come out and two are counted.
    qint64 now = 0;
    NotifyPolicy policy(timings, [&now] { return now; });
    for (int i = 0; i < 5; ++i)
        policy.note(QStringLiteral("a%1").arg(i), AlarmClass::Critical, true, QStringLiteral("Авария"));
    now = 60000;
    QCOMPARE(policy.due().size(), 3);
    now = 3700000;
    policy.note(QStringLiteral("b"), AlarmClass::Critical, true, QStringLiteral("Авария"));
    // 40 s after the raise and 3680 s after the last messages. One message comes, because the two
    // withheld earlier are reported as a number and not sent late.
    now = 3740000;
    const QVector<NotifyMessage> later = policy.due();
    QCOMPARE(later.size(), 1);
    QCOMPARE(later.first().withheld, 2);
    QVERIFY(NotifyText::body(later.first(), NotifyPlant()).contains(QStringLiteral("не отправлено сообщений (предел в час): 2")));
}

// What is smaller than the last unit shown is dropped: 42 min 10 s reads as 42 minutes, and 51 h
// as 2 days and 3 hours.
void TestNotifyPolicy::durationsReadAsPeopleSayThem_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << qint64(45000) << "45 с";
    QTest::newRow("minutes") << qint64(42 * 60000 + 10000) << "42 мин";
    QTest::newRow("whole hours") << qint64(2 * 3600000) << "2 ч";
    QTest::newRow("hours and minutes") << qint64(3600000 + 5 * 60000) << "1 ч 5 мин";
    QTest::newRow("days") << qint64(51 * 3600000LL) << "2 сут 3 ч";
}

void TestNotifyPolicy::durationsReadAsPeopleSayThem()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(NotifyText::duration(ms), text);
}

// The section's name wins over the serial number, which is used when the name is empty; with both
// empty the text says that the number is not read yet.
void TestNotifyPolicy::plantIsNamedBySectionSerialOrSaysNeither_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("labelled");
    QTest::addColumn<QString>("expected");
    QTest::newRow("section") << "north-1" << "71001" << false << "north-1";
    QTest::newRow("section with labels") << "north-1" << "71001" << true << "north-1 (site=Тверь)";
    QTest::newRow("serial only") << "" << "71001" << false << "контроллер 71001";
    QTest::newRow("neither yet") << "" << "" << false << "контроллер (заводской номер ещё не прочитан)";
}

void TestNotifyPolicy::plantIsNamedBySectionSerialOrSaysNeither()
{
    QFETCH(QString, name);
    QFETCH(QString, serial);
    QFETCH(bool, labelled);
    QFETCH(QString, expected);
    NotifyPlant plant;
    plant.name = name;
    plant.serial = serial;
    if (labelled)
        plant.labels.append({QStringLiteral("site"), QStringLiteral("Тверь")});
    QCOMPARE(NotifyText::plantName(plant), expected);
}

void TestNotifyPolicy::bodyNamesPlantValuesAndBackupTime()
{
    NotifyPlant plant;
    plant.name = QStringLiteral("north-1");
    plant.serial = QStringLiteral("71001");
    plant.labels = {{QStringLiteral("site"), QStringLiteral("north")}};
    plant.voltage = QStringLiteral("51.2");
    plant.current = QStringLiteral("-23.5");
    plant.backupSeconds = 7800;
    NotifyMessage m;
    // The message's class is left at its default, on which the expected "авария" and "critical"
    // rest.
    m.key = QStringLiteral("mains");
    m.text = QStringLiteral("Авария сети");
    m.sinceMs = 1767225600000;
    m.atMs = m.sinceMs + 30000;
    const QString body = NotifyText::body(m, plant);
    QVERIFY2(body.contains(QStringLiteral("Установка: north-1 (site=north)\nКонтроллер: 71001\nСобытие: Авария сети (авария)\nС: ")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Значения: напряжение батареи 51.2 В, ток -23.5 А")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Резерв батареи: 2 ч 10 мин")), qPrintable(body));
    const QJsonObject json = NotifyText::json(m, plant);
    QCOMPARE(json.value("schema").toString(), QStringLiteral("zarion.notification/1"));
    QCOMPARE(json.value("text").toString(), QStringLiteral("north-1 (site=north): Авария сети"));
    QCOMPARE(json.value("class").toString(), QStringLiteral("critical"));
    QCOMPARE(json.value("labels").toObject().value("site").toString(), QStringLiteral("north"));
}


QTEST_GUILESS_MAIN(TestNotifyPolicy)
#include "tst_notifypolicy.moc"
