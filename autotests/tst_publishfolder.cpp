// Where simulated controllers publish their ports and which of them the port list
// offers: only the user's own private folder is read, only links to a terminal whose
// publisher still serves it are offered.

#include "helpers/publishedports.h"
#include "helpers/scriptedpeer.h"
#include "helpers/simulatorprocess.h"

#include "link/portinfo.h"
#include "link/publishedlink.h"
#include "link/publishfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (or unsets it for a null value) for a scope.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *variable, const QByteArray &value)
        : name(variable), previous(qgetenv(variable)), hadPrevious(qEnvironmentVariableIsSet(variable))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (hadPrevious)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    const char *name;
    QByteArray previous;
    bool hadPrevious;
};

// The port of that name as the port list has it; a null port when it is not listed.
PortInfo listed(const QString &portName)
{
    for (const PortInfo &port : PortInfo::availablePorts()) {
        if (port.portName() == portName)
            return port;
    }
    return PortInfo();
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The three folders of the publish folder's chain, the runtime folder first.
QStringList chain()
{
    const QString ports = PublishFolder::path();
    const QString monitor = QFileInfo(ports).path();
    return QStringList{QFileInfo(monitor).path(), monitor, ports};
}

} // namespace

class TestPublishFolder : public QObject
{
    Q_OBJECT

private slots:
    void fallbackFolder_isTheUsersAloneWhateverTheUmask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("earlierMode");  // 0: no folder yet
        QTest::newRow("new, usual umask") << 022 << 0;
        QTest::newRow("new, umask open to all") << 0 << 0;
        QTest::newRow("left open to all by an earlier run") << 022 << 0777;
    }

    void fallbackFolder_isTheUsersAloneWhateverTheUmask()
    {
        QFETCH(int, umask);
        QFETCH(int, earlierMode);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        EnvironmentOverride noRuntime("XDG_RUNTIME_DIR", QByteArray());
        EnvironmentOverride tempHere("TMPDIR", QFile::encodeName(temp.path()));
        const QString runtime = temp.path() + QStringLiteral("/zarion-runtime-%1").arg(::getuid());
        QCOMPARE(PublishFolder::path(), runtime + QStringLiteral("/zarion-monitor/ports"));
        if (earlierMode != 0) {
            QVERIFY(QDir().mkpath(PublishFolder::path()));
            for (const QString &folder : chain())
                QVERIFY(setMode(folder, mode_t(earlierMode)));
            QVERIFY(!PublishFolder::isTrusted());
        }

        const mode_t previousMask = ::umask(mode_t(umask));
        QString error;
        const bool made = PublishFolder::make(&error);
        ::umask(previousMask);
        QVERIFY2(made, qPrintable(error));
        for (const QString &folder : chain()) {
            QVERIFY(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
            QCOMPARE(int(modeOf(folder)), 0700);
        }
        QVERIFY(PublishFolder::isTrusted());
    }

    // A port that would be listed, and then the folder is spoilt: from then on nothing
    // in it is offered, and a publisher makes it private again only where the folder
    // is the user's own below the runtime folder.
    void untrustedFolder_offersNoPort_data()
    {
        QTest::addColumn<int>("level");          // 0 runtime folder, 1 its subfolder, 2 the ports folder
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<bool>("publisherMendsIt");
        QTest::newRow("runtime folder writable by the group") << 0 << QStringLiteral("0770") << false;
        QTest::newRow("runtime folder writable by others") << 0 << QStringLiteral("0703") << false;
        QTest::newRow("subfolder writable by the group") << 1 << QStringLiteral("0770") << true;
        QTest::newRow("ports folder writable by others") << 2 << QStringLiteral("0777") << true;
        QTest::newRow("ports folder is a link to another") << 2 << QStringLiteral("link") << false;
        // Only root can give a folder away.
        if (::geteuid() == 0)
            QTest::newRow("subfolder owned by another user") << 1 << QStringLiteral("other user") << false;
    }

    void untrustedFolder_offersNoPort()
    {
        QFETCH(int, level);
        QFETCH(QString, spoil);
        QFETCH(bool, publisherMendsIt);
        PublishedPorts published;
        ScriptedPeer peer;
        const QString name = published.publish(peer.slavePath(), QStringLiteral("planted"));
        QVERIFY(listed(name).isValid());

        const QString folder = chain().at(level);
        if (spoil == QLatin1String("link")) {
            QVERIFY(QDir().rename(folder, folder + QStringLiteral("-elsewhere")));
            QVERIFY(QFile::link(folder + QStringLiteral("-elsewhere"), folder));
        } else if (spoil == QLatin1String("other user")) {
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        } else {
            QVERIFY(setMode(folder, mode_t(spoil.toInt(nullptr, 8))));
        }
        QVERIFY(!PublishFolder::isTrusted());
        QVERIFY(listed(name).isNull());

        PublishedLink another;
        QString error;
        QCOMPARE(another.publish(peer.slavePath(), QStringLiteral("virma-sim-another"), &error), publisherMendsIt);
        QCOMPARE(PublishFolder::isTrusted(), publisherMendsIt);
        QCOMPARE(listed(name).isValid(), publisherMendsIt);
        if (!publisherMendsIt)
            QVERIFY(!error.isEmpty());
    }

    void publishedLink_isOfferedOnlyToATerminal_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("offered");
        QTest::newRow("a pseudo-terminal") << QStringLiteral("terminal") << true;
        QTest::newRow("a plain file") << QStringLiteral("file") << false;
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
        QTest::newRow("nothing") << QStringLiteral("nothing") << false;
    }

    void publishedLink_isOfferedOnlyToATerminal()
    {
        QFETCH(QString, target);
        QFETCH(bool, offered);
        PublishedPorts published;
        ScriptedPeer peer;
        QTemporaryDir folder;
        QTemporaryFile file;
        QVERIFY(folder.isValid() && file.open());
        QString path = QStringLiteral("/dev/pts/none-such");
        if (target == QLatin1String("terminal"))
            path = peer.slavePath();
        else if (target == QLatin1String("file"))
            path = file.fileName();
        else if (target == QLatin1String("folder"))
            path = folder.path();
        const QString name = published.publish(path, QStringLiteral("target"));
        QCOMPARE(listed(name).isValid(), offered);
    }

    // A simulator killed outright leaves its link and lock file behind. Once its
    // terminal number and its process number are taken by others, only the lock it no
    // longer holds tells that it is gone.
    void killedSimulator_isNoLongerOffered_data()
    {
        QTest::addColumn<bool>("numbersReused");
        QTest::newRow("its terminal gone with it") << false;
        QTest::newRow("its terminal and process numbers now others'") << true;
    }

    void killedSimulator_isNoLongerOffered()
    {
        QFETCH(bool, numbersReused);
        PublishedPorts published;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QString link = sim.publishedLink();
        QVERIFY(listed(QFileInfo(link).fileName()).isValid());
        sim.process().kill();
        QVERIFY(sim.process().waitForFinished(5000));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(PublishFolder::lockPath(link)));

        ScriptedPeer otherTerminal;
        if (numbersReused) {
            // Another terminal behind the link, and the name of a process that lives: ours.
            const QString reused = PublishFolder::path()
                + QStringLiteral("/virma-sim-%1").arg(QCoreApplication::applicationPid());
            QVERIFY(::unlink(QFile::encodeName(link).constData()) == 0);
            QVERIFY(QFile::link(otherTerminal.slavePath(), reused));
            QVERIFY(std::rename(QFile::encodeName(PublishFolder::lockPath(link)).constData(),
                                QFile::encodeName(PublishFolder::lockPath(reused)).constData()) == 0);
            link = reused;
        }
        const PortInfo port = listed(QFileInfo(link).fileName());
        QVERIFY(!port.isNull());
        QVERIFY(!port.isValid());
    }

    void withdrawnLink_takesItsLockFileAlong()
    {
        PublishedPorts published;
        ScriptedPeer peer;
        PublishedLink link;
        QString error;
        QVERIFY2(link.publish(peer.slavePath(), QStringLiteral("virma-sim-withdrawn"), &error), qPrintable(error));
        const QString path = link.linkPath();
        QVERIFY(PublishFolder::servesPort(path));
        link.withdraw();
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(!QFile::exists(PublishFolder::lockPath(path)));
        QVERIFY(listed(QStringLiteral("virma-sim-withdrawn")).isNull());
    }
};

QTEST_GUILESS_MAIN(TestPublishFolder)
#include "tst_publishfolder.moc"
