#include "settings/str4validator.h"

#include "settings/forbiddencharacters.h"

STR4Validator::STR4Validator(QObject *parent)
    : QValidator(parent)
{
}

STR4Validator::~STR4Validator() = default;

QValidator::State STR4Validator::validate(QString &input, int &) const
{
    static const QRegularExpression forbidden(QStringLiteral("[^ 0-9A-Za-z]"));
    return forbiddenCharactersState(input, forbidden);
}
