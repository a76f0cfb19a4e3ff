#include "helpers/localtimetestmain.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "helpers/tricklepeer.h"

#include "link/controllersthread.h"
#include "monitor/display.h"
#include "monitor/displayalarms.h"
#include "monitor/displaydatetime.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_scale_div.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kNoLink = QStringLiteral("Нет связи с контроллером");
const QRegularExpression kAgeLine(QStringLiteral("^Данные получены в \\d\\d:\\d\\d:\\d\\d, нет новых данных (\\d+) с$"));

Display *displayOf(const MainWindow *window)
{
    return qobject_cast<Display *>(window->centralWidget());
}

// Seconds the age line says nothing new has come; -1 when it shows none.
int secondsWithoutData(const Display *display)
{
    const QRegularExpressionMatch match = kAgeLine.match(display->dateTimePanel()->ageText());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool showsCurrentData(const Display *display)
{
    return !display->showsOldData() && !display->alarmsPanel()->bannerText().contains(kNoLink)
           && !display->shemaPanel()->isStale() && display->dateTimePanel()->ageText().isEmpty();
}

bool showsOldData(const Display *display)
{
    return display->showsOldData() && display->alarmsPanel()->bannerText().contains(kNoLink)
           && display->shemaPanel()->isStale() && secondsWithoutData(display) >= 0;
}

// Keeps a pseudo-terminal's number taken while it is held open. A killed simulator's
// terminal would otherwise go at once to the next simulator another test starts, and the
// program, still trying the old name, would hear that plant instead of losing the link.
class HeldTerminal
{
public:
    explicit HeldTerminal(const QString &path)
        : fd(path.startsWith(QLatin1String("/dev/")) ? ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) : -1)
    {
    }
    ~HeldTerminal()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HeldTerminal(const HeldTerminal &) = delete;
    HeldTerminal &operator=(const HeldTerminal &) = delete;

private:
    int fd;
};

bool plotHasGap(const DisplayPlot *plot)
{
    const QVector<double> &volts = plot->sampleVolts();
    return std::any_of(volts.cbegin(), volts.cend(), [](double v) { return std::isnan(v); });
}

// After an outage longer than the time axis the plot starts afresh: every sample is newer.
bool plotStartedAfter(const DisplayPlot *plot, double lastBefore)
{
    const QVector<double> &times = plot->sampleTimes();
    return !times.isEmpty() && times.first() > lastBefore;
}

// The newest sample lies on the time axis, so the operator sees the readings resume.
bool newestSampleInView(const DisplayPlot *plot)
{
    const QVector<double> &times = plot->sampleTimes();
    const QwtScaleDiv axis = plot->axisScaleDiv(QwtPlot::xBottom);
    return !times.isEmpty() && axis.contains(times.last());
}

} // namespace

// The main window never shows an old live state as the present one: the controller
// gone, polling stopped or a line held by a slow answer, it says so at a glance.
class TestStaleData : public QObject
{
    Q_OBJECT

private slots:
    void simulatorKilledWhilePolling_showsNoLinkUntilItIsBack_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("pseudo-terminal") << false;
        QTest::newRow("tcp") << true;
    }

    void simulatorKilledWhilePolling_showsNoLinkUntilItIsBack()
    {
        QFETCH(bool, network);
        MonitorOnSimulator plant;
        const QStringList listen{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
        QVERIFY2(plant.start(network ? listen : QStringList(), QSize(1400, 900)), qPrintable(plant.errorString()));
        plant.giveSimulatorPort();
        const Display *display = displayOf(plant.window());
        QSignalSpy states(plant.thread(), &ControllersThread::sigDisplay);
        plant.startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 3, 15000);
        QVERIFY(showsCurrentData(display));
        // An alarm the controller reported stays listed, greyed, once it is not heard.
        QVERIFY(plant.simulator().commandOk(QStringLiteral("alarm mains on")));
        QTRY_VERIFY_WITH_TIMEOUT(display->alarmsPanel()->listText().contains(QStringLiteral("Авария сети")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 15, 15000);

        const QString address = plant.simulator().portPath();
        const double lastBefore = display->plotPanel()->sampleTimes().last();
        const HeldTerminal held(address);
        plant.simulator().process().kill();
        QVERIFY(plant.simulator().process().waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(showsOldData(display), 15000);
        const int firstAge = secondsWithoutData(display);
        QTRY_VERIFY_WITH_TIMEOUT(secondsWithoutData(display) >= firstAge + 2, 10000);
        QVERIFY(!display->alarmsPanel()->bannerText().contains(QStringLiteral("Есть аварии")));
        const QString greyed = display->alarmsPanel()->listText();
        QVERIFY2(greyed.startsWith(QStringLiteral("<font color=gray>")), qPrintable(greyed));
        QVERIFY2(greyed.contains(QStringLiteral("Авария сети")), qPrintable(greyed));
        if (network)
            saveScreenshot(*plant.window(), QStringLiteral("main-window-link-lost.png"));

        // The controller back (on its old address over the network), polling again.
        QTRY_VERIFY_WITH_TIMEOUT(plant.action("actionStartPoll")->isEnabled(), 60000);
        const QStringList again{QStringLiteral("--listen"), address.mid(QStringLiteral("tcp://").size())};
        QVERIFY2(plant.simulator().start(network ? again : QStringList()), qPrintable(plant.simulator().errorString()));
        if (!network)
            plant.giveSimulatorPort();
        const int before = states.count();
        plant.startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(states.count() > before, 15000);
        QVERIFY(showsCurrentData(display));
        QVERIFY(display->alarmsPanel()->bannerText().contains(QStringLiteral("Нет аварий")));
        // A short outage is a gap in the line, a long one starts the plot afresh; either way
        // the fresh readings are in view at once.
        QTRY_VERIFY_WITH_TIMEOUT(plotHasGap(display->plotPanel()) || plotStartedAfter(display->plotPanel(), lastBefore),
                                 5000);
        QVERIFY(newestSampleInView(display->plotPanel()));
    }

    // "Закончить опрос": what is shown is no longer followed, and says so at once.
    void pollingStoppedByTheOperator_showsTheDataAsOld()
    {
        MonitorOnSimulator plant;
        QVERIFY2(plant.start(), qPrintable(plant.errorString()));
        plant.giveSimulatorPort();
        const Display *display = displayOf(plant.window());
        QSignalSpy states(plant.thread(), &ControllersThread::sigDisplay);
        plant.startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 2, 15000);
        QVERIFY(showsCurrentData(display));
        QSignalSpy stopped(plant.thread(), &ControllersThread::sigStopCircleTalk);
        plant.action("actionStopPoll")->trigger();
        QVERIFY(stopped.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(showsOldData(display), 3000);
        QCOMPARE(secondsWithoutData(display), 0);
    }

    // A device server that sends one byte a second holds the line for the whole
    // exchange deadline: long before it, the window shows the data as not current.
    void byteASecondLine_showsTheDataAsOld()
    {
        TricklePeer peer(1000, 3);
        QVERIFY(peer.listen());
        MainWindow window;
        window.show();
        const Display *display = displayOf(&window);
        ControllersThread *thread = window.controllersThread();
        QSignalSpy states(thread, &ControllersThread::sigDisplay);
        thread->slotSetSerialPort(PortInfo(QStringLiteral("peer"), QStringLiteral("test"), peer.address(), true));
        thread->slotStartCircleTalk();
        QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, 15000);
        QVERIFY(showsCurrentData(display));
        QTRY_VERIFY_WITH_TIMEOUT(showsOldData(display), 20000);
        QVERIFY(thread->isTalking());
        thread->shutdown();
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestStaleData)

#include "tst_staledata.moc"
