/*
 * Plots the chosen quantities of one controller over a period and reads them again, with a step to
 * suit, whenever the span shown changes. openChosen opens the file, fills the list of quantities
 * and calls slotRefresh, which sets the period and goes on to slotShowSpan; a span chosen on the
 * plot and a changed tick end there too. slotShowSpan reads steps, mains failures and events,
 * passes them to the plot and words the summary. It leaves behind m_series for the CSV and
 * m_shownLastMinute for the timer that follows new minutes.
 */
#include "historyview/windowhistoryplot.h"

#include "shell/screenfit.h"
#include "plot/outputfailures.h"
#include "plot/plotoutput.h"
#include "documents/localfile.h"
#include "historyview/historycontrollerbox.h"
#include "historyview/historyperiodbox.h"
#include "historyview/historyplot.h"
#include "historyview/plotquantities.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <qwt_plot_zoomer.h>
#include <qwt_text.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Steps that fall on the marks of a clock and a calendar, in seconds.
constexpr std::array<qint64, 13> kSteps{60,    120,   300,   600,   900,    1800,  3600,
                                        7200,  10800, 21600, 43200, 86400, 172800};

// Tried from days down: 172800 gives 2 days, 7200 gives 2 hours, 900 gives 15 minutes. The steps
// are whole minutes, so the last division loses nothing.
QString stepText(qint64 seconds)
{
    if (seconds % 86400 == 0)
        return QStringLiteral("%1 сут").arg(seconds / 86400);
    if (seconds % 3600 == 0)
        return QStringLiteral("%1 ч").arg(seconds / 3600);
    return QStringLiteral("%1 мин").arg(seconds / 60);
}

QString utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// How often the file is looked at for new minutes: a recorder writes one a minute.
const int kFollowMs = 20000;

const QString kHint = QStringLiteral("Выделите участок мышью — крупнее; правая кнопка — назад, Ctrl+правая — "
                                     "весь период; средняя кнопка — сдвиг.");

}  // namespace

WindowHistoryPlot::WindowHistoryPlot(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_follow(new QTimer(this))
    , m_controller(new HistoryControllerBox(this))
    , m_period(new HistoryPeriodBox(false, this))
    , m_quantities(new QListWidget(this))
    , m_plot(new HistoryPlot(this))
    , m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("windowHistoryPlot"));
    setWindowTitle(QStringLiteral("История"));
    resize(sizeWithinScreen(this, QSize(1200, 720)));
    askSaveFileName = [this](const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
    m_quantities->setObjectName(QStringLiteral("quantityList"));
    m_summary->setObjectName(QStringLiteral("plotSummary"));
    m_summary->setWordWrap(true);
    // Set before the signal is connected, so it starts no read.
    m_period->setPeriod(HistoryPeriodBox::Week);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_quantities);
    split->addWidget(m_plot);
    split->setStretchFactor(1, 1);
    split->setSizes({190, 1000});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildTopRow());
    layout->addWidget(split, 1);
    layout->addWidget(m_summary);

    connect(m_period, &HistoryPeriodBox::sigChanged, this, &WindowHistoryPlot::slotRefresh);
    connect(m_controller, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WindowHistoryPlot::openChosen);
    connect(m_quantities, &QListWidget::itemChanged, this, &WindowHistoryPlot::quantityTicked);
    connect(m_plot, &HistoryPlot::sigSpanChosen, this, &WindowHistoryPlot::slotShowSpan);
    // A recorder writes a minute a minute, this program's or another's: the file is looked at.
    m_follow->setInterval(kFollowMs);
    connect(m_follow, &QTimer::timeout, this, &WindowHistoryPlot::slotFollowNewMinutes);
    m_follow->start();
}

void WindowHistoryPlot::slotFollowNewMinutes()
{
    // While the plot is zoomed in nothing is followed, since a refresh would go back to the whole
    // period. Index 0 is the zoomer's base.
    if (!m_db.isOpen() || m_db.lastMinute() <= m_shownLastMinute || m_plot->zoomer()->zoomRectIndex() != 0)
        return;
    const QPair<qint64, qint64> span = periodSpan();
    // The minutes written since the last read must overlap the period. For a period that ended at
    // minute 1000 with minute 1500 already seen, 1501 brings no read; had 990 been the last one
    // seen, 1005 would, since some of the minutes up to 1000 may be new.
    if (m_db.lastMinute() * 60000 >= span.first && m_shownLastMinute * 60000 <= span.second)
        slotRefresh();
}

QWidget *WindowHistoryPlot::buildTopRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Контроллер"), row));
    layout->addWidget(m_controller);
    layout->addSpacing(12);
    layout->addWidget(m_period);
    layout->addStretch(1);
    auto *whole = new QPushButton(QStringLiteral("Весь период"), row);
    whole->setObjectName(QStringLiteral("plotWholePeriod"));
    connect(whole, &QPushButton::clicked, this, [this] { m_plot->zoomer()->zoom(0); });
    layout->addWidget(whole);
    auto *csv = new QPushButton(QStringLiteral("Сохранить CSV..."), row);
    csv->setObjectName(QStringLiteral("plotSaveCsv"));
    connect(csv, &QPushButton::clicked, this, &WindowHistoryPlot::slotSaveCsv);
    layout->addWidget(csv);
    auto *image = new QPushButton(QStringLiteral("Сохранить изображение..."), row);
    image->setObjectName(QStringLiteral("plotSaveImage"));
    connect(image, &QPushButton::clicked, this, &WindowHistoryPlot::slotSaveImage);
    layout->addWidget(image);
    return row;
}

// Gives the smallest listed step that covers the span in at most kMostSteps steps; a span of zero
// gets 60. Past the longest listed step it rounds up to whole days: a span needing 2.3 days per
// step gets 3. The result is never zero, which slotShowSpan relies on when it divides by it.
qint64 WindowHistoryPlot::stepFor(qint64 spanSeconds)
{
    for (qint64 step : kSteps)
        if (spanSeconds <= step * kMostSteps)
            return step;
    return 86400 * qint64(std::ceil(double(spanSeconds) / kMostSteps / 86400.0));
}

void WindowHistoryPlot::openHistory(const QString &folder, const QString &serial)
{
    m_controller->fill(folder, serial);
    openChosen();
}

QString WindowHistoryPlot::serial() const
{
    return m_controller->serial();
}

// The order matters: the open file tells fillQuantities how many blocks to offer, and the ticks it
// sets decide what slotRefresh reads. If opening fails, the rest still runs and the summary gives
// the reason.
void WindowHistoryPlot::openChosen()
{
    m_db.close();
    const QString path = m_controller->databasePath();
    if (!path.isEmpty())
        m_db.open(path, false);
    m_plot->setTitle(serial().isEmpty() ? QString() : QStringLiteral("История контроллера № %1").arg(serial()));
    fillQuantities();
    slotRefresh();
}

void WindowHistoryPlot::fillQuantities()
{
    // The ticks are taken by name before the list is cleared, so they carry over to another
    // controller as far as it offers the same quantities. With none ticked, battery voltage is.
    QStringList chosen = chosenQuantities();
    if (chosen.isEmpty())
        chosen << QStringLiteral("battery_voltage");
    // Setting a check state signals itemChanged; the flag makes quantityTicked return at once, so
    // filling the list does not start a read per line.
    m_filling = true;
    m_quantities->clear();
    const QVector<HistoryQuantity> offered = PlotQuantities::offered(m_db.isOpen() ? m_db.blockCount() : 0);
    for (const HistoryQuantity &q : offered) {
        auto *item = new QListWidgetItem(PlotQuantities::title(q), m_quantities);
        item->setData(Qt::UserRole, q.name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.contains(q.name()) ? Qt::Checked : Qt::Unchecked);
        item->setForeground(PlotQuantities::color(q));
    }
    m_filling = false;
    m_quantities->setMinimumWidth(m_quantities->sizeHintForColumn(0) + 2 * m_quantities->frameWidth()
                                  + m_quantities->verticalScrollBar()->sizeHint().width() + 8);
}

QStringList WindowHistoryPlot::chosenQuantities() const
{
    QStringList names;
    for (int i = 0; i < m_quantities->count(); ++i)
        if (m_quantities->item(i)->checkState() == Qt::Checked)
            names << m_quantities->item(i)->data(Qt::UserRole).toString();
    return names;
}

// Ticks exactly the given names, passing over those not in the list, then reads once for the span
// now shown, so a zoom is kept. quantityTicked is held off meanwhile, so the caller must keep to
// two scales.
void WindowHistoryPlot::chooseQuantities(const QStringList &names)
{
    m_filling = true;
    for (int i = 0; i < m_quantities->count(); ++i) {
        QListWidgetItem *item = m_quantities->item(i);
        item->setCheckState(names.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
    const QPair<qint64, qint64> span = m_plot->shownSpan();
    slotShowSpan(span.first, span.second);
}

// Two scales fit a plot, one on each side: a quantity of a third is refused.
void WindowHistoryPlot::quantityTicked(QListWidgetItem *item)
{
    if (m_filling)
        return;
    // The new tick is already in the list when the signal comes, so three scales here mean that
    // this item brought the third. With battery voltage and current ticked, ticking temperature
    // counts 3 and is taken back; a second block's voltage beside a first adds no scale.
    QVector<int> scales;
    for (const QString &name : chosenQuantities()) {
        const int scale = PlotQuantities::scale(HistoryQuantity::fromName(name));
        if (!scales.contains(scale))
            scales.append(scale);
    }
    if (scales.size() > 2) {
        // Without the blocker, taking the tick back would call this slot again and read the same
        // span for nothing.
        const QSignalBlocker quiet(m_quantities);
        item->setCheckState(Qt::Unchecked);
        m_summary->setText(QStringLiteral("На графике две шкалы, слева и справа: чтобы показать «%1», снимите "
                                          "величины одной из них.").arg(item->text()));
        return;
    }
    const QPair<qint64, qint64> span = m_plot->shownSpan();
    slotShowSpan(span.first, span.second);
}

// An end that lies ahead of the box's clock is cut to now, so the plot has no empty stretch of
// future.
QPair<qint64, qint64> WindowHistoryPlot::periodSpan() const
{
    const qint64 now = m_period->clock();
    return {m_period->sinceMs(), qMin(m_period->untilMs(), now)};
}

void WindowHistoryPlot::slotRefresh()
{
    const QPair<qint64, qint64> span = periodSpan();
    m_plot->setPeriod(span.first, span.second);
    slotShowSpan(span.first, span.second);
}

// The failures the journal tells and those the minutes hold (an imported table has no
// entries), as one set of spans.
QVector<QPair<qint64, qint64>> WindowHistoryPlot::mainsFailures(qint64 fromMs, qint64 toMs) const
{
    QVector<QPair<qint64, qint64>> spans = journalMainsFailures(fromMs, toMs);
    if (!m_db.isOpen())
        return spans;
    const QVector<QPair<qint64, qint64>> runs = m_db.mainsFailedRuns(fromMs / 60000, toMs / 60000);
    noteReadProblem();
    // A run names its first and last failed minute, both included, so its end is the start of the
    // following minute: minutes 100 to 102 become 6 000 000 to 6 180 000 ms. Clipping is needed
    // because the minute holding fromMs may begin before it.
    for (const QPair<qint64, qint64> &run : runs)
        spans.append({qMax(fromMs, run.first * 60000), qMin(toMs, (run.second + 1) * 60000)});
    // Merging compares a span with the last merged one alone, which works only in order of start.
    // Spans 10–20, 15–30 and 30–40 become 10–40: touching ones are joined as well.
    std::sort(spans.begin(), spans.end());
    QVector<QPair<qint64, qint64>> merged;
    for (const QPair<qint64, qint64> &span : qAsConst(spans)) {
        if (!merged.isEmpty() && span.first <= merged.last().second)
            merged.last().second = qMax(merged.last().second, span.second);
        else
            merged.append(span);
    }
    return merged;
}

// A failure runs from its entry to the next return of the mains; one that began
// before the span is found by the last mains entry before it.
QVector<QPair<qint64, qint64>> WindowHistoryPlot::journalMainsFailures(qint64 fromMs, qint64 toMs) const
{
    QVector<QPair<qint64, qint64>> result;
    if (!m_db.isOpen())
        return result;
    EventQuery query;
    query.kinds = QStringList{QStringLiteral("mains_failed"), QStringLiteral("mains_restored")};
    // Stops one millisecond short, leaving an entry at fromMs itself to the second query. Newest
    // first with a limit of 1 yields the state of the mains as the span opens; no earlier entry
    // counts as mains present.
    query.untilMs = fromMs - 1;
    query.newestFirst = true;
    query.limit = 1;
    const QVector<HistoryEvent> before = m_db.events(query);
    noteReadProblem();
    bool failing = !before.isEmpty() && before.first().kind == QLatin1String("mains_failed");
    qint64 start = fromMs;
    // The same query is used again, so bounds, order and limit are all reset; the walk below needs
    // the entries oldest first.
    query.sinceMs = fromMs;
    query.untilMs = toMs;
    query.newestFirst = false;
    query.limit = -1;
    const QVector<HistoryEvent> entries = m_db.events(query);
    noteReadProblem();
    // Only a change of state counts: failed at 100, failed again at 130 and restored at 200 give
    // one span, 100 to 200. A failure carried in from before starts at fromMs, and one still open
    // after the last entry runs to toMs.
    for (const HistoryEvent &e : entries) {
        const bool failed = e.kind == QLatin1String("mains_failed");
        if (failed && !failing)
            start = e.timeUtcMs;
        else if (!failed && failing)
            result.append({start, e.timeUtcMs});
        failing = failed;
    }
    if (failing)
        result.append({start, toMs});
    return result;
}

// Called after the reads so that the first problem of a pass is kept, whatever later reads report;
// slotShowSpan clears it at the start of the next pass.
void WindowHistoryPlot::noteReadProblem() const
{
    if (m_readProblem.isEmpty())
        m_readProblem = m_db.readProblem();
}

void WindowHistoryPlot::slotShowSpan(qint64 fromMs, qint64 toMs)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The span is in milliseconds, the step in seconds. With a step of 900, a span from second 10
    // 000 starts its steps at 9900; the floor rounds down for times before 1970 too.
    const qint64 step = stepFor((toMs - fromMs) / 1000);
    // The steps line up with the clock, so a span read again falls on the same steps.
    const qint64 origin = qint64(std::floor(double(fromMs) / 1000.0 / double(step))) * step;
    m_series.clear();
    m_readProblem.clear();
    // Taken before the steps are read: a minute written during the read is then still newer than
    // this one, and the timer picks it up.
    m_shownLastMinute = m_db.isOpen() ? m_db.lastMinute() : 0;
    noteReadProblem();
    qint64 minutes = 0;
    if (m_db.isOpen()) {
        QVector<HistoryQuantity> quantities;
        for (const QString &name : chosenQuantities())
            quantities.append(HistoryQuantity::fromName(name));
        const QVector<QVector<HistoryStep>> read = m_db.series(quantities, origin, toMs / 1000, step);
        noteReadProblem();
        for (int i = 0; i < quantities.size(); ++i) {
            m_series.append(HistorySeries{quantities.at(i), step, read.at(i)});
            for (const HistoryStep &st : read.at(i))
                minutes += st.minutes;
        }
    }
    QVector<HistoryEvent> events;
    if (m_db.isOpen()) {
        EventQuery query;
        query.sinceMs = fromMs;
        query.untilMs = toMs;
        query.newestFirst = true;
        query.limit = kMostMarks;
        events = m_db.events(query);
        noteReadProblem();
    }
    // mainsFailures reads the file too and may note a problem, so the summary is worded after this
    // call.
    m_plot->showData(m_series, mainsFailures(fromMs, toMs), events, fromMs, toMs);
    QApplication::restoreOverrideCursor();
    if (m_controller->count() == 0)
        m_summary->setText(QStringLiteral("В папке «%1» нет истории ни одного контроллера.")
                               .arg(QDir::toNativeSeparators(m_controller->folder())));
    else if (!m_db.isOpen() && !m_db.openProblem().isEmpty())
        m_summary->setText(m_db.openProblem());
    else if (!m_readProblem.isEmpty())
        m_summary->setText(m_readProblem);
    else if (!m_series.isEmpty() && minutes == 0)
        m_summary->setText(QStringLiteral("За этот период записей нет. ") + kHint);
    else
        m_summary->setText(QStringLiteral("Шаг %1: линия — среднее, полоса — от наименьшего до наибольшего; "
                                          "красным — авария сети. ").arg(stepText(step))
                           + kHint);
}

// Writes the steps last read for the plot, so a zoomed plot gives its own span and step, not the
// whole period. Times are the starts of steps in UTC, and the decimal point is a dot whatever the
// locale; with nothing read, the header stands alone.
QString WindowHistoryPlot::saveCsv(const QString &path) const
{
    QString text = QStringLiteral("quantity;time_utc;min;mean;max;minutes\n");
    for (const HistorySeries &s : m_series)
        for (const HistoryStep &step : s.steps)
            text += QStringList{s.quantity.name(), utc(step.start), QString::number(step.minimum, 'f', 3),
                                QString::number(step.mean, 'f', 3), QString::number(step.maximum, 'f', 3),
                                QString::number(step.minutes)}
                        .join(QLatin1Char(';'))
                    + QLatin1Char('\n');
    const QString reason = LocalFile::write(path, text.toUtf8());
    return reason.isEmpty() ? QString() : fileFailureReason(path, reason);
}

QString WindowHistoryPlot::saveImage(const QString &path) const
{
    return writePlotImage(m_plot, path);
}

// Success is silent; a reason is shown together with the path.
void WindowHistoryPlot::report(const QString &path, const QString &reason)
{
    if (!reason.isEmpty())
        reportOutputFailures(this, {fileFailureLine(path, reason)});
}

void WindowHistoryPlot::slotSaveCsv()
{
    const QString path = askSaveFileName(QStringLiteral("Сохранить историю в CSV"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        report(path, saveCsv(path));
}

void WindowHistoryPlot::slotSaveImage()
{
    const QString path = askSaveFileName(QStringLiteral("Сохранить график истории"),
                                         QStringLiteral("Изображения (*.png *.jpg *.bmp)"));
    if (!path.isEmpty())
        report(path, saveImage(path));
}
