#pragma once

#include <QValidator>

// Character rule 2 of the controller's text settings. Any text at all: the controller stores it as the operator typed it.
class STR2Validator : public QValidator
{
public:
    explicit STR2Validator(QObject *parent);
    ~STR2Validator() override;

    State validate(QString &input, int &pos) const override;
};
