#pragma once

#include <QValidator>

// Character rule 4 of the controller's text settings. Blanks, Latin letters and ASCII digits only.
class STR4Validator : public QValidator
{
public:
    explicit STR4Validator(QObject *parent);
    ~STR4Validator() override;

    State validate(QString &input, int &pos) const override;
};
