#pragma once

#include <QDate>

#include <optional>

// What the float-charge days say about one block.
struct BlockDrift
{
    enum class State {
        TooFewDays,   // fewer days of float with this block's readings than the rule needs
        NoThreshold,  // the controller's block threshold is not known: nothing to judge against
        Steady,
        Beyond,       // beyond the threshold on the last days in a row
        Approaching   // its trend reaches the threshold within the horizon
    };
    enum class Direction { Below, Above };

    int block = 0;  // from 1
    State state = State::TooFewDays;
    Direction direction = Direction::Below;
    // The newest day's mean deviation from the mean of the blocks, mV; none without readings.
    std::optional<double> deviationMv;
    // The least-squares slope of the deviation over the trend window, mV per week.
    std::optional<double> trendMvPerWeek;
    // Beyond: the first day of the run beyond the threshold. Approaching: when the trend
    // line reaches it.
    QDate since;
    QDate expected;

    bool flagged() const { return state == State::Beyond || state == State::Approaching; }
};
