/*
 * Screens typed text against forbidden pattern 3 of SettingsFieldRule; one matching character
 * makes it invalid, while empty text stays acceptable.
 */
#include "settings/str3validator.h"

#include "documents/settingsfieldrule.h"
#include "settings/forbiddencharacters.h"

STR3Validator::STR3Validator(QObject *parent)
    : QValidator(parent)
{
}

STR3Validator::~STR3Validator() = default;

QValidator::State STR3Validator::validate(QString &input, int &) const
{
    const QRegularExpression &forbidden = SettingsFieldRule::forbiddenCharacters(3);
    return forbiddenCharactersState(input, forbidden);
}
