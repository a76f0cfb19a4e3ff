#pragma once

#include <QJsonObject>
#include <QString>

// Where zarionctl writes: results on standard output, messages and errors on
// standard error, both UTF-8.
namespace ConsoleOutput {

void out(const QString &text);
void err(const QString &text);
// One JSON document, indented, on standard output.
void json(const QJsonObject &document);

} // namespace ConsoleOutput
