#pragma once

#include <QDateTime>
#include <QVector>
#include <qwt_plot.h>

class QTimer;
class QwtPlotCurve;

// Battery voltage and current against the controller's time of day: up to 119
// samples, one per controller second, of which the latest 60 are shown. Where the
// readings stopped coming for a while, the lines break off instead of bridging it.
class DisplayPlot : public QwtPlot
{
    Q_OBJECT

public:
    static constexpr int keptSamples = 119;
    static constexpr int shownSamples = 60;
    // Longest a reading folded into the newest point waits to be drawn.
    static constexpr int foldedRedrawMs = 1000;

    explicit DisplayPlot(QWidget *parent = nullptr);

    void replot() override;

    const QVector<double> &sampleTimes() const { return times; }
    const QVector<double> &sampleAmps() const { return amps; }
    const QVector<double> &sampleVolts() const { return volts; }
    int firstShownSample() const { return windowStart; }

public slots:
    void slotNewData(double amper, double volt, QDateTime datetime);
    void slotDisconnect();
    // The readings have stopped coming: the next sample begins a new line.
    void slotBreak();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpCanvas();
    void setUpGrid();
    void setUpAxes(double nowSeconds);
    QwtPlotCurve *addCurve(const QString &title, const QPen &pen, int yAxis);
    bool foldIntoNewestPoint(double amper, double volt);
    void appendGap(double x);
    bool outOfView(double x) const;
    void startAfresh(double x, double amper, double volt);
    void appendSample(double x, double amper, double volt);
    void takeWindow();
    void rescaleAxes();
    void setTimeAxis(double lower, double upper, double baseStep);
    double timeStepThatFits() const;

    QwtPlotCurve *curveCurrent = nullptr;
    QVector<double> amps;
    QwtPlotCurve *curveVoltage = nullptr;
    QVector<double> volts;
    QVector<double> times;
    quint16 windowStart = 0;
    QVector<double> ampsWin;
    double ampsMax = 0;
    double ampsMin = 0;
    QVector<double> voltsWin;
    double voltsMax = 0;
    double voltsMin = 0;
    QVector<double> timesWin;
    double timeLower = 0;
    double timeUpper = 0;
    double timeBaseStep = 0;
    QTimer *foldedRedraw = nullptr;
    bool breakPending = false;
};
