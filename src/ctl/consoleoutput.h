#pragma once

#include <QJsonObject>
#include <QString>

// Where zarionctl writes: results on standard output, messages and errors on
// standard error, both UTF-8.
namespace ConsoleOutput {

void out(const QString &text);
void err(const QString &text);
// One JSON document of this kind, indented, on standard output, with its
// "schema": "zarion.<kind>/1" (see documents/documentschema.h and docs/schemas/).
void json(const QString &kind, const QJsonObject &document);

} // namespace ConsoleOutput
