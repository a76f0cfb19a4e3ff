/*
 * Works out what a settings write did by comparing three states: the values held before, the
 * document that was sent and the settings read back afterwards. The values before are taken with
 * valuesOf, compare turns the three states into outcomes, and allWritten and lines sum these up or
 * put them into words.
 */
#include "documents/settingswritecheck.h"

#include "documents/settingsdocument.h"

#include <algorithm>

QVector<QString> SettingsWriteCheck::valuesOf(const SettingsDocument &document)
{
    QVector<QString> values;
    if (!document.isComplete())
        return values;
    // The position in the list is the parameter's id, which compare relies on; an incomplete
    // document gives an empty list, which compare takes as values not known.
    for (int id = 0; id < kSettingsParamCount; ++id)
        values.append(document.value(quint8(id)));
    return values;
}

bool SettingsWriteCheck::sameValue(const SettingsDocument &document, quint8 id, const QString &held, const QString &wanted)
{
    if (held == wanted)
        return true;
    if (settingsFieldType(document.element(id)) != SettingsFieldType::Number)
        return false;
    bool heldNumber = false;
    bool wantedNumber = false;
    const double a = held.trimmed().toDouble(&heldNumber);
    const double b = wanted.trimmed().toDouble(&wantedNumber);
    // qFuzzyCompare is relative and hardly tolerates any difference near zero; adding 1 to both
    // sides avoids that. "54.7" and "54.70" count as the same.
    return heldNumber && wantedNumber && qFuzzyCompare(a + 1.0, b + 1.0);
}

SettingsWriteCheck::Outcomes SettingsWriteCheck::compare(const QVector<QString> &before, const SettingsDocument &wanted,
                                                        const SettingsDocument *after)
{
    QVector<QPair<quint8, Outcome>> outcomes;
    const bool beforeKnown = before.size() == kSettingsParamCount;
    for (int i = 0; i < kSettingsParamCount; ++i) {
        const auto id = quint8(i);
        // A parameter without an element in the sent document gets no outcome.
        if (wanted.element(id).isNull())
            continue;
        const QString value = wanted.value(id);
        // Without the values before, every parameter of the document was meant to be as it says.
        if (beforeKnown && sameValue(wanted, id, before.at(i), value))
            continue;
        // Unknown stays when there is no complete reading, when the value matches neither side, or
        // when it differs from the wanted one and the earlier value is not known. Going from 54.0
        // to 54.7, a reading of 54.70 is Written, 54.0 NotWritten and 53.0 Unknown.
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

bool SettingsWriteCheck::allWritten(const Outcomes &outcomes)
{
    // True for an empty list as well, when nothing was meant to change.
    return std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto &o) { return o.second == Outcome::Written; });
}

QStringList SettingsWriteCheck::lines(const Outcomes &outcomes, const SettingsDocument &wanted, const SettingsDocument *after,
                                      const std::function<QString(quint8)> &nameOf)
{
    QStringList lines;
    for (const auto &outcome : outcomes) {
        const QString name = nameOf(outcome.first);
        switch (outcome.second) {
        case Outcome::Written:
            lines << QStringLiteral("%1: записано (%2)").arg(name, wanted.value(outcome.first));
            break;
        case Outcome::NotWritten:
            // Relies on after being the document given to compare, which yields NotWritten only
            // when it had a complete one.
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
