// The manual pages, the guides and each program's own --help name the same options: an
// option added to a program and not to its manual (or left in a manual after it went)
// fails here, as does a guide that shows a program with an option it does not take.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QString kSourceDir = QStringLiteral(ZARION_SOURCE_DIR);

// Long options (--port) and single-letter ones (-h), not Qt's one-dash words (-platform).
QSet<QString> optionsIn(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w\\-/])(--[a-z][a-z0-9\\-]*[a-z0-9]|-[a-zA-Z])(?![\\w\\-])"));
    QSet<QString> options;
    for (QRegularExpressionMatchIterator matches = option.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        options.insert(match.captured(1));
    }
    return options;
}

QString helpOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// zarionctl's commands, as its own help lists them: "  name   summary".
QStringList commandsOf(const QString &help)
{
    QStringList commands;
    static const QRegularExpression line(QStringLiteral("^  ([a-z]+)  +\\S"), QRegularExpression::MultilineOption);
    for (QRegularExpressionMatchIterator matches = line.globalMatch(help); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        commands << match.captured(1);
    }
    return commands;
}

QString programPath(const QString &name)
{
    if (name == QLatin1String("zarion-monitor"))
        return QStringLiteral(ZARION_MONITOR_PATH);
    if (name == QLatin1String("zarionctl"))
        return QStringLiteral(ZARIONCTL_PATH);
    return QStringLiteral(VIRMA_SIM_PATH);
}

// Every option the program's help shows, its commands' too.
QSet<QString> programOptions(const QString &name)
{
    const QString program = programPath(name);
    const QString help = helpOf(program, {QStringLiteral("--help")});
    QSet<QString> options = optionsIn(help);
    if (name == QLatin1String("zarionctl")) {
        for (const QString &command : commandsOf(help))
            options.unite(optionsIn(helpOf(program, {command, QStringLiteral("--help")})));
    }
    // Qt's own, offered by every QCommandLineParser; the manuals speak of the program's.
    options.remove(QStringLiteral("--help-all"));
    return options;
}

// The manual pages of a program in every language, wherever packaging/ keeps them.
QStringList manualPages(const QString &name)
{
    QStringList pages;
    QDirIterator it(kSourceDir + QStringLiteral("/packaging"), {name + QStringLiteral(".1*")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pages << it.next();
    return pages;
}

QString roffText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    // Comment lines say nothing to the reader; "\-" is a roff minus.
    text.remove(QRegularExpression(QStringLiteral("^\\.\\\\\".*$"), QRegularExpression::MultilineOption));
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\(em"), QStringLiteral(" "));
    return text;
}

// Command lines of the program in the guides' code: lines that begin with its name.
QSet<QString> guideOptions(const QString &name)
{
    QSet<QString> options;
    QDirIterator it(kSourceDir + QStringLiteral("/docs"), {QStringLiteral("*.md")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList guides;
    while (it.hasNext())
        guides << it.next();
    guides << kSourceDir + QStringLiteral("/README.md");
    const QRegularExpression commandLine(QStringLiteral("^\\s*(?:\\S*/)?") + QRegularExpression::escape(name)
                                             + QStringLiteral("\\s(.*)$"),
                                         QRegularExpression::MultilineOption);
    for (const QString &guide : guides) {
        QFile file(guide);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (QRegularExpressionMatchIterator matches = commandLine.globalMatch(text); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            QString line = match.captured(1);
            line = line.left(line.indexOf(QLatin1Char('#')) < 0 ? line.size() : line.indexOf(QLatin1Char('#')));
            options.unite(optionsIn(line));
        }
    }
    return options;
}

QString listed(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char(' '));
}

} // namespace

class TestManualPages : public QObject
{
    Q_OBJECT

private slots:
    void programs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"zarion-monitor", "zarionctl", "virma-sim"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void manual_namesEveryOptionOfTheHelp_data() { programs_data(); }
    void manual_namesEveryOptionOfTheHelp()
    {
        QFETCH(QString, name);
        const QSet<QString> options = programOptions(name);
        QVERIFY2(options.contains(QStringLiteral("--help")), qPrintable(listed(options.values())));
        const QStringList pages = manualPages(name);
        QVERIFY2(!pages.isEmpty(), qPrintable(name));
        for (const QString &page : pages) {
            const QSet<QString> documented = optionsIn(roffText(page));
            const QSet<QString> missing = QSet<QString>(options).subtract(documented);
            QVERIFY2(missing.isEmpty(), qPrintable(page + QStringLiteral(" lacks ") + listed(missing.values())));
        }
    }

    void manual_namesNoOptionTheProgramLacks_data() { programs_data(); }
    void manual_namesNoOptionTheProgramLacks()
    {
        QFETCH(QString, name);
        const QSet<QString> options = programOptions(name);
        for (const QString &page : manualPages(name)) {
            const QSet<QString> extra = optionsIn(roffText(page)).subtract(options);
            QVERIFY2(extra.isEmpty(), qPrintable(page + QStringLiteral(" names ") + listed(extra.values())
                                                 + QStringLiteral(", which --help does not")));
        }
    }

    void guides_showOnlyOptionsTheProgramTakes_data() { programs_data(); }
    void guides_showOnlyOptionsTheProgramTakes()
    {
        QFETCH(QString, name);
        const QSet<QString> extra = guideOptions(name).subtract(programOptions(name));
        QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("the guides show ") + name + QLatin1Char(' ')
                                             + listed(extra.values()) + QStringLiteral(", which --help does not")));
    }
};

QTEST_GUILESS_MAIN(TestManualPages)
#include "tst_manualpages.moc"
