#pragma once

#include "history/historydatabase.h"
#include "historyview/historyseries.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <QTimer>
#include <QWidget>

#include <functional>

class HistoryControllerBox;
class HistoryPeriodBox;
class HistoryPlot;
class QLabel;
class QListWidget;
class QListWidgetItem;

// The window «История»: the chosen quantities of one controller's minute records over
// a period, reduced by the store to at most about two thousand steps, with the mains
// failures and the journal's entries; zoomed and panned, each span read at its own
// resolution; saved as CSV or as a picture. It reads the history file by itself.
class WindowHistoryPlot : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMostSteps = 2000;
    // Marks along the time axis: the newest of the span, at most this many.
    static constexpr int kMostMarks = 3000;

    explicit WindowHistoryPlot(QWidget *parent = nullptr);

    void openHistory(const QString &folder, const QString &serial);
    QString serial() const;
    // Ticks the quantities by their names (battery_voltage, block_3_voltage...) and
    // unticks the others.
    void chooseQuantities(const QStringList &names);
    QStringList chosenQuantities() const;

    // The step, a readable one, for a span of time: at most kMostSteps of them.
    static qint64 stepFor(qint64 spanSeconds);

    // The exports without their dialogs; empty on success, else why not.
    QString saveCsv(const QString &path) const;
    QString saveImage(const QString &path) const;

    HistoryPlot *plot() const { return m_plot; }
    HistoryPeriodBox *periodBox() const { return m_period; }
    HistoryControllerBox *controllerBox() const { return m_controller; }
    QListWidget *quantityList() const { return m_quantities; }
    QLabel *summary() const { return m_summary; }
    const QVector<HistorySeries> &shownSeries() const { return m_series; }

    // Asks for the file to save (caption, filter); tests give their own answer.
    std::function<QString(const QString &caption, const QString &filter)> askSaveFileName;

public slots:
    // Reads the whole period again and shows it unzoomed.
    void slotRefresh();
    // Reads one span of the period (ms since 1970) at its own resolution.
    void slotShowSpan(qint64 fromMs, qint64 toMs);
    void slotSaveCsv();
    void slotSaveImage();
    // Shows the minutes written since the plot was read, when the whole period of a
    // period that reaches now is shown; the window's own timer calls it.
    void slotFollowNewMinutes();

private:
    QWidget *buildTopRow();
    void openChosen();
    void fillQuantities();
    void quantityTicked(QListWidgetItem *item);
    QPair<qint64, qint64> periodSpan() const;
    QVector<QPair<qint64, qint64>> mainsFailures(qint64 fromMs, qint64 toMs) const;
    QVector<QPair<qint64, qint64>> journalMainsFailures(qint64 fromMs, qint64 toMs) const;
    void noteReadProblem() const;
    void report(const QString &path, const QString &reason);

    HistoryDatabase m_db;
    // The newest minute the file held when the plot was last read.
    qint64 m_shownLastMinute = 0;
    // The first read of the span shown that could not read the file; empty when all read.
    mutable QString m_readProblem;
    QTimer *m_follow;
    HistoryControllerBox *m_controller;
    HistoryPeriodBox *m_period;
    QListWidget *m_quantities;
    HistoryPlot *m_plot;
    QLabel *m_summary;
    QVector<HistorySeries> m_series;
    bool m_filling = false;
};
