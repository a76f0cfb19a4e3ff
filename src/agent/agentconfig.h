#pragma once

#include "agent/agentoptions.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// What an agent that polls many controllers reads from its configuration file: the
// [agent] section (the broker, the metrics address and every other option of one agent,
// by the same names) and one [controller NAME] section per controller.
struct AgentConfig
{
    // One controller of the file: its own port, and what it sets apart from the agent's.
    struct Controller
    {
        // The section's name: the controller's label on the metrics page and in the log.
        QString name;
        QString port;
        int pollIntervalMs = 0;
        QString topicPrefix;
        // Extra labels for this controller's series, in the order written.
        QVector<QPair<QString, QString>> labels;
        // The controller's unit id on the agent's Modbus server, 1 to 247; 0 when not served there.
        int modbusUnit = 0;
        // Where the section begins, for the log and for a later error.
        int line = 0;
        // The section's own notification keys as options ("--notify-email", "…"): whom
        // this plant's incidents go to, over the agent's for the keys it names.
        QStringList notifyArguments;
        // The agent's notifications with the section's own over them; none when the
        // section names none of its own.
        std::optional<NotifyOptions> notify;
    };

    // The [agent] section; its port stays empty.
    AgentOptions agent;
    QVector<Controller> controllers;

    // Each controller's Modbus unit id by its section's name, those that have one.
    QHash<QString, int> modbusUnits() const;

    // One controller's options: the agent's with this controller's port, poll interval,
    // topic prefix and notifications.
    AgentOptions optionsFor(const Controller &controller) const;
};

// Reads the configuration file at path. On a fault returns false with the operator's
// text in *error, naming the file, the line and the reason ("ФАЙЛ:СТРОКА: причина").
bool readAgentConfig(const QString &path, AgentConfig *config, QString *error);
// The same over the file's bytes, named fileName in the errors (for the fuzzer and tests).
bool parseAgentConfig(const QByteArray &text, const QString &fileName, AgentConfig *config, QString *error);
