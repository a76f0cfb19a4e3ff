#include "ctl/settingsreadback.h"

#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/settingsdocument.h"

#include <algorithm>

namespace {

QString keyOf(quint8 id)
{
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        if (entry.id == id)
            return QString::fromLatin1(entry.key);
    }
    return QString::number(id);
}

}  // namespace

QVector<QString> SettingsReadBack::valuesOf(const SettingsDocument &document)
{
    QVector<QString> values;
    if (!document.isComplete())
        return values;
    for (int id = 0; id < kSettingsParamCount; ++id)
        values.append(document.value(quint8(id)));
    return values;
}

bool SettingsReadBack::sameValue(const SettingsDocument &document, quint8 id, const QString &held, const QString &wanted)
{
    if (held == wanted)
        return true;
    if (settingsFieldType(document.element(id)) != SettingsFieldType::Number)
        return false;
    bool heldNumber = false;
    bool wantedNumber = false;
    const double a = held.trimmed().toDouble(&heldNumber);
    const double b = wanted.trimmed().toDouble(&wantedNumber);
    return heldNumber && wantedNumber && qFuzzyCompare(a + 1.0, b + 1.0);
}

QVector<QPair<quint8, SettingsReadBack::Outcome>> SettingsReadBack::compare(const QVector<QString> &before,
                                                                            const SettingsDocument &wanted,
                                                                            const SettingsDocument *after)
{
    QVector<QPair<quint8, Outcome>> outcomes;
    const bool beforeKnown = before.size() == kSettingsParamCount;
    for (int i = 0; i < kSettingsParamCount; ++i) {
        const auto id = quint8(i);
        if (wanted.element(id).isNull())
            continue;
        const QString value = wanted.value(id);
        // Without the values before, every parameter of the document was meant to be as it says.
        if (beforeKnown && sameValue(wanted, id, before.at(i), value))
            continue;
        Outcome outcome = Outcome::Unknown;
        if (after && after->isComplete()) {
            const QString held = after->value(id);
            if (sameValue(wanted, id, held, value))
                outcome = Outcome::Written;
            else if (beforeKnown && sameValue(wanted, id, held, before.at(i)))
                outcome = Outcome::NotWritten;
        }
        outcomes.append({id, outcome});
    }
    return outcomes;
}

QStringList SettingsReadBack::lines(const QVector<QPair<quint8, Outcome>> &outcomes, const SettingsDocument &wanted,
                                    const SettingsDocument *after)
{
    QStringList lines;
    for (const auto &outcome : outcomes) {
        const QString name = keyOf(outcome.first);
        switch (outcome.second) {
        case Outcome::Written:
            lines << QStringLiteral("%1: записано (%2)").arg(name, wanted.value(outcome.first));
            break;
        case Outcome::NotWritten:
            lines << QStringLiteral("%1: не записано (осталось %2)").arg(name, after->value(outcome.first));
            break;
        case Outcome::Unknown:
            lines << (after && after->isComplete()
                          ? QStringLiteral("%1: неизвестно (теперь %2)").arg(name, after->value(outcome.first))
                          : QStringLiteral("%1: неизвестно").arg(name));
            break;
        }
    }
    return lines;
}

int SettingsReadBack::report(ControllerSession &session, const QVector<QString> &before, const SettingsDocument &wanted,
                             const JobResult &failure)
{
    ConsoleOutput::err(failure.errorText);
    SettingsDocument after;
    const JobResult read = ControllerJobs::fetchSettings(session, &after);
    const SettingsDocument *readBack = read.ok() ? &after : nullptr;
    const QVector<QPair<quint8, Outcome>> outcomes = compare(before, wanted, readBack);
    const QStringList parameters = lines(outcomes, wanted, readBack);
    const bool allWritten = readBack && std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto &o) {
        return o.second == Outcome::Written;
    });
    if (!readBack) {
        ConsoleOutput::err(QStringLiteral("Настройки не удалось прочитать снова: записаны ли они, неизвестно.\n")
                           + parameters.join(QLatin1Char('\n')));
        return failure.exitCode;
    }
    if (allWritten) {
        ConsoleOutput::out(QStringLiteral("Ответ на запись не получен, но настройки прочитаны снова: всё записано.\n")
                           + parameters.join(QLatin1Char('\n')));
        return ExitDone;
    }
    ConsoleOutput::err(QStringLiteral("Настройки прочитаны снова после ошибки записи:\n") + parameters.join(QLatin1Char('\n')));
    return failure.exitCode;
}
