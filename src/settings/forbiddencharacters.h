#pragma once

#include <QRegularExpression>
#include <QValidator>

// The common rule of the text validators: an empty text is always acceptable, any
// other is refused as soon as it holds one character the pattern forbids.
inline QValidator::State forbiddenCharactersState(const QString &input, const QRegularExpression &forbidden)
{
    if (input.isEmpty())
        return QValidator::Acceptable;
    return input.contains(forbidden) ? QValidator::Invalid : QValidator::Acceptable;
}
