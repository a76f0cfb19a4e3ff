#pragma once

#include "ctl/jobresult.h"
#include "documents/settingswritecheck.h"

#include <QString>
#include <QVector>

class ControllerSession;
class SettingsDocument;

// A settings write whose answer was an error or never came may still have gone in: the
// settings are read again and each parameter meant to change is told as written, not
// written or unknown, and the command's exit code follows from that.
class SettingsReadBack
{
public:
    // Reads the settings again after the failed write and prints what went in; the exit
    // code is 0 when every change is there, the write's own code otherwise.
    static int report(ControllerSession &session, const QVector<QString> &before, const SettingsDocument &wanted,
                      const JobResult &failure);
};
