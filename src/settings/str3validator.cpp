#include "settings/str3validator.h"

#include "settings/forbiddencharacters.h"

STR3Validator::STR3Validator(QObject *parent)
    : QValidator(parent)
{
}

STR3Validator::~STR3Validator() = default;

QValidator::State STR3Validator::validate(QString &input, int &) const
{
    static const QRegularExpression forbidden(QStringLiteral("[^ +0-9]"));
    return forbiddenCharactersState(input, forbidden);
}
