// An unattended start (--port ... --poll): the status bar keeps the link in view,
// a controller that does not answer is tried again every retry period and polled
// as soon as it answers, a port that appears later is taken, and "Закончить опрос"
// ends the tries. Without --poll nothing is tried again. An archive read that holds a
// slow line is shown there with its progress.

#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/screenshot.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/unattendedpoll.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Short enough for the suite, long enough that a try and its wait can be told apart.
constexpr int kShortRetryMs = 1000;
// One link check of two exchanges against a silent controller at the short waits.
constexpr int kShortCheckMs = 2 * 5 * 200;
// Room for a loaded machine: the waits end as soon as what they wait for is there.
constexpr int kSlackMs = 30000;
// Below the real retry period of 10 s: what tells a poll as soon as the controller answers
// from one at the next period.
constexpr int kSoonMs = kShortRetryMs + kShortCheckMs + 5000;

// The label is looked up by object name and used without a check, so the name must exist in the
// window.
QString shown(const MainWindow *window, const char *label)
{
    return window->findChild<QLabel *>(QLatin1String(label))->text();
}

// Takes the number after the last space of the label. A text that does not end in a number gives
// 0, so the tests compare with values above that.
int failuresShown(const MainWindow *window)
{
    const QString text = shown(window, "statusFailures");
    return text.section(QLatin1Char(' '), -1).toInt();
}

// The program's name goes first, as on a real command line, and the given arguments follow it.
StartOptions commandLine(const QStringList &arguments)
{
    return StartOptions::parse(QStringList{QStringLiteral("zarion-monitor")} + arguments);
}

// A 9600 bit/s line and an archive that takes it several seconds to carry.
const QStringList kSerialLine9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                  QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                  QStringLiteral("--archive-points"), QStringLiteral("12")};

// The status bar shows a simulator under this name and not under its port path. The process id in
// it tells two simulators apart, which the restart test relies on.
QString simulatorName(const SimulatorProcess &sim)
{
    return QStringLiteral("virma-sim-%1").arg(sim.pid());
}

} // namespace

class TestUnattendedStart : public QObject
{
    Q_OBJECT

private slots:
    void slowArchiveRead_isShownWithItsProgressInTheStatusBar()
    {
        MonitorOnSimulator monitor;
        QVERIFY2(monitor.start(kSerialLine9600), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        const QLabel *archiveLabel = window->findChild<QLabel *>(QStringLiteral("statusArchive"));
        QVERIFY(archiveLabel);
        QVERIFY(archiveLabel->isHidden());
        QSignalSpy archives(monitor.thread(), &ControllersThread::sigTests);
        monitor.giveSimulatorPort();
        monitor.startPolling();

        // The live view stands still while the archive holds the line: the line says why.
        const QRegularExpression shape(QStringLiteral("^Чтение архива: (\\d+) из (\\d+) КБ(, осталось ≈ \\d+ (с|мин))?$"));
        QTRY_VERIFY_WITH_TIMEOUT(!archiveLabel->isHidden(), 30000);
        const QRegularExpressionMatch first = shape.match(archiveLabel->text());
        QVERIFY2(first.hasMatch(), qPrintable(archiveLabel->text()));
        QTRY_VERIFY_WITH_TIMEOUT(archiveLabel->isHidden() || archiveLabel->text() != first.captured(0), 30000);
        const QRegularExpressionMatch later = shape.match(archiveLabel->text());
        if (later.hasMatch()) {
            QVERIFY(later.captured(1).toInt() > first.captured(1).toInt());
            QCOMPARE(later.captured(2), first.captured(2));
        }

        // Gone as soon as the read is through; the whole was the archive's data block,
        // the document and its closing byte, in kilobytes rounded up.
        QTRY_VERIFY_WITH_TIMEOUT(archives.count() >= 1, 60000);
        QVERIFY(archiveLabel->isHidden());
        const int documentBytes = archives.first().at(0).toByteArray().size();
        QCOMPARE(first.captured(2).toInt(), (documentBytes + 1 + 1023) / 1024);
        QVERIFY(first.captured(1).toInt() < first.captured(2).toInt());
    }

    void silentController_isShownAndPolledAsSoonAsItAnswers()
    {
        MonitorOnSimulator monitor;
        monitor.setLinkTimings(shortLinkTimings());
        QVERIFY2(monitor.start({QStringLiteral("--fault"), QStringLiteral("silence")}), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        window->unattendedPoll()->setRetryPeriod(kShortRetryMs);
        window->applyStartOptions(commandLine({QStringLiteral("--port"), monitor.simulator().portPath(), QStringLiteral("--poll")}));

        const QString name = simulatorName(monitor.simulator());
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "statusLink")
                                     .startsWith(QStringLiteral("Нет ответа от контроллера на порту %1. Повторная попытка через ").arg(name)),
                                 kShortCheckMs + kSlackMs);
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт: %1").arg(name));
        QVERIFY2(QRegularExpression(QStringLiteral("^Последняя ошибка \\(\\d\\d:\\d\\d:\\d\\d\\): Превышено время ожидания ответа\\.$"))
                     .match(shown(window, "statusError")).hasMatch(),
                 qPrintable(shown(window, "statusError")));
        QVERIFY(!window->findChild<QLabel *>(QStringLiteral("statusError"))->isHidden());
        QVERIFY(failuresShown(window) >= 2);
        QVERIFY(!monitor.thread()->isTalking());
        QVERIFY(monitor.action("actionStopPoll")->isEnabled());
        saveScreenshot(*window, QStringLiteral("status-no-answer.png"));

        // It keeps trying while the controller stays silent.
        QSignalSpy tries(window->unattendedPoll(), &UnattendedPoll::sigCheckingLink);
        QTRY_VERIFY_WITH_TIMEOUT(tries.count() >= 2, 2 * (kShortRetryMs + kShortCheckMs) + kSlackMs);
        QVERIFY(!monitor.thread()->isTalking());

        QVERIFY(monitor.simulator().commandOk(QStringLiteral("fault silence off")));
        QElapsedTimer sinceAnswering;
        sinceAnswering.start();
        QTRY_VERIFY_WITH_TIMEOUT(monitor.thread()->isTalking(), kShortRetryMs + kShortCheckMs + kSlackMs);
        QVERIFY2(sinceAnswering.elapsed() <= kSoonMs,
                 qPrintable(QString::number(sinceAnswering.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(shown(window, "statusLink"), QStringLiteral("Идёт опрос."), kSlackMs);
        saveScreenshot(*window, QStringLiteral("status-polling.png"));
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(monitor.simulator(), 4) >= 2, kSlackMs);
        // The count runs on from the unattended start, through the automatic restart.
        QVERIFY(failuresShown(window) >= 4);
        QVERIFY(!monitor.action("actionStartPoll")->isEnabled());
    }

    void stopPolling_endsTheTries()
    {
        MonitorOnSimulator monitor;
        monitor.setLinkTimings(shortLinkTimings());
        QVERIFY2(monitor.start({QStringLiteral("--fault"), QStringLiteral("silence")}), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        UnattendedPoll *unattended = window->unattendedPoll();
        unattended->setRetryPeriod(kShortRetryMs);
        window->applyStartOptions(commandLine({QStringLiteral("--port"), monitor.simulator().portPath(), QStringLiteral("--poll")}));
        // Stopping is tested in the wait between two tries, when no exchange is running and only
        // the pending retry is left to cancel.
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "statusLink").contains(QStringLiteral("Повторная попытка через")),
                                 kShortCheckMs + kSlackMs);

        monitor.action("actionStopPoll")->trigger();
        // The tries are given up within the action itself, with no need to wait for the thread.
        QVERIFY(!unattended->isKeeping());
        // Both spies begin after the stop, so a single signal in either one means that something
        // was started again.
        QSignalSpy tries(unattended, &UnattendedPoll::sigCheckingLink);
        QSignalSpy started(monitor.thread(), &ControllersThread::sigStartCircleTalk);
        // Four seconds: two retry periods and one whole check, enough for a retry that was still
        // pending to show itself.
        QTest::qWait(2 * kShortRetryMs + kShortCheckMs);
        QCOMPARE(tries.count(), 0);
        QCOMPARE(started.count(), 0);
        QVERIFY(!shown(window, "statusLink").contains(QStringLiteral("Повторная попытка")));
        QVERIFY(!monitor.action("actionStopPoll")->isEnabled());
        QVERIFY(monitor.action("actionStartPoll")->isEnabled());
    }

    // At the real period: the one case that waits the ten seconds out.
    void portThatAppearsLater_isPolledOnceItIsThere()
    {
        MonitorOnSimulator monitor;
        QVERIFY2(monitor.start(), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        // The message further down promises a try every 10 s, so the default period and that text
        // have to agree.
        QCOMPARE(window->unattendedPoll()->retryPeriod(), 10000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name in a fresh directory, so nothing exists there until the link is made below.
        const QString later = dir.filePath(QStringLiteral("ttyUSB-later"));

        ModalAnswerer answerer;
        // Has to be armed before the options are applied: the message box is modal and would
        // otherwise wait for a click that never comes.
        answerer.pressNext(QMessageBox::Ok);
        window->applyStartOptions(commandLine({QStringLiteral("--port"), later, QStringLiteral("--poll")}));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), kSlackMs);
        QCOMPARE(answerer.title(), QStringLiteral("Параметры запуска."));
        QCOMPARE(answerer.text(), QStringLiteral("Порт «%1», указанный при запуске, не найден.\n"
                                                 "Программа ищет его каждые 10 с и начнёт опрос, когда он появится.")
                                      .arg(later));
        // The port is missing, so the line gives the path from the command line and speaks of a
        // port not found, where a silent controller gets "Нет ответа".
        QVERIFY(shown(window, "statusLink").startsWith(QStringLiteral("Порт %1 не найден. Повторная попытка через ").arg(later)));
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт: %1").arg(later));
        QVERIFY(monitor.action("actionStopPoll")->isEnabled());

        // The symbolic link makes the port appear under the awaited name, with a running simulator
        // behind it.
        QVERIFY(QFile::link(monitor.simulator().portPath(), later));
        // The link may appear just after a try, so a full period of 10 s can pass before the next
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.thread()->isTalking(), 10000 + kSlackMs);
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(monitor.simulator(), 4) >= 1, kSlackMs);
        // Once the port is open the label changes from the path of the link to the name of the
        // simulator behind it.
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт: %1").arg(simulatorName(monitor.simulator())));
    }

    void simulatorRestartedBehindTheSameLink_isPolledAgain()
    {
        SimulatorProcess second;
        MonitorOnSimulator monitor;
        monitor.setLinkTimings(shortLinkTimings());
        QVERIFY2(monitor.start(), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        window->unattendedPoll()->setRetryPeriod(kShortRetryMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString line = dir.filePath(QStringLiteral("ttyUSB0"));
        QVERIFY(QFile::link(monitor.simulator().portPath(), line));
        window->applyStartOptions(commandLine({QStringLiteral("--port"), line, QStringLiteral("--poll")}));
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(monitor.simulator(), 4) >= 2, kSlackMs);

        QSignalSpy stopped(monitor.thread(), &ControllersThread::sigStopCircleTalk);
        // Killed in the middle of an answer, the simulator leaves half an answer on the
        // line, which the program reports in a box: closed, so that it holds nothing up.
        ModalAnswerer halfAnswer;
        halfAnswer.pressNext(QMessageBox::Ok);
        monitor.simulator().process().kill();
        QVERIFY(monitor.simulator().process().waitForFinished(kSlackMs));
        // Nothing behind the link while the controller is down, not even a terminal
        // another test has taken over since.
        QVERIFY(QFile::remove(line));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.count() >= 1, 6 * kShortCheckMs + kSlackMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(window, "statusLink")
                                     .startsWith(QStringLiteral("Порт %1 не найден. Повторная попытка через ").arg(line)),
                                 kShortRetryMs + kSlackMs);

        QVERIFY2(second.start(), qPrintable(second.errorString()));
        QVERIFY(QFile::link(second.portPath(), line));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.thread()->isTalking(), kShortRetryMs + kShortCheckMs + kSlackMs);
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(second, 4) >= 2, kSlackMs);
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт: %1").arg(simulatorName(second)));
        // Polls end before the second simulator does.
        monitor.thread()->shutdown();
    }

    void withoutPoll_aFailureIsShownAndNotTriedAgain()
    {
        MonitorOnSimulator monitor;
        monitor.setLinkTimings(shortLinkTimings());
        QVERIFY2(monitor.start({QStringLiteral("--fault"), QStringLiteral("silence")}), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();
        // The short period makes the later wait meaningful: a retry, if one were wrongly planned,
        // would fall within it.
        window->unattendedPoll()->setRetryPeriod(kShortRetryMs);
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт не выбран."));
        QCOMPARE(shown(window, "statusLink"), QStringLiteral("Опрос не идёт."));
        QCOMPARE(shown(window, "statusError"), QString());
        // No error yet: no empty frame for one on the line either.
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("statusError"))->isHidden());

        // Without --poll the port is chosen and shown, but polling waits for the operator.
        window->applyStartOptions(commandLine({QStringLiteral("--port"), monitor.simulator().portPath()}));
        const QString name = simulatorName(monitor.simulator());
        QCOMPARE(shown(window, "statusPort"), QStringLiteral("Порт: %1").arg(name));
        QCOMPARE(shown(window, "statusLink"), QStringLiteral("Опрос не идёт."));

        // Counts the link checks from the operator's start on.
        QSignalSpy checked(monitor.thread(), &ControllersThread::sigConnectCheak);
        monitor.startPolling();
        // The whole text is compared, so a promise of another try after the full stop would fail.
        QTRY_COMPARE_WITH_TIMEOUT(shown(window, "statusLink"), QStringLiteral("Нет ответа от контроллера на порту %1.").arg(name),
                                  kShortCheckMs + kSlackMs);
        // Exactly two here, where the unattended start allows more: a single check of two
        // exchanges was made.
        QCOMPARE(failuresShown(window), 2);
        // Taken as the baseline, because the check that failed has already been counted.
        const int checksAfterFailure = checked.count();
        // Room for two retry periods and a check, the same wait as in stopPolling_endsTheTries.
        QTest::qWait(2 * kShortRetryMs + kShortCheckMs);
        QCOMPARE(checked.count(), checksAfterFailure);
        QVERIFY(!window->unattendedPoll()->isKeeping());
        QVERIFY(!monitor.thread()->isTalking());
        // After the failure the actions are back as before the start, so the operator can try
        // again by hand.
        QVERIFY(monitor.action("actionStartPoll")->isEnabled());
        QVERIFY(!monitor.action("actionStopPoll")->isEnabled());
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestUnattendedStart)

#include "tst_unattendedstart.moc"
