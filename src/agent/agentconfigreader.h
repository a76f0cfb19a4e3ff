#pragma once

#include "agent/agentconfig.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Reads an agent's configuration file line by line, so that every fault names the
// line it is on. The [agent] section's values go through the agent's own option
// rules; a controller's section holds its port and what it sets apart.
class AgentConfigReader
{
public:
    explicit AgentConfigReader(const QString &fileName);

    // False with "ФАЙЛ:СТРОКА: причина" in *error; *config is changed only on success.
    bool read(const QByteArray &text, AgentConfig *config, QString *error);
    // Reads the whole file past its faults, for a check before a reload: every fault in
    // *errors, each "ФАЙЛ:СТРОКА: причина", and in *config the controllers read (all of
    // them when there is no fault). True when there is none.
    bool check(const QByteArray &text, AgentConfig *config, QStringList *errors);

private:
    // Skipped: a section whose header was refused, its keys not read.
    enum class Section { None, Agent, Controller, Skipped };

    bool readLine(const QString &line);
    bool openSection(const QString &header);
    bool openController(const QString &name);
    bool readKey(const QString &key, const QString &value);
    bool readAgentKey(const QString &name, const QString &key, const QString &value);
    bool readControllerKey(const QString &name, const QString &key, const QString &value);
    bool readPort(const QString &value);
    bool readLabels(const QString &value);
    bool readModbusUnit(const QString &value);
    bool readByOptionRules(const QStringList &arguments, AgentOptions *options);
    bool finishController();
    bool finish(AgentConfig *config);
    bool readControllerNotify(AgentConfig::Controller *c);
    bool fail(int line, const QString &reason);
    bool failFile(const QString &reason);
    int lineOf(const QString &fault) const;
    bool readLines(const QByteArray &text);
    QString fileReason(QString reason) const;

    const QString fileName;
    QString *errorText = nullptr;
    // Checking: the faults are gathered and the reading goes on past them.
    bool collecting = false;
    QStringList collected;
    int lineNumber = 0;
    Section section = Section::None;
    AgentConfig result;
    QStringList agentArguments;
    int agentLine = 0;
    // The keys of the section being read, by their '-' spelling, and their lines.
    QHash<QString, int> keyLines;
    QHash<QString, int> controllerLines;
    // The controller whose section is being read; it joins the result when it ends.
    AgentConfig::Controller controller;
    // Each port as the link will open it, and the name of the controller on it.
    QHash<QString, QString> portOwners;
    // Each Modbus unit id and the controller that has it.
    QHash<int, QString> unitOwners;
};
