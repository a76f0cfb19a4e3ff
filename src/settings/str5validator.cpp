#include "settings/str5validator.h"

#include "settings/forbiddencharacters.h"

STR5Validator::STR5Validator(QObject *parent)
    : QValidator(parent)
{
}

STR5Validator::~STR5Validator() = default;

QValidator::State STR5Validator::validate(QString &input, int &) const
{
    static const QRegularExpression forbidden(QStringLiteral("[А-Яа-я]"));
    return forbiddenCharactersState(input, forbidden);
}
