/*
 * Checks a complete settings document against the limits it declares for itself and reports the
 * first breach. Parameters are walked in table order and each is sent to the number or the text
 * rule by its signal's type.
 */
#include "ctl/settingscheck.h"

#include "documents/settingsdocument.h"
#include "documents/settingsparamtitles.h"

namespace {

QString fieldName(quint8 id)
{
    QString title = settingsParamTitle(id);
    if (title.endsWith(QStringLiteral(", ")))
        title.chop(2);
    return title;
}

QString numberProblem(const SettingsDocument &document, quint8 id)
{
    const QDomElement signal = document.element(id);
    const QString value = document.value(id);
    const SettingsNumberLimits limits = settingsNumberLimits(signal);
    // In single precision, as the limits themselves are read.
    bool ok = false;
    // Mixing precisions would refuse a value equal to its limit: 0.1 in double is slightly less
    // than 0.1 in single precision, so it would fall below a minimum of 0.1.
    const float number = value.trimmed().toFloat(&ok);
    if (!ok)
        return QStringLiteral("Параметр «%1»: значение «%2» не число.").arg(fieldName(id), value);
    // Both limits are themselves allowed values.
    if (number < limits.bottom || number > limits.top)
        return QStringLiteral("Параметр «%1»: значение %2 вне пределов. Минимум: %3, максимум: %4.")
            .arg(fieldName(id), value, signal.attribute(QStringLiteral("min")), signal.attribute(QStringLiteral("max")));
    return QString();
}

QString textProblem(const SettingsDocument &document, quint8 id)
{
    const int longest = settingsLenMax(document.element(id));
    const QString value = document.value(id);
    // A declared length of zero or less means that no limit applies.
    if (longest > 0 && value.size() > longest)
        return QStringLiteral("Параметр «%1»: текст длиннее %2 знаков.").arg(fieldName(id)).arg(longest);
    return QString();
}

} // namespace

namespace SettingsCheck {

QString firstProblem(const SettingsDocument &document)
{
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        // Parameters set by buttons have no line edit and are not examined here;
        // SettingsAssignment::check() holds those to their choices when they are assigned.
        if (!entry.lineEdit)
            continue;
        QString problem;
        switch (settingsFieldType(document.element(entry.id))) {
        case SettingsFieldType::Number: problem = numberProblem(document, entry.id); break;
        case SettingsFieldType::Text: problem = textProblem(document, entry.id); break;
        case SettingsFieldType::Unusable: break;
        }
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

} // namespace SettingsCheck
