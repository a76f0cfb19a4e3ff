#pragma once

#include <QString>

// A threshold in the monitoring plugins' range syntax: "10" (alert outside 0..10),
// "10:" (below 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside
// 10..20, ends included).
class ThresholdRange
{
public:
    // False when the text is no range (or its start lies above its end).
    static bool parse(const QString &text, ThresholdRange *range);

    bool alerts(double value) const;
    QString text() const { return m_text; }

private:
    static bool readEnd(const QString &text, double *value, double infinite);

    double m_start = 0;
    double m_end = 0;
    bool m_inside = false;
    QString m_text;
};
