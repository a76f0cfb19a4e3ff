/*
 * Parses a threshold range and tests values against it. parse() strips the "@", splits the rest at
 * the colon and has readEnd() turn each part into a number or an infinity, so alerts() needs just
 * two comparisons.
 */
#include "ctl/thresholdrange.h"

#include <cmath>
#include <limits>

bool ThresholdRange::readEnd(const QString &text, double *value, double infinite)
{
    if (text.isEmpty() || text == QLatin1String("~")) {
        *value = infinite;
        return !(text.isEmpty() && infinite < 0);  // only "~" leaves the start open
    }
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

bool ThresholdRange::parse(const QString &text, ThresholdRange *range)
{
    const double infinity = std::numeric_limits<double>::infinity();
    ThresholdRange parsed;
    parsed.m_text = text;
    QString body = text;
    if (body.startsWith(QLatin1Char('@'))) {
        parsed.m_inside = true;
        body.remove(0, 1);
    }
    // Only the first colon splits: "1:2:3" leaves "2:3" as the end, which is no number.
    const int colon = body.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // A lone number is the end; the start is 0.
        if (!readEnd(body, &parsed.m_end, infinity) || body.isEmpty() || body == QLatin1String("~"))
            return false;
    } else if (!readEnd(body.left(colon), &parsed.m_start, -infinity) || !readEnd(body.mid(colon + 1), &parsed.m_end, infinity)
               || body.mid(colon + 1) == QLatin1String("~")) {
        return false;
    }
    // A lone negative number fails here: "-5" would mean 0..-5. Equal ends pass. The caller's
    // range is written only after this check.
    if (parsed.m_start > parsed.m_end)
        return false;
    *range = parsed;
    return true;
}

bool ThresholdRange::alerts(double value) const
{
    const bool within = value >= m_start && value <= m_end;
    return m_inside ? within : !within;
}
