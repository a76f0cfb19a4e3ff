#pragma once

#include <QTime>
#include <qwt_scale_draw.h>

// Time axis whose values are seconds after the base time, labelled as the
// time of day (hh:mm:ss), wrapping round midnight.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit TimeScaleDraw(const QTime &base);
    ~TimeScaleDraw() override;

    QwtText label(double v) const override;

private:
    QTime baseTime;
};
