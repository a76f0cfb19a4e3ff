// zarionctl's command lines: what each one is taken to mean, and the Russian
// complaint and exit code of each wrong one, without a controller.

#include "ctl/commandline.h"

#include <QtTest>

// Nothing is started or opened here: a CommandLine is built in memory and given its options, and
// then only its getters and its help text are looked at.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commandLineIsReadOrRefused_data();
    void commandLineIsReadOrRefused();
    void helpIsRussianAndNamesEveryOption();
};

// The error column also steers the test: a text beginning with «Не указано значение» makes it
// leave out the port, json and positional columns. leastWords is the fewest positional words
// accepted, while the most is fixed at one in the test.
void TestCommandLine::commandLineIsReadOrRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("leastWords");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QStringList>("positional");

    QTest::newRow("port and json") << QStringList{"--port", "/dev/ttyUSB0", "--json"} << 0 << true << 0 << QString()
                                   << "/dev/ttyUSB0" << true << QStringList();
    QTest::newRow("port with equals") << QStringList{"--port=virma-sim-12"} << 0 << true << 0 << QString()
                                      << "virma-sim-12" << false << QStringList();
    // ttyS0 comes back without /dev/ in front of it, so the port is handed on just as it was
    // typed.
    QTest::newRow("single dash long option") << QStringList{"-port", "ttyS0"} << 0 << true << 0 << QString() << "ttyS0"
                                             << false << QStringList();
    QTest::newRow("one word") << QStringList{"FILE.xml", "--port", "p"} << 1 << true << 0 << QString() << "p" << false
                              << QStringList{"FILE.xml"};
    // json is still true although the line is refused: a missing port does not wipe out the
    // options that were read.
    QTest::newRow("no port") << QStringList{"--json"} << 0 << false << 2
                             << "Не указан порт контроллера: --port ПОРТ." << QString() << true << QStringList();
    QTest::newRow("empty port") << QStringList{"--port", ""} << 0 << false << 2
                                << "Не указан порт контроллера: --port ПОРТ." << QString() << false << QStringList();
    QTest::newRow("port without value") << QStringList{"--port"} << 0 << false << 2
                                        << "Не указано значение параметра --port." << QString() << false
                                        << QStringList();
    QTest::newRow("unknown option") << QStringList{"--port", "p", "--colour"} << 0 << false << 2
                                    << "Неизвестный параметр: --colour." << "p" << false << QStringList();
    QTest::newRow("unknown short option") << QStringList{"--port", "p", "-x"} << 0 << false << 2
                                          << "Неизвестный параметр: -x." << "p" << false << QStringList();
    // One word is allowed, so the complaint names the second, yet both words stay in positional.
    QTest::newRow("word too many") << QStringList{"a.xml", "b.xml", "--port", "p"} << 1 << false << 2
                                   << "Лишний параметр: b.xml." << "p" << false << QStringList{"a.xml", "b.xml"};
    QTest::newRow("word missing") << QStringList{"--port", "p"} << 1 << false << 2
                                  << "Не хватает параметра: ФАЙЛ." << "p" << false << QStringList();
    // goesOn false together with exit code 0 tells the caller to stop without reporting a failure.
    QTest::newRow("help wins over a missing port") << QStringList{"--help"} << 0 << false << 0 << QString() << QString()
                                                   << false << QStringList();
}

void TestCommandLine::commandLineIsReadOrRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, leastWords);
    QFETCH(bool, goesOn);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(QString, port);
    QFETCH(bool, json);
    QFETCH(QStringList, positional);

    CommandLine line(QStringLiteral("try ФАЙЛ --port ПОРТ [--json]"), QStringLiteral("Проба."));
    line.addPortOption();
    line.addJsonOption();
    line.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("файл"));
    // The first element takes the place of the program name and is not counted as a word. The 1 at
    // the end is the upper limit: a.xml alone passes, a.xml with b.xml is refused.
    QCOMPARE(line.parse(QStringList{QStringLiteral("zarionctl try")} + arguments, leastWords, 1), goesOn);
    QCOMPARE(int(line.exitCode()), exitCode);
    QCOMPARE(line.errorText(), error);
    // A refusal does not excuse the getters: --port p --colour must still give p as the port. Only
    // the row where --port has no value is let off, and there the three are not compared.
    if (error.isEmpty() || !error.startsWith(QLatin1String("Не указано значение"))) {
        QCOMPARE(line.port(), port);
        QCOMPARE(line.json(), json);
        QCOMPARE(line.positional(), positional);
    }
}

void TestCommandLine::helpIsRussianAndNamesEveryOption()
{
    CommandLine line(QStringLiteral("try --port ПОРТ [--json]"), QStringLiteral("Проба."));
    line.addPortOption();
    line.addJsonOption();
    // Added through the general addOption, not through a helper such as addJsonOption, so the help
    // must also list an option that belongs to one command.
    line.addOption(QCommandLineOption(QStringLiteral("yes"), QStringLiteral("выполнить")));
    const QString help = line.helpText();
    QVERIFY(help.startsWith(QStringLiteral("Использование: zarionctl try --port ПОРТ [--json]\nПроба.\n")));
    for (const QString &option : {QStringLiteral("-h, --help"), QStringLiteral("--port ПОРТ"),
                                  QStringLiteral("--json"), QStringLiteral("--yes")})
        QVERIFY2(help.contains(option), qPrintable(option));
    // Usage and Options are the headings of QCommandLineParser's own English help, which would
    // show here if that text were passed through.
    QVERIFY(!help.contains(QLatin1String("Usage")));
    QVERIFY(!help.contains(QLatin1String("Options")));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
