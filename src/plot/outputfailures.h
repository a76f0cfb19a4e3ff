#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Why a file could not be written, in the operator's words: a missing folder, a
// folder without write permission or a folder in the file's place is named as
// such; otherwise the system's own text is given.
QString fileFailureReason(const QString &fileName, const QString &systemText);

// One line of the report: the file and why it was not written.
QString fileFailureLine(const QString &fileName, const QString &reason);

// Shows, in one critical message box, every output of one request that failed
// (one line each); nothing is shown when nothing failed.
void reportOutputFailures(QWidget *parent, const QStringList &failures);

// The box's title and its leading sentence.
QString outputFailureTitle();
QString outputFailureLead();
