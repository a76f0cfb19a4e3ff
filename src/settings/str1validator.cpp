/*
 * Refuses text as soon as it holds a character that pattern 1 of SettingsFieldRule forbids; empty
 * text passes, so the field can be cleared.
 */
#include "settings/str1validator.h"

#include "documents/settingsfieldrule.h"
#include "settings/forbiddencharacters.h"

STR1Validator::STR1Validator(QObject *parent)
    : QValidator(parent)
{
}

STR1Validator::~STR1Validator() = default;

QValidator::State STR1Validator::validate(QString &input, int &) const
{
    const QRegularExpression &forbidden = SettingsFieldRule::forbiddenCharacters(1);
    return forbiddenCharactersState(input, forbidden);
}
