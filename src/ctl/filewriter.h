#pragma once

#include <QByteArray>
#include <QString>

// Writes the whole of bytes to fileName, replacing it, as the program saves its
// reports; empty on success, otherwise the operator's text of why it failed.
QString writeWholeFile(const QString &fileName, const QByteArray &bytes);
