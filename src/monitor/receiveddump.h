#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes that could not be understood to fileName in the current
// directory, replacing an earlier dump, so the operator can send them to the
// maker. Returns the sentence that tells the operator whether that worked.
QString saveReceivedDump(const QByteArray &bytes, const QString &fileName);

// The operator's text for a received document that is not XML.
QString parseErrorText(const QString &message, int line, int column);
