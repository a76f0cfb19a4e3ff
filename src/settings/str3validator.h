#pragma once

#include <QValidator>

// Character rule 3 of the controller's text settings. Blanks, plus signs and ASCII digits only: telephone numbers.
class STR3Validator : public QValidator
{
public:
    explicit STR3Validator(QObject *parent);
    ~STR3Validator() override;

    State validate(QString &input, int &pos) const override;
};
