/*
 * Screens typed text against forbidden pattern 5 of SettingsFieldRule; a single match anywhere in
 * the text refuses it, and empty text passes.
 */
#include "settings/str5validator.h"

#include "documents/settingsfieldrule.h"
#include "settings/forbiddencharacters.h"

STR5Validator::STR5Validator(QObject *parent)
    : QValidator(parent)
{
}

STR5Validator::~STR5Validator() = default;

QValidator::State STR5Validator::validate(QString &input, int &) const
{
    const QRegularExpression &forbidden = SettingsFieldRule::forbiddenCharacters(5);
    return forbiddenCharactersState(input, forbidden);
}
