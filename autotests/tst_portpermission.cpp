// A serial port the user may not open is named as such, with the group that owns
// it and what to do (join it, then log in again); a port another program holds is
// told apart. The program runs for real as an unprivileged user (setpriv) against a
// pseudo-terminal given to another owner: the tests themselves run as root.

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "link/portopenproblem.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound in milliseconds for the probe's whole run, from start to exit. A probe that runs
// longer is reported as failed instead of hanging the test.
constexpr int kProbeWaitMs = 30000;
// Serves as both user id and group id of the unprivileged run. The expected texts name the user
// «nobody», so this id has to resolve to that name on the machine.
constexpr uid_t kNobody = 65534;

// A pseudo-terminal whose program side stays open for as long as this lives.
class Terminal
{
public:
    Terminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The program side may be opened only after grantpt and unlockpt, so its name is taken
        // last. If a step fails, the path stays empty, and that is how isOpen() reports the
        // failure even when the descriptor itself is valid.
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Terminal()
    {
        if (master >= 0)
            ::close(master);
    }
    // The object owns the descriptor; a copy would close the same number a second time, when it
    // may already belong to something else.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool isOpen() const { return !path.isEmpty(); }
    QString slavePath() const { return path; }

private:
    int master = -1;
    QString path;
};

// A field stays empty when the probe prints no line for it. After a failed run the status holds
// the exit code and the error output instead.
struct ProbeResult
{
    QString status;
    QString dialog;
    QString box;
};

// Runs the main window on the port (as `user` unless root is meant) and reads what it said.
ProbeResult runProbe(const QString &port, bool asNobody)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe create its windows on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The environment is inherited from root, whose home and runtime directories do not belong to
    // the unprivileged user; hence the replaced HOME and the removed XDG_RUNTIME_DIR below.
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    probe.setProcessEnvironment(environment);
    const QString program = QStringLiteral(PORT_ACCESS_PROBE);
    if (asNobody) {
        // setpriv changes the ids and then executes the program in the same process, so the exit
        // code and output read below are the probe's own. Clearing the supplementary groups
        // matters: groups inherited from root could otherwise still open the port.
        probe.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                                QStringLiteral("--clear-groups"), program, port});
    } else {
        probe.start(program, {port});
    }
    ProbeResult result;
    // waitForFinished also returns false when the program could not be started, so a missing
    // probe, a timeout and a non-zero exit end up in the same failure text.
    if (!probe.waitForFinished(kProbeWaitMs) || probe.exitCode() != 0) {
        result.status = QStringLiteral("probe failed: %1 %2").arg(probe.exitCode()).arg(QString::fromLocal8Bit(probe.readAllStandardError()));
        return result;
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The numbers are the prefix lengths: "status: " and "dialog: " have 8 characters, "box: "
        // has 5. Lines with other beginnings are skipped, and a repeated prefix overwrites the
        // earlier value.
        if (line.startsWith(QLatin1String("status: ")))
            result.status = line.mid(8);
        else if (line.startsWith(QLatin1String("dialog: ")))
            result.dialog = line.mid(8);
        else if (line.startsWith(QLatin1String("box: ")))
            result.box = line.mid(5);
    }
    return result;
}

// The probe's output is read line by line, so a line break inside a text is expected as a
// backslash followed by the letter n. The argument is taken by value, which leaves the caller's
// text unchanged.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

class TestPortPermission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class. The effective id is what counts, as chown is
        // permitted or refused by it.
        if (::geteuid() != 0)
            QSKIP("handing a terminal to another owner needs root");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv (util-linux) is missing");
        // The permission test reads the group id straight from this lookup, so the group has to
        // exist before its rows run.
        QVERIFY(::getgrnam("dialout"));
    }

    void portNotTheUsersToOpen_isNamedWithItsFix_data()
    {
        QTest::addColumn<QString>("groupName");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        // Mode 0660 admits root and members of dialout. The probe runs as neither, so it falls
        // under the bits for others, which are all zero.
        QTest::newRow("group the user is not in")
            << "dialout" << 0660
            << "Нет прав на порт %1: открывать его могут только члены группы «dialout», а пользователь «nobody» "
               "в неё не входит.\nДобавьте пользователя в группу (sudo usermod -aG dialout nobody), "
               "затем выйдите из системы и войдите заново.";
        QTest::newRow("owner alone")
            << "root" << 0600
            << "Нет прав на порт %1: открыть его может только владелец «root».\n"
               "Попросите администратора дать пользователю «nobody» доступ к порту.";
    }

    void portNotTheUsersToOpen_isNamedWithItsFix()
    {
        QFETCH(QString, groupName);
        QFETCH(int, mode);
        QFETCH(QString, text);
        Terminal terminal;
        QVERIFY(terminal.isOpen());
        const QByteArray device = QFile::encodeName(terminal.slavePath());
        // This has to follow the Terminal constructor, because grantpt sets the owner and mode of
        // the device itself and would undo the change.
        QCOMPARE(::chown(device.constData(), 0, ::getgrnam(groupName.toLatin1().constData())->gr_gid), 0);
        QCOMPARE(::chmod(device.constData(), static_cast<mode_t>(mode)), 0);
        // One text serves three checks: the status line shows its line break as a space, while the
        // dialog and box lines carry it escaped.
        const QString expected = text.arg(terminal.slavePath());

        const ProbeResult said = runProbe(terminal.slavePath(), true);
        // The line gives the error's time of day, which the comparison leaves out.
        QCOMPARE(QString(said.status).replace(QRegularExpression(QStringLiteral("^Последняя ошибка \\(\\d\\d:\\d\\d:\\d\\d\\): ")),
                                              QStringLiteral("Последняя ошибка: ")),
                 QStringLiteral("Последняя ошибка: ") + QString(expected).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QCOMPARE(said.dialog, escaped(expected));
        QCOMPARE(said.box, QStringLiteral("Ошибка соединения. | ") + escaped(expected));
    }

    void portHeldByAnotherProgram_isToldApartFromPermission()
    {
        Terminal terminal;
        QVERIFY(terminal.isOpen());
        QSerialPort holder(terminal.slavePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        // The holder lives in this test process, so the program name and process id expected in
        // the text are the test's own.
        const QString expected = QStringLiteral("Порт %1 занят другой программой («%2», процесс %3).\n"
                                                "Закройте её или выберите другой порт.")
                                     .arg(terminal.slavePath(), QCoreApplication::applicationName())
                                     .arg(QCoreApplication::applicationPid());
        QCOMPARE(PortOpenProblem::diagnose(terminal.slavePath()).kind(), PortOpenProblem::Kind::Locked);

        // Run as root, the probe cannot be refused for lack of rights, so the text must come from
        // the port being held.
        const ProbeResult said = runProbe(terminal.slavePath(), false);
        QCOMPARE(said.dialog, escaped(expected));
        QCOMPARE(said.box, QStringLiteral("Ошибка соединения. | ") + escaped(expected));
    }

    // Trying again does not pile up boxes: the text comes with every failed check, the
    // box once, and again only after the port opened or another was chosen.
    void portHeldByAnotherProgram_isReportedInABoxOnce()
    {
        Terminal terminal;
        QVERIFY(terminal.isOpen());
        QSerialPort holder(terminal.slavePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        ControllersThread thread;
        QSignalSpy checked(&thread, &ControllersThread::sigConnectCheak);
        QSignalSpy problems(&thread, &ControllersThread::sigPortProblem);
        QSignalSpy boxes(&thread, &ControllersThread::sigErrorConnect);
        thread.start();
        const PortInfo port(QStringLiteral("held"), QString(), terminal.slavePath(), true);
        thread.slotSetSerialPort(port);
        for (int check = 1; check <= 2; ++check) {
            thread.slotCheakSerialPort();
            // Waiting for the count to reach the number of the check lets one check finish before
            // the next is requested.
            QTRY_COMPARE_WITH_TIMEOUT(checked.count(), check, 10000);
        }
        QCOMPARE(problems.count(), 2);
        QCOMPARE(boxes.count(), 1);
        QVERIFY(boxes.at(0).at(1).toString().startsWith(QStringLiteral("Порт %1 занят другой программой").arg(terminal.slavePath())));

        // Choosing a port counts as a new choice even when it is the same one: the next failed
        // check raises the number of boxes from 1 to 2.
        thread.slotSetSerialPort(port);
        thread.slotCheakSerialPort();
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 3, 10000);
        QCOMPARE(boxes.count(), 2);
        // Destroying a QThread that is still running aborts the program, so the shutdown comes
        // before the thread goes out of scope.
        thread.shutdown();
    }

    void portThatIsNotThere_isNamedAsMissing()
    {
        // The directory is new and empty, so no file of this name can exist in it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ttyUSB-none"));
        const PortOpenProblem problem = PortOpenProblem::diagnose(path);
        QCOMPARE(problem.kind(), PortOpenProblem::Kind::Missing);
        QCOMPARE(problem.text(), QStringLiteral("Порт %1 не найден.").arg(path));
    }

    void portThatOpens_hasNoProblemToName()
    {
        Terminal terminal;
        QVERIFY(terminal.isOpen());
        // For a port that opens without trouble, diagnose() answers Unknown, so that kind also
        // means that nothing was found to report.
        QCOMPARE(PortOpenProblem::diagnose(terminal.slavePath()).kind(), PortOpenProblem::Kind::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestPortPermission)

#include "tst_portpermission.moc"
