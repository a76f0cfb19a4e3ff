#pragma once

#include <QValidator>

// The range rule of a numeric controller setting. While the operator types, the upper
// limit holds at once and the lower one only when it is negative (so 4 can be typed on
// the way to 43.2); when the field is left, checkFinal applies both limits and the
// resolution the controller asks for, completing missing decimals with zeros.
class MinMaxValidator : public QValidator
{
    Q_OBJECT

public:
    // The resolution exponent the controller sends when it names none.
    static constexpr int noExponent = -999;

    // What checkFinal found.
    enum FinalResult { FinalInvalid = 0, FinalValid = 1, FinalCompleted = 2 };

    MinMaxValidator(QObject *parent, float top, float bottom, int exponent);
    ~MinMaxValidator() override;

    State validate(QString &input, int &pos) const override;

    // 0 invalid, 1 valid as it stands, 2 valid once completed: text was changed.
    int checkFinal(QString &text) const;

    float typingLowBound() const { return lowBound; }

private:
    float top;
    float lowBound;
    float bottom;
    qint32 exponent;
};
