// The desktop program tells people of the plant's incidents by webhook as the agent does,
// through the same hold-offs: a flicker sends nothing, a failure that stands one message
// and its return one more. The program's window on a real simulator, a local web server.

#include "helpers/httpsink.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/simulatorprocess.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const int kWait = 60000;

QStringList incidentsOf(const QList<QByteArray> &bodies)
{
    QStringList incidents;
    for (const QByteArray &body : bodies) {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        incidents << o.value(QStringLiteral("kind")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("incident")).toString();
    }
    return incidents;
}

} // namespace

class TestProgramNotify : public QObject
{
    Q_OBJECT

private slots:
    void standingFailureSendsOneMessageAndOneOnReturnFlickerNothing();
    void faultyNotifyOptionIsNamedAndSendsNothing();
};

void TestProgramNotify::standingFailureSendsOneMessageAndOneOnReturnFlickerNothing()
{
    HttpSink web;
    QVERIFY(web.start());
    MonitorOnSimulator plant;
    QVERIFY2(plant.start(), qPrintable(plant.errorString()));
    // The hold-off shortened for the test: 4 s for a critical incident.
    plant.window()->applyStartOptions(StartOptions::parse(
        {QStringLiteral("zarion-monitor"), QStringLiteral("--port"), plant.simulator().portPath(), QStringLiteral("--poll"),
         QStringLiteral("--no-history"), QStringLiteral("--notify-webhook"), web.url(QStringLiteral("/hook")),
         QStringLiteral("--notify-hold"), QStringLiteral("4")}));
    QTRY_VERIFY_WITH_TIMEOUT(plant.simulator().log().count(QStringLiteral("cmd 4")) >= 2, kWait);

    // A flicker shorter than the hold-off: nothing.
    QVERIFY(plant.simulator().commandOk(QStringLiteral("mains fail")));
    QTest::qWait(1500);
    QVERIFY(plant.simulator().commandOk(QStringLiteral("mains ok")));
    QTest::qWait(6000);
    QCOMPARE(web.bodies().size(), 0);

    QVERIFY(plant.simulator().commandOk(QStringLiteral("mains fail")));
    QTRY_VERIFY_WITH_TIMEOUT(web.bodies().size() == 1, kWait);
    QVERIFY(plant.simulator().commandOk(QStringLiteral("mains ok")));
    QTRY_COMPARE_WITH_TIMEOUT(web.bodies().size(), 2, kWait);
    QCOMPARE(incidentsOf(web.bodies()), (QStringList{QStringLiteral("raised mains"), QStringLiteral("cleared mains")}));
    const QJsonObject back = QJsonDocument::fromJson(web.bodies().last()).object();
    QCOMPARE(back.value(QStringLiteral("serial")).toString(), QStringLiteral("20231107"));
    QVERIFY2(back.value(QStringLiteral("text")).toString().contains(QStringLiteral("Сеть восстановлена через")),
             qPrintable(back.value(QStringLiteral("text")).toString()));
}

void TestProgramNotify::faultyNotifyOptionIsNamedAndSendsNothing()
{
    const StartOptions options = StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--notify-webhook"),
                                                      QStringLiteral("ftp://example.org/hook")});
    // The fault is the operator's to read, in Russian, and nothing is sent.
    QVERIFY2(options.errorText.contains(QStringLiteral("ftp://example.org/hook")), qPrintable(options.errorText));
    QVERIFY(!options.notify.enabled());
}

QTEST_MAIN(TestProgramNotify)
#include "tst_programnotify.moc"
