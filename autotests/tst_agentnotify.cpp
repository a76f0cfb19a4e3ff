// The agent tells people by mail and webhook, against a mail server that insists on
// STARTTLS and a login and a web server, both local and started here.
#include "helpers/agentprocess.h"
#include "helpers/httpsink.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/smtpsink.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Milliseconds, an upper bound for polling. It must stay well above the longest hold-off used
// here, the 20 seconds of the link test.
const int kWait = 60000;
const char kPassword[] = "s3cret-Pa55";

// Reduces each webhook body to its kind and incident, such as "raised mains", in order of arrival,
// so that a whole sequence can be compared at once. A body that is no JSON object becomes a lone
// space and still counts as an entry.
QStringList kindsOf(const QList<QByteArray> &bodies)
{
    QStringList kinds;
    for (const QByteArray &body : bodies) {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        kinds << o.value("kind").toString() + QLatin1Char(' ') + o.value("incident").toString();
    }
    return kinds;
}

} // namespace

// The web and mail servers live in the test process and answer while its event loop turns, so the
// tests wait with qWait() and the QTRY macros. The simulator and the agent are processes of their
// own.
class TestAgentNotify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failureHeldSendsOneMessageAndOneOnReturnFlickerAndTestNothing();
    void mailServerAwayGetsTheMessageAfter();
    void passwordFileOthersMayReadIsRefused();
    void flappingLinkSendsOneMessageWithItsCount();

private:
    bool startAgent(AgentProcess &agent);

    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<HttpSink> web;
    std::unique_ptr<SmtpSink> mail;
    // Made once in initTestCase() and shared by all tests. The certificate is self-signed, so it
    // serves the mail server as its own and the agent as the authority to check it against.
    QSslCertificate certificate;
    QSslKey key;
};

void TestAgentNotify::initTestCase()
{
    qputenv("TZ", "Europe/Moscow");
    // This folder is deleted when the function returns; certificate and key are read into memory
    // before that.
    QTemporaryDir keys;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keys.filePath("key.pem"), "-out",
                   keys.filePath("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    QFile c(keys.filePath("cert.pem"));
    QFile k(keys.filePath("key.pem"));
    QVERIFY(c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
    certificate = QSslCertificate(c.readAll());
    // The algorithm has to agree with the rsa:2048 asked of openssl above, or the key comes out
    // null and the check below fails.
    key = QSslKey(k.readAll(), QSsl::Rsa);
    QVERIFY(!certificate.isNull() && !key.isNull());
}

void TestAgentNotify::init()
{
    runtime.reset(new PrivateRuntime);
    dir.reset(new QTemporaryDir);
    sim.reset(new SimulatorProcess);
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    web.reset(new HttpSink);
    QVERIFY(web->start());
    mail.reset(new SmtpSink(certificate, key));
    QVERIFY(mail->start());
    // Both files are closed, and so written out, when init() returns. That comes before a test can
    // start an agent that reads them.
    QFile ca(dir->filePath("ca.pem"));
    QVERIFY(ca.open(QIODevice::WriteOnly));
    ca.write(certificate.toPem());
    QFile password(dir->filePath("smtp.password"));
    QVERIFY(password.open(QIODevice::WriteOnly));
    // The login the mail server records is compared without this newline, so the agent has to
    // strip it.
    password.write(QByteArray(kPassword) + "\n");
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void TestAgentNotify::cleanup()
{
    // Taken down in the reverse order of init(); the agent, a local of the test, has gone before.
    mail.reset();
    web.reset();
    if (sim)
        sim->stop();
    sim.reset();
    dir.reset();
    runtime.reset();
}

// Sets up both channels, webhook and mail, with the ports the two servers got in init(), so it can
// be called only after them.
bool TestAgentNotify::startAgent(AgentProcess &agent)
{
    agent.process().setWorkingDirectory(dir->path());
    // The hold-offs shortened for the test: 4 s for a critical incident.
    return agent.start({"--port", sim->portPath(), "--poll-interval", "0.3", "--metrics", "127.0.0.1:0", "--no-history",
                        "--notify-webhook", web->url("/hook"), "--notify-email", "ops@example.org", "--smtp",
                        QStringLiteral("smtp://127.0.0.1:%1").arg(mail->serverPort()), "--smtp-user", "agent",
                        "--smtp-password-file", dir->filePath("smtp.password"), "--smtp-cafile", dir->filePath("ca.pem"),
                        "--notify-from", "agent@example.org", "--notify-hold", "4"});
}

void TestAgentNotify::failureHeldSendsOneMessageAndOneOnReturnFlickerAndTestNothing()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY2(agent.waitForLog(QStringLiteral("метрики на"), kWait), qPrintable(agent.log()));
    QTest::qWait(2000);

    // A flicker shorter than the hold-off.
    QVERIFY(sim->commandOk("mains fail"));
    QVERIFY2(agent.waitForLog(QStringLiteral("Авария сети (critical)"), kWait), qPrintable(agent.log()));
    QVERIFY(sim->commandOk("mains ok"));
    QVERIFY2(agent.waitForLog(QStringLiteral("Сеть восстановлена (окончание"), kWait), qPrintable(agent.log()));
    // Longer than the 4 second hold-off, so a message that had merely been held back would have
    // arrived by now. The mail side is covered further down, where a mail about the flicker would
    // make more than two.
    QTest::qWait(6000);
    QCOMPARE(web->bodies().size(), 0);

    // A failure that stands: one message, and one when the mains return.
    QVERIFY(sim->commandOk("mains fail"));
    QTRY_VERIFY2_WITH_TIMEOUT(web->bodies().size() == 1, qPrintable(agent.log()), kWait);
    QTest::qWait(3000);
    QVERIFY(sim->commandOk("mains ok"));
    QTRY_COMPARE_WITH_TIMEOUT(web->bodies().size(), 2, kWait);
    // The order matters as well as the number: the return must not overtake the failure it belongs
    // to.
    QCOMPARE(kindsOf(web->bodies()), (QStringList{"raised mains", "cleared mains"}));
    const QJsonObject back = QJsonDocument::fromJson(web->bodies().last()).object();
    QVERIFY2(back.value("text").toString().contains(QStringLiteral("Сеть восстановлена через")), qPrintable(back.value("text").toString()));
    QCOMPARE(back.value("serial").toString(), QStringLiteral("20231107"));
    // The mail goes its own way and may arrive after the webhook, so it is awaited separately.
    QTRY_VERIFY2_WITH_TIMEOUT(mail->mails().size() == 2, qPrintable(agent.log()), kWait);
    for (const SmtpSink::Mail &m : mail->mails()) {
        QVERIFY(m.encrypted);
        QCOMPARE(m.login, QStringLiteral("agent:") + QLatin1String(kPassword));
    }
    QVERIFY2(mail->subjects().value(0).endsWith(QStringLiteral("Авария сети")), qPrintable(mail->subjects().join('|')));

    // Both deliveries must be finished in the agent's eyes before the planned test begins.
    QTRY_VERIFY_WITH_TIMEOUT(agent.log().count(QStringLiteral("уведомление отправлено (почта")) == 2, kWait);

    // A planned test: its discharge is no incident.
    QVERIFY(sim->commandOk("test start"));
    // Twice the hold-off, so that a discharge wrongly taken for an incident would have been
    // reported.
    QTest::qWait(8000);
    QCOMPARE(web->bodies().size(), 2);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    QVERIFY2(!agent.log().contains(QLatin1String(kPassword)), qPrintable(agent.log()));
}

void TestAgentNotify::mailServerAwayGetsTheMessageAfter()
{
    // Remembered while the server still listens: the agent has this port on its command line, so
    // the server must return on the same one.
    const quint16 port = mail->serverPort();
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QTest::qWait(3000);
    mail->close();
    QVERIFY(sim->commandOk("alarm virma on"));
    // The webhook gets its message although the mail server is away, so one failing channel does
    // not hold up the other.
    QTRY_COMPARE_WITH_TIMEOUT(web->bodies().size(), 1, kWait);
    // The failed attempt must be in the log before the server comes back; otherwise the mail could
    // arrive at the first try and prove nothing about repeating.
    QVERIFY2(agent.waitForLog(QStringLiteral("уведомление не отправлено (почта smtp://127.0.0.1"), kWait), qPrintable(agent.log()));
    QTest::qWait(3000);
    QVERIFY(mail->start(port));
    // Exactly one mail is expected. The limit is doubled because the agent may pause before it
    // tries again.
    QTRY_COMPARE_WITH_TIMEOUT(mail->mails().size(), 1, 2 * kWait);
    QVERIFY2(mail->subjects().value(0).endsWith(QStringLiteral("Авария ВИРМА")), qPrintable(mail->subjects().join('|')));
    // The sink answers the client's last words only while this loop turns: the agent is
    // stopped once it has said the mail went out.
    QTRY_VERIFY_WITH_TIMEOUT(agent.log().contains(QStringLiteral("уведомление отправлено (почта")), kWait);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    QVERIFY2(!agent.log().contains(QLatin1String(kPassword)), qPrintable(agent.log()));
}

void TestAgentNotify::passwordFileOthersMayReadIsRefused()
{
    // init() wrote the file with owner rights alone; adding the read right for others is the one
    // difference from the tests that succeed.
    QFile::setPermissions(dir->filePath("smtp.password"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    AgentProcess agent;
    // The start itself succeeds, since the process does come up. The refusal shows afterwards,
    // when it ends by itself with code 2.
    QVERIFY(startAgent(agent));
    QVERIFY(agent.process().waitForFinished(kWait));
    QCOMPARE(agent.process().exitCode(), 2);
    QVERIFY2(agent.log().contains(QStringLiteral("может прочитать любой пользователь")), qPrintable(agent.log()));
}

// A device server whose controller keeps going away and coming back: no message for
// each loss, one for the flapping with its count, once the line has calmed down for the
// link's hold-off.
void TestAgentNotify::flappingLinkSendsOneMessageWithItsCount()
{
    // A simulator of its own, reached over TCP, because it has to disappear and come back at an
    // address that stays the same.
    auto plant = std::make_unique<SimulatorProcess>();
    QVERIFY2(plant->start({"--listen", "127.0.0.1:0", "--no-publish"}), qPrintable(plant->errorString()));
    const QString address = plant->portPath();
    const QString listen = QString(address).remove(QStringLiteral("tcp://"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir->path());
    // The link's hold-off of 20 seconds has to outlast each pause between losses, or a single loss
    // would be reported before the line goes again.
    QVERIFY(agent.start({"--port", address, "--poll-interval", "0.3", "--metrics", "127.0.0.1:0", "--no-history",
                         "--notify-webhook", web->url("/hook"), "--notify-link-hold", "20"}));
    QVERIFY2(agent.waitForLog(QStringLiteral("контроллер № "), kWait), qPrintable(agent.log()));
    const int flaps = 5;
    for (int i = 1; i <= flaps; ++i) {
        QVERIFY(plant->stop());
        // The count in the log must reach i before the simulator returns, and likewise for the
        // return before the next loss. So the agent has noticed all five losses, and the number in
        // its message can be checked exactly.
        QTRY_VERIFY2_WITH_TIMEOUT(agent.log().count(QStringLiteral("контроллер не отвечает")) >= i, qPrintable(agent.log()), kWait);
        plant = std::make_unique<SimulatorProcess>();
        QVERIFY2(plant->start({"--listen", listen, "--no-publish"}), qPrintable(plant->errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(agent.log().count(QStringLiteral("связь с контроллером восстановлена")) >= i,
                                  qPrintable(agent.log()), kWait);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(web->bodies().size() == 1, qPrintable(agent.log()), kWait);
    const QJsonObject told = QJsonDocument::fromJson(web->bodies().first()).object();
    QCOMPARE(told.value("kind").toString(), QStringLiteral("flapping"));
    QCOMPARE(told.value("incident").toString(), QStringLiteral("link"));
    QCOMPARE(told.value("raises").toInt(), flaps);
    // The 5 is written out in the expected text, so it has to change together with flaps above.
    QVERIFY2(told.value("text").toString().contains(QStringLiteral("Нет связи с контроллером: 5 раз")),
             qPrintable(told.value("text").toString()));
    // Nothing more once the line holds.
    QTest::qWait(3000);
    QCOMPARE(web->bodies().size(), 1);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

// No display is needed, but the QCoreApplication made here is: the two servers depend on its event
// loop.
QTEST_GUILESS_MAIN(TestAgentNotify)
#include "tst_agentnotify.moc"
