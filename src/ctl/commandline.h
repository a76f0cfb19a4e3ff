#pragma once

#include "ctl/exitcode.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The command line of one zarionctl command: its options, its help in the operator's
// language, and the parser's complaints turned into Russian.
class CommandLine
{
public:
    // usage: the words after "zarionctl", e.g. "status [--port ПОРТ] [--json]";
    // summary: what the command does, one or more lines.
    CommandLine(const QString &usage, const QString &summary);

    // Whether a command cannot go without --port, or may take its data from a file instead.
    enum class PortNeed { Required, Optional };

    // --port ПОРТ, as the program's own --port.
    void addPortOption(PortNeed need = PortNeed::Required);
    // --json: one JSON document on standard output instead of text for people.
    void addJsonOption();
    void addOption(const QCommandLineOption &option);
    // A word the command expects after its name, for the help text.
    void addPositional(const QString &name, const QString &description);

    // Reads the arguments (the first one names the command and is skipped). Returns
    // true to go on; false when the command is to end with exitCode(): 0 after --help
    // printed the help, 2 after a wrong command line was reported on standard error.
    bool parse(const QStringList &arguments, int leastPositional, int mostPositional);
    ExitCode exitCode() const { return m_exitCode; }
    // Set by a harness that tries command lines (the fuzzer): each command ends with
    // ExitDone once its words are judged, before it reaches a controller, a file or the network.
    static void setStopBeforeWork(bool stop) { s_stopBeforeWork = stop; }
    bool stopsBeforeWork() const { return s_stopBeforeWork; }

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList positional() const { return m_parser.positionalArguments(); }
    bool json() const { return m_hasJson && m_parser.isSet(QStringLiteral("json")); }
    QString port() const { return m_hasPort ? m_parser.value(QStringLiteral("port")) : QString(); }

    QString helpText() const;
    // The parser's complaint, in Russian; empty when the command line was fine.
    QString errorText() const { return m_error; }

    // Reports a wrong command line on standard error, with the way to the help.
    ExitCode wrongUsage(const QString &text) const;

private:
    QString parserErrorText() const;
    QString checkPositional(int least, int most) const;

    QCommandLineParser m_parser;
    QString m_usage;
    QString m_summary;
    QList<QCommandLineOption> m_options;
    QList<QPair<QString, QString>> m_positional;
    static inline bool s_stopBeforeWork = false;
    bool m_hasPort = false;
    bool m_portRequired = false;
    bool m_hasJson = false;
    ExitCode m_exitCode = ExitDone;
    QString m_error;
};
