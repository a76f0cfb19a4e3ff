// A controller that answers every live state poll with a wrong CRC, for a long
// while, with nobody at the desk: the program shows one box that counts the
// repeats, its stack and its memory stay flat, and the dump file is still
// written for every failed exchange.

#include "helpers/localtimetestmain.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "link/controllersthread.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <limits>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARION_HAS_ASAN 1
#endif
#endif
#ifndef ZARION_HAS_ASAN
#define ZARION_HAS_ASAN 0
#endif

namespace {

// Repeats to wait for: about twenty seconds of polling every 300 ms.
constexpr int kRepeats = 60;

QList<QMessageBox *> visibleBoxes(QWidget *window)
{
    QList<QMessageBox *> boxes;
    for (QMessageBox *box : window->findChildren<QMessageBox *>())
        if (box->isVisible())
            boxes.append(box);
    return boxes;
}

int repeatsIn(const QString &text)
{
    static const QRegularExpression counted(QStringLiteral("Повторилось (\\d+) раза? с момента появления сообщения\\.$"));
    const QRegularExpressionMatch match = counted.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Watches the boxes from a timer of its own, which keeps firing inside the box's
// event loop, and ends the flood once enough repeats were counted.
struct FloodWatch {
    int mostBoxes = 0;
    int lowestLoopLevel = std::numeric_limits<int>::max();
    int highestLoopLevel = 0;
    quintptr lowestStack = ~quintptr(0);
    quintptr highestStack = 0;
    qint64 residentAtTen = -1;
    qint64 residentAtEnd = -1;
    bool dumpRemoved = false;
    bool dumpWrittenAgain = false;
    bool clearing = false;
    bool cleared = false;
    QString lastText;

    void sample(QWidget *window, SimulatorProcess &sim)
    {
        char probe = 0;
        const QList<QMessageBox *> boxes = visibleBoxes(window);
        mostBoxes = qMax(mostBoxes, boxes.size());
        if (boxes.isEmpty())
            return;
        if (cleared) {
            // Boxes close from the top, the one whose event loop runs this.
            if (auto *top = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                top->button(QMessageBox::Ok)->click();
            return;
        }
        const int loopLevel = QThread::currentThread()->loopLevel();
        lowestLoopLevel = qMin(lowestLoopLevel, loopLevel);
        highestLoopLevel = qMax(highestLoopLevel, loopLevel);
        const quintptr here = reinterpret_cast<quintptr>(&probe);
        lowestStack = qMin(lowestStack, here);
        highestStack = qMax(highestStack, here);
        lastText = boxes.first()->text();
        const int repeats = repeatsIn(lastText);
        if (repeats >= 10 && residentAtTen < 0)
            residentAtTen = residentBytes();
        if (repeats >= 20 && !dumpRemoved)
            dumpRemoved = QFile::remove(QStringLiteral("data_error_send.xml"));
        if (dumpRemoved && QFile::exists(QStringLiteral("data_error_send.xml")))
            dumpWrittenAgain = true;
        // Enough repeats, or boxes piling up: end the flood and let the boxes close.
        if (!clearing && (repeats >= kRepeats || boxes.size() > 2)) {
            residentAtEnd = residentBytes();
            clearing = sim.commandOk(QStringLiteral("fault clear"));
        }
    }
};

} // namespace

class TestMessageFlood : public QObject
{
    Q_OBJECT

private slots:
    void wrongCrcOnEveryPoll_leavesOneCountingBoxAndFlatStack()
    {
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QVERIFY(runtime.isValid() && workDir.isValid());
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--fault"), QStringLiteral("crc-always-cmd-4")}), qPrintable(sim.errorString()));

        MainWindow window;
        window.show();
        ControllersThread *thread = window.controllersThread();
        FloodWatch watch;
        // A good live state after the fault is cleared: no bad answer is on its way any more.
        connect(thread, &ControllersThread::sigDisplay, this, [&watch] { watch.cleared = watch.clearing; });
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { watch.sample(&window, sim); });
        sampler.start(50);

        StartOptions options;
        options.port = sim.portPath();
        options.poll = true;
        window.applyStartOptions(options);
        QTRY_VERIFY_WITH_TIMEOUT(watch.cleared && visibleBoxes(&window).isEmpty(), 180000);
        sampler.stop();

        QCOMPARE(watch.mostBoxes, 1);
        QVERIFY2(watch.lastText.startsWith(QStringLiteral("Контрольная сумма не верна.\nДанные(\"data_error_send.xml\")")),
                 qPrintable(watch.lastText));
        QVERIFY2(repeatsIn(watch.lastText) >= kRepeats, qPrintable(watch.lastText));
        // Every sample ran at the same depth inside the one box's event loop; a box
        // per report would have put each one event loop and some stack deeper.
        QCOMPARE(watch.highestLoopLevel, watch.lowestLoopLevel);
#if !defined(__SANITIZE_ADDRESS__) && !ZARION_HAS_ASAN
        // AddressSanitizer keeps locals on a stack of its own, so only here do
        // their addresses tell the depth. The sampling timer reaches us along
        // slightly different paths of the same event loop (a busy machine has seen
        // 1.4 kB between them); sixty nested boxes would be some 100 kB deeper.
        QVERIFY2(watch.highestStack - watch.lowestStack < 8 * 1024,
                 qPrintable(QString::number(watch.highestStack - watch.lowestStack)));
        // AddressSanitizer holds freed memory back in quarantine, so there resident
        // memory says nothing; its leak check stands in.
        QVERIFY2(watch.residentAtEnd - watch.residentAtTen < 1024 * 1024,
                 qPrintable(QString::number(watch.residentAtEnd - watch.residentAtTen)));
#endif
        QVERIFY(watch.dumpRemoved);
        QVERIFY(watch.dumpWrittenAgain);
        thread->shutdown();
        sim.stop();
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestMessageFlood)

#include "tst_messageflood.moc"
