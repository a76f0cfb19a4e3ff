#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class SettingsDocument;

// What a settings write whose answer was an error or never came did to the controller,
// judged from the settings read again after it: each parameter meant to change is
// written, not written or unknown. The same for zarionctl and the settings dialog.
class SettingsWriteCheck
{
public:
    enum class Outcome { Written, NotWritten, Unknown };
    using Outcomes = QVector<QPair<quint8, Outcome>>;

    // The values held before the write, by parameter; empty when they were not read.
    static QVector<QString> valuesOf(const SettingsDocument &document);
    // The same value, or in a numeric field the same number written with other decimals.
    static bool sameValue(const SettingsDocument &document, quint8 id, const QString &held, const QString &wanted);
    // Each parameter the write meant to change; after is null when the read failed too.
    static Outcomes compare(const QVector<QString> &before, const SettingsDocument &wanted, const SettingsDocument *after);
    static bool allWritten(const Outcomes &outcomes);
    // One line a parameter, named by nameOf: «floatVoltage: записано (54.7)».
    static QStringList lines(const Outcomes &outcomes, const SettingsDocument &wanted, const SettingsDocument *after,
                             const std::function<QString(quint8)> &nameOf);
};
