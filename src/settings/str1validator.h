#pragma once

#include <QValidator>

// Character rule 1 of the controller's text settings. Latin letters and ASCII digits only.
class STR1Validator : public QValidator
{
public:
    explicit STR1Validator(QObject *parent);
    ~STR1Validator() override;

    State validate(QString &input, int &pos) const override;
};
