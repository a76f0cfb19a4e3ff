#pragma once

#include "ctl/exitcode.h"

#include <QByteArray>
#include <QString>

// The end of one job on the controller: how it ended, the operator's text for a
// failure, and the document the controller sent when there is one.
struct JobResult
{
    ExitCode exitCode = ExitDone;
    QString errorText;
    QByteArray document;

    bool ok() const { return exitCode == ExitDone; }

    static JobResult done(const QByteArray &document = QByteArray())
    {
        JobResult result;
        result.document = document;
        return result;
    }
    static JobResult failed(ExitCode code, const QString &text)
    {
        JobResult result;
        result.exitCode = code;
        result.errorText = text;
        return result;
    }
};
