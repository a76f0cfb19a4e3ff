/*
 * Turns one NAME=VALUE word into a settings parameter and decides whether its value may be entered
 * in the controller's document. parse() must succeed first, as it sets the parameter id that the
 * checks rely on. check() then sends the value to one of three paths: a fixed list for parameters
 * edited with buttons, a number rule or a text rule, with the limits taken from the document's own
 * element. An empty answer means the value is accepted, and on the way it may have been rewritten
 * into the stored form.
 */
#include "ctl/settingsassignment.h"

#include "documents/settingsdocument.h"
#include "documents/settingsfieldrule.h"
#include "documents/settingsparamtitles.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString fieldName(quint8 id)
{
    QString title = settingsParamTitle(id);
    // Drops a trailing comma and blank, so that a title "Name, " reads as "Name" inside the quotes
    // of a message.
    if (title.endsWith(QStringLiteral(", ")))
        title.chop(2);
    return title;
}

// The values the form's buttons write, for the parameters it edits with buttons.
QStringList choices(quint8 id)
{
    switch (id) {
    case SettingsParamId::UpkbMode: return {QStringLiteral("0"), QStringLiteral("1")};
    case SettingsParamId::BatblockConfig: return {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    case SettingsParamId::UpkbMkp:
        return {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")};
    case SettingsParamId::Mode: return {QStringLiteral("100"), QStringLiteral("200")};
    // An empty list makes checkChoice() refuse whatever value is given, so a new parameter edited
    // with buttons needs its own case here.
    default: return {};
    }
}

} // namespace

bool SettingsAssignment::parse(const QString &word, SettingsAssignment *assignment, QString *error)
{
    // Splits at the first equals sign, so "a=b=c" is the name "a" with the value "b=c". The test
    // below catches both a missing sign (-1) and an empty name (0); an empty value passes here and
    // is left to check().
    const int equals = word.indexOf(QLatin1Char('='));
    if (equals <= 0) {
        *error = QStringLiteral("Ожидается ИМЯ=ЗНАЧЕНИЕ: %1.").arg(word);
        return false;
    }
    QString name = word.left(equals);
    // Two aliases are turned into the table's own keys. The table is indexed by parameter id here,
    // so its entries must stay in id order.
    if (name == QLatin1String("controller.serial"))
        name = QString::fromLatin1(settingsParamEntries().at(SettingsParamId::VirmaSerialNum).key);
    else if (name == QLatin1String("controller.name"))
        name = QString::fromLatin1(settingsParamEntries().at(SettingsParamId::VirmaName).key);
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        if (name == QLatin1String(entry.key)) {
            assignment->m_id = entry.id;
            // Keeps the name as the operator typed it, alias included, so that the printed changes
            // use the same word.
            assignment->m_name = word.left(equals);
            assignment->m_value = word.mid(equals + 1);
            return true;
        }
    }
    *error = QStringLiteral("Неизвестный параметр настроек: %1. Список: zarionctl get --port ПОРТ.").arg(word.left(equals));
    return false;
}

bool SettingsAssignment::isIdentity() const
{
    // Compares ids instead of names, so the aliases controller.serial and controller.name are
    // covered as well.
    return m_id == SettingsParamId::VirmaSerialNum || m_id == SettingsParamId::VirmaName;
}

QString SettingsAssignment::checkChoice()
{
    if (m_id == SettingsParamId::BatteryParams) {
        // Only the four values the two check boxes write, the trailing blank restored.
        static const QRegularExpression form(QStringLiteral("^1:[01] 4:[01] ?$"));
        if (!form.match(m_value).hasMatch())
            return QStringLiteral("Параметр «%1»: ожидается «1:x 4:y», x и y 0 или 1.").arg(fieldName(m_id));
        // Reading the flags and writing them back gives one stored form, so "1:1 4:0" typed with
        // or without the final blank ends as the same text.
        const BatteryParams flags = readBatteryParams(m_value);
        m_value = batteryParamsValue(flags.fastCharge, flags.upkb);
        return QString();
    }
    // The comparison is by text, not by number: "1" is accepted where "01" is refused.
    const QStringList allowed = choices(m_id);
    if (!allowed.contains(m_value))
        return QStringLiteral("Параметр «%1»: допустимы значения %2.").arg(fieldName(m_id), allowed.join(QStringLiteral(", ")));
    return QString();
}

// Names the rule the number breaks and gives the values the field takes.
QString SettingsAssignment::numberProblem(const QDomElement &signal)
{
    const SettingsNumberLimits limits = settingsNumberLimits(signal);
    const SettingsFieldRule::Fault fault = SettingsFieldRule::numberFault(m_value, limits.top, limits.bottom, limits.exponent);
    if (fault == SettingsFieldRule::NoFault) {
        // Called once the number has passed, for its effect on m_value and not for a result. This
        // is why the method is not const and why the caller must read the value after the check.
        SettingsFieldRule::finalNumber(m_value, limits.top, limits.bottom, limits.exponent);
        return QString();
    }
    const QString step = SettingsFieldRule::stepText(limits.exponent);
    // The limits are quoted from the element's own attributes, so the operator sees them as the
    // controller's document writes them.
    const QString allowed = QStringLiteral("Допустимо: от %1 до %2%3.")
                                .arg(signal.attribute(QStringLiteral("min")), signal.attribute(QStringLiteral("max")),
                                     step.isEmpty() ? QString() : QStringLiteral(", ") + step);
    QString rule;
    switch (fault) {
    case SettingsFieldRule::FaultCharacters: rule = QStringLiteral("не число"); break;
    case SettingsFieldRule::FaultRange: rule = QStringLiteral("вне пределов"); break;
    // What remains is a number finer than the field takes: with exponent 0 it is called not whole,
    // otherwise not a multiple of the step.
    default: rule = limits.exponent == 0 ? QStringLiteral("не целое") : QStringLiteral("не кратно шагу"); break;
    }
    // All four texts go in with one arg() call, so a value containing something like "%4" is
    // printed as typed.
    return QStringLiteral("Параметр «%1»: значение «%2» %3. %4").arg(fieldName(m_id), m_value, rule, allowed);
}

// Names the rule the text breaks: its length or the characters the field takes.
QString SettingsAssignment::textProblem(const SettingsDocument &document, const QDomElement &signal) const
{
    // The permitted characters and the greatest length both depend on the document read from the
    // controller, so the same text can pass for one controller and fail for another.
    const int code = document.letterCode(signal);
    const int longest = settingsLenMax(signal);
    if (SettingsFieldRule::textFault(m_value, code, longest) == SettingsFieldRule::FaultLength)
        return QStringLiteral("Параметр «%1»: текст «%2» длиннее %3 знаков (в нём %4).")
            .arg(fieldName(m_id), m_value).arg(longest).arg(m_value.size());
    // Accepted text is left exactly as typed, unlike a number, so this method can be const.
    if (SettingsFieldRule::textFault(m_value, code, longest) == SettingsFieldRule::NoFault)
        return QString();
    return QStringLiteral("Параметр «%1»: в тексте «%2» недопустимые знаки. Допустимы %3.")
        .arg(fieldName(m_id), m_value, SettingsFieldRule::charactersText(code));
}

QString SettingsAssignment::check(const SettingsDocument &document)
{
    const SettingsParamEntry &entry = settingsParamEntries().at(m_id);
    // Parameters without a line edit are judged by the values their buttons write, and the
    // document is not consulted for them.
    if (!entry.lineEdit)
        return checkChoice();
    const QDomElement signal = document.element(m_id);
    switch (settingsFieldType(signal)) {
    case SettingsFieldType::Number: return numberProblem(signal);
    case SettingsFieldType::Text: return textProblem(document, signal);
    // Leaves the switch for the refusal below: with no usable type there is no rule to test
    // against, so the value is not let through unchecked.
    case SettingsFieldType::Unusable:
        break;
    }
    return QStringLiteral("Параметр «%1»: контроллер не указал его тип.").arg(fieldName(m_id));
}
