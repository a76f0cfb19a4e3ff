#pragma once

#include <QValidator>

// Character rule 5 of the controller's text settings. Anything but the Cyrillic letters А to я, which the controller's display cannot show (Ё and ё pass).
class STR5Validator : public QValidator
{
public:
    explicit STR5Validator(QObject *parent);
    ~STR5Validator() override;

    State validate(QString &input, int &pos) const override;
};
