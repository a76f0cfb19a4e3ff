// The manual pages as they are installed: each program's English page (the default one)
// and Russian page name every command of zarionctl's table and every option each program's
// help lists, every port help shows the network form, and mandoc finds nothing to warn of.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// The defaults describe a run that never finished: empty output and exit code -1. Callers
// recognise such a run by its empty text.
struct ProgramRun
{
    QString out;
    int exitCode = -1;
};

// Blocks until the program ends, for at most a minute. A program that can't be started and one
// that runs out of time both give the default ProgramRun. Only standard output is kept, so help
// printed to standard error would count as no help.
ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a display and with the offscreen platform, a program with a Qt GUI can print its
    // help on a machine that has no screen.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // On a timeout the early return destroys the QProcess, which kills the program if it is still
    // running.
    if (!process.waitForFinished(60000))
        return run;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.exitCode = process.exitCode();
    return run;
}

// The page's text with troff's escaped hyphens as plain ones.
QString pageText(const QString &language, const QString &program)
{
    // The directory macro is a string literal joined to the pattern at compile time; "en" and
    // "zarionctl" give the path ending in /en/zarionctl.1.
    QFile file(QStringLiteral(ZARION_MAN_DIR "/%1/%2.1").arg(language, program));
    // An unreadable page comes back as empty text, which then fails the checks that look for
    // something in it.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The commands of zarionctl, as its help lists them from the table.
QStringList ctlCommands()
{
    const QString help = runProgram(QStringLiteral(ZARIONCTL_PATH), {QStringLiteral("--help")}).out;
    // Takes what follows the heading, up to the first blank line. If the heading is missing,
    // section() yields an empty string and the list of commands is empty.
    const QString list = help.section(QStringLiteral("Команды:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList names;
    for (const QString &line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names.append(line.trimmed().section(QLatin1Char(' '), 0, 0));
    return names;
}

// Every long option a help text lists at the head of one of its lines.
QSet<QString> optionsOf(const QString &help)
{
    QSet<QString> options;
    // The option must stand first on its line, after blanks and perhaps a short form: "  -p,
    // --port" gives "--port", while an option mentioned in the middle of a sentence is passed
    // over. Short options without a long form are not collected.
    const QRegularExpression head(QStringLiteral("^\\s+(?:-[a-zA-Z], )?(--[a-z][a-z0-9-]*)"),
                                  QRegularExpression::MultilineOption);
    for (auto match = head.globalMatch(help); match.hasNext();)
        options.insert(match.next().captured(1));
    return options;
}

// Every help a program has: its own and, for zarionctl, each command's.
QStringList helpsOf(const QString &program)
{
    QStringList helps{runProgram(program, {QStringLiteral("--help")}).out};
    // Programs are told apart by their full path, so the other two yield a single text. For
    // zarionctl the command list costs one more run of its help, then one run for each command.
    if (program == QStringLiteral(ZARIONCTL_PATH)) {
        for (const QString &command : ctlCommands())
            helps.append(runProgram(program, {command, QStringLiteral("--help")}).out);
    }
    return helps;
}

// The lookahead keeps a longer option from standing in for a shorter one: "--port" is not found in
// "--port-name", nor "-v" in "--verbose". The option is escaped so that it is matched literally.
bool pageNamesOption(const QString &page, const QString &option)
{
    return page.contains(QRegularExpression(QRegularExpression::escape(option) + QStringLiteral("(?![a-z0-9-])")));
}

}  // namespace

class TestManuals : public QObject
{
    Q_OBJECT

private slots:
    // Six rows, two languages by three programs, shared by the data slots below. The name selects
    // the page file and the program is the executable to run. Its own name ends in _data, so Qt
    // Test does not run it as a test.
    void pages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        for (const char *language : {"en", "ru"}) {
            QTest::addRow("zarionctl %s", language) << language << "zarionctl" << QStringLiteral(ZARIONCTL_PATH);
            QTest::addRow("virma-sim %s", language) << language << "virma-sim" << QStringLiteral(VIRMA_SIM_PATH);
            QTest::addRow("zarion-monitor %s", language) << language << "zarion-monitor" << QStringLiteral(ZARION_MONITOR_PATH);
        }
    }

    void pages_nameEveryOptionOfTheProgramsHelp_data() { pages_data(); }
    void pages_nameEveryOptionOfTheProgramsHelp()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, program);
        const QString page = pageText(language, name);
        // Stops at an unreadable page, which would otherwise be reported as lacking every option.
        QVERIFY2(!page.isEmpty(), qPrintable(name));
        QSet<QString> options;
        // All of zarionctl's commands are described on one page, so their options are pooled
        // before the comparison.
        for (const QString &help : helpsOf(program))
            options.unite(optionsOf(help));
        // A program that failed to run gives an empty set, and the loop below would then find
        // nothing missing and pass.
        QVERIFY2(options.contains(QStringLiteral("--help")), "the help lists no options");
        QStringList missing;
        for (const QString &option : options) {
            if (!pageNamesOption(page, option))
                missing.append(option);
        }
        // QSet has no stable order; sorting keeps the failure message the same from run to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 (%2) lacks %3").arg(name, language, missing.join(QLatin1Char(' ')))));
        // Checked by hand because optionsOf gathers long options only.
        QVERIFY2(pageNamesOption(page, QStringLiteral("-v")), "no -v");
    }

    void ctlPages_nameEveryCommandOfTheTable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
    }
    void ctlPages_nameEveryCommandOfTheTable()
    {
        QFETCH(QString, language);
        const QString page = pageText(language, QStringLiteral("zarionctl"));
        const QStringList commands = ctlCommands();
        // Guards the loop below, which would pass without checking anything if the list came back
        // empty.
        QVERIFY2(commands.size() >= 9, qPrintable(commands.join(QLatin1Char(' '))));
        // The name has to open a tag line, so a mention in running text is not enough. Hyphens in
        // a name match because pageText has already unescaped them.
        for (const QString &command : commands) {
            // A command has its own paragraph tag: .B name, .BI "name ..." or .BR "name ...".
            const QRegularExpression tag(QStringLiteral("^\\.B[IR]?\\s+\"?%1\\b").arg(QRegularExpression::escape(command)),
                                         QRegularExpression::MultilineOption);
            QVERIFY2(page.contains(tag), qPrintable(QStringLiteral("%1 page lacks the command %2").arg(language, command)));
        }
    }

    void portOptions_showTheNetworkForm_data() { pages_data(); }
    void portOptions_showTheNetworkForm()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, program);
        // The simulator serves a device or listens itself: its --port takes no address.
        if (name == QLatin1String("virma-sim"))
            return;
        // Only help texts that list --port are held to this, so commands without a port pass.
        for (const QString &help : helpsOf(program)) {
            if (optionsOf(help).contains(QStringLiteral("--port")))
                QVERIFY2(help.contains(QStringLiteral("tcp://")), qPrintable(help));
        }
        // The page must show the form even if no help listed --port; either spelling is accepted
        // in either language.
        QVERIFY(pageText(language, name).contains(QStringLiteral("tcp://HOST:PORT"))
                || pageText(language, name).contains(QStringLiteral("tcp://УЗЕЛ:ПОРТ")));
    }

    void pages_passMandocWithoutWarning_data() { pages_data(); }
    void pages_passMandocWithoutWarning()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QProcess mandoc;
        // Lint mode prints only diagnostics, here from the warning level up, and the input is read
        // as UTF-8 for the Russian pages.
        mandoc.start(QStringLiteral("mandoc"), {QStringLiteral("-T"), QStringLiteral("lint"), QStringLiteral("-W"),
                                                QStringLiteral("warning"), QStringLiteral("-K"), QStringLiteral("utf-8"),
                                                QStringLiteral(ZARION_MAN_DIR "/%1/%2.1").arg(language, name)});
        // The wait also fails when mandoc can't be started, so a machine without it fails the test
        // instead of skipping it.
        QVERIFY2(mandoc.waitForFinished(30000), "mandoc (package mandoc) did not run");
        const QString said = QString::fromUtf8(mandoc.readAllStandardOutput() + mandoc.readAllStandardError());
        // The output is checked before the exit code so that a failure shows what mandoc said.
        QVERIFY2(said.trimmed().isEmpty(), qPrintable(said));
        QCOMPARE(mandoc.exitCode(), 0);
    }

    void pages_carryTheReleaseDate_data() { pages_data(); }
    void pages_carryTheReleaseDate()
    {
        QFETCH(QString, language);
        QFETCH(QString, name);
        // Asks for section 1 and a quoted date of four, two and two digits. Only the shape is
        // checked, not whether such a day exists.
        const QRegularExpression dated(QStringLiteral("^\\.TH \\S+ 1 \"\\d{4}-\\d{2}-\\d{2}\""),
                                       QRegularExpression::MultilineOption);
        QVERIFY(pageText(language, name).contains(dated));
    }
};

// The tests only read files and start processes, so no GUI application object is needed here.
QTEST_GUILESS_MAIN(TestManuals)
#include "tst_manuals.moc"
