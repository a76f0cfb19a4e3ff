/*
 * Reads a configuration file with the reader the agent uses, but in its collecting mode, so that
 * one run tells all the faults it can find instead of the first. The controllers found are listed
 * even when the file is refused.
 */
#include "agent/agentconfigcheck.h"

#include "agent/agentconfig.h"
#include "agent/agentconfigreader.h"
#include "documents/localfile.h"

#include <QStringList>

#include <cstdio>

namespace {

// As the agent itself reads it.
constexpr qint64 kLargestConfig = 4 * 1024 * 1024;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

QString controllerLine(const AgentConfig::Controller &controller)
{
    QString line = QStringLiteral("  %1  %2  (строка %3)").arg(controller.name, controller.port).arg(controller.line);
    // Unit 0 means the controller is not on the Modbus server, so nothing is shown for it.
    if (controller.modbusUnit > 0)
        line += QStringLiteral(", Modbus %1").arg(controller.modbusUnit);
    return line + QLatin1Char('\n');
}

} // namespace

int AgentConfigCheck::run(const QString &path)
{
    QByteArray bytes;
    QString reason;
    if (!LocalFile::read(path, kLargestConfig, &bytes, &reason)) {
        print(stderr, QStringLiteral("Файл настройки «%1» не прочитан: %2\n").arg(path, reason));
        return 2;
    }
    AgentConfig config;
    QStringList errors;
    // On faults config still receives the controllers that were read, which is what the list below
    // prints.
    const bool fine = AgentConfigReader(path).check(bytes, &config, &errors);
    QString out = QStringLiteral("%1: контроллеров %2%3\n")
                      .arg(path)
                      .arg(config.controllers.size())
                      .arg(fine ? QStringLiteral(", ошибок нет") : QStringLiteral(", ошибок %1").arg(errors.size()));
    for (const AgentConfig::Controller &controller : config.controllers)
        out += controllerLine(controller);
    print(stdout, out);
    for (const QString &error : errors)
        print(stderr, error + QLatin1Char('\n'));
    if (!fine)
        print(stderr, QStringLiteral("Конфигурация не годится: агент её не примет.\n"));
    // The exit code follows the reader's verdict, for scripts to act on.
    return fine ? 0 : 2;
}
