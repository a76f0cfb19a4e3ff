/*
 * Screens typed text against forbidden pattern 4 of SettingsFieldRule; the answer is Invalid or
 * Acceptable, with no intermediate state, and empty text is acceptable.
 */
#include "settings/str4validator.h"

#include "documents/settingsfieldrule.h"
#include "settings/forbiddencharacters.h"

STR4Validator::STR4Validator(QObject *parent)
    : QValidator(parent)
{
}

STR4Validator::~STR4Validator() = default;

QValidator::State STR4Validator::validate(QString &input, int &) const
{
    const QRegularExpression &forbidden = SettingsFieldRule::forbiddenCharacters(4);
    return forbiddenCharactersState(input, forbidden);
}
