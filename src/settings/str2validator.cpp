/*
 * Accepts whatever is typed, empty text included, and leaves the input unchanged.
 */
#include "settings/str2validator.h"

STR2Validator::STR2Validator(QObject *parent)
    : QValidator(parent)
{
}

STR2Validator::~STR2Validator() = default;

QValidator::State STR2Validator::validate(QString &, int &) const
{
    return Acceptable;
}
