#include "settings/str1validator.h"

#include "settings/forbiddencharacters.h"

STR1Validator::STR1Validator(QObject *parent)
    : QValidator(parent)
{
}

STR1Validator::~STR1Validator() = default;

QValidator::State STR1Validator::validate(QString &input, int &) const
{
    static const QRegularExpression forbidden(QStringLiteral("[^0-9A-Za-z]"));
    return forbiddenCharactersState(input, forbidden);
}
