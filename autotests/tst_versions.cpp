// Every program answers --version and -v with its name and the one release number the
// package carries, without a display and without touching a line.

#include "zarionversion.h"

#include <QProcess>
#include <QtTest>

class TestVersions : public QObject
{
    Q_OBJECT

private slots:
    void version_printsTheProjectRelease_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("flag");
        for (const char *flag : {"--version", "-v"}) {
            const QString word = QString::fromLatin1(flag);
            QTest::addRow("zarion-monitor %s", flag) << QStringLiteral(ZARION_MONITOR_PATH) << QStringLiteral("zarion-monitor") << word;
            QTest::addRow("virma-sim %s", flag) << QStringLiteral(VIRMA_SIM_PATH) << QStringLiteral("virma-sim") << word;
#ifdef ZARIONCTL_PATH
            QTest::addRow("zarionctl %s", flag) << QStringLiteral(ZARIONCTL_PATH) << QStringLiteral("zarionctl") << word;
#endif
        }
    }

    void version_printsTheProjectRelease()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QFETCH(QString, flag);
        QProcess process;
        // No display at all: the answer must come before any window system is needed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        process.start(program, {flag});
        QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 name + QLatin1Char(' ') + QStringLiteral(ZARION_VERSION) + QLatin1Char('\n'));
    }
};

QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
