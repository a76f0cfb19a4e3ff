#pragma once

#include "ctl/jobresult.h"

#include <QString>
#include <QStringList>
#include <QVector>

class ControllerSession;
class SettingsDocument;

// A settings write whose answer was an error or never came may still have gone in: the
// settings are read again and each parameter meant to change is told as written, not
// written or unknown, and the command's exit code follows from that.
class SettingsReadBack
{
public:
    enum class Outcome { Written, NotWritten, Unknown };

    // The values held before the write, by parameter; empty when they were not read.
    static QVector<QString> valuesOf(const SettingsDocument &document);
    // The same value, or in a numeric field the same number written with other decimals.
    static bool sameValue(const SettingsDocument &document, quint8 id, const QString &held, const QString &wanted);

    // Each parameter the write meant to change, as the settings read after it show it;
    // after is null when that read failed too.
    static QVector<QPair<quint8, Outcome>> compare(const QVector<QString> &before, const SettingsDocument &wanted,
                                                   const SettingsDocument *after);

    // Reads the settings again after the failed write and prints what went in; the exit
    // code is 0 when every change is there, the write's own code otherwise.
    static int report(ControllerSession &session, const QVector<QString> &before, const SettingsDocument &wanted,
                      const JobResult &failure);

    // One line a parameter: «floatVoltage: записано (54.7)».
    static QStringList lines(const QVector<QPair<quint8, Outcome>> &outcomes, const SettingsDocument &wanted,
                             const SettingsDocument *after);
};
