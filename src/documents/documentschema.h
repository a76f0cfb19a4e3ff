#pragma once

#include <QJsonObject>
#include <QString>

// Every JSON document zarionctl prints and every message the agent publishes says which
// format it is, "schema": "zarion.<kind>/<major>", so that a script or historian can
// tell the documents apart and notice a format it was not written for. Within a major
// version keys are only ever added; a key renamed, removed or given another type makes
// the next major version. The formats are published in docs/schemas/<kind>.schema.json.
namespace DocumentSchema {

// The major version of every kind the program writes today.
constexpr int kMajor = 1;

// How many times keys were added to a kind within its major version: 0 for a kind as it
// first came; the document then says it in "schema_minor".
int minor(const QString &kind);

// "zarion.<kind>/<major>".
QString name(const QString &kind);

// The document with its "schema" key set to name(kind), and "schema_minor" when above 0.
QJsonObject tagged(const QString &kind, QJsonObject document);

} // namespace DocumentSchema
