/*
 * Builds the monitor view in two columns and spreads each live state over its widgets. A live
 * state comes as a raw document parsed here or already read, and both ways end in showLiveState;
 * archives go to the tests list, which passes its tests on to the backup panel once shown. The
 * first live state starts a one-second timer that turns the view to old when its data is no longer
 * current, and only showLiveState turns it back. Until setThread is called, test commands do not
 * reach the communication side.
 */
#include "monitor/display.h"

#include "link/controllersthread.h"
#include "monitor/displayalarms.h"
#include "monitor/displaybackup.h"
#include "monitor/displaydatetime.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"
#include "documents/controllernumber.h"
#include "documents/livestatereader.h"
#include "documents/documenterror.h"
#include "documents/dumpfile.h"
#include "archive/displaytests.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const dumpFileName = "data_error_read_param.xml";
// The age line counts whole seconds.
constexpr int kAgeCheckMs = 1000;

} // namespace

Display::Display(QWidget *parent)
    : QWidget(parent)
{
    // A plain widget paints a style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color:black;"));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *left = buildLeftColumn();
    layout->addLayout(left, 0);
    // Keeps the left column at its own height at the top instead of stretching it down the window.
    layout->setAlignment(left, Qt::AlignTop);
    layout->addLayout(buildRightColumn(), 0);
    shema->update();
    connectChildren();
    steadyClock.start();
    // Left stopped here: before the first live state there is no age to check.
    ageTimer = new QTimer(this);
    ageTimer->setInterval(kAgeCheckMs);
    connect(ageTimer, &QTimer::timeout, this, &Display::checkDataAge);
}

QVBoxLayout *Display::buildLeftColumn()
{
    auto *column = new QVBoxLayout();
    column->setSpacing(1);
    dateTime = new DisplayDateTime(this);
    // The date widget is built first because its logo width sets the width of the two widgets
    // below it.
    const int width = dateTime->logoWidth();
    alarms = new DisplayAlarms(width, this);
    tests = new DisplayTests(width, this);
    column->addWidget(dateTime, 1);
    column->addWidget(alarms, 2);
    column->addWidget(tests, 3);
    return column;
}

QVBoxLayout *Display::buildRightColumn()
{
    auto *column = new QVBoxLayout();
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    shema = new DisplayShema(this);
    backup = new DisplayBackup(this);
    plot = new DisplayPlot(this);
    column->addWidget(shema, 3);
    column->addWidget(backup, 0);
    column->addWidget(plot, 2);
    return column;
}

void Display::connectChildren()
{
    connect(shema, &DisplayShema::sigSendStartTest, this, &Display::sigSendStartTest);
    connect(shema, &DisplayShema::sigSendStartTestAfter, this, &Display::sigSendStartTestAfter);
    connect(shema, &DisplayShema::sigSendStopTest, this, &Display::sigSendStopTest);
    connect(tests, &DisplayTests::sigReadDataError, this, &Display::sigReadDataError);
    connect(tests, &DisplayTests::sigTestsShown, this, [this] { backup->setTests(tests->testList()); });
}

// Call it once: connections add up, so a second call with the same thread would pass on each test
// command twice. The same signals are also re-emitted by this widget for its own listeners.
void Display::setThread(ControllersThread *controllersThread)
{
    thread = controllersThread;
    connect(shema, &DisplayShema::sigSendStartTest, thread, &ControllersThread::slotTestStart);
    connect(shema, &DisplayShema::sigSendStopTest, thread, &ControllersThread::slotTestStop);
    connect(shema, &DisplayShema::sigSendStartTestAfter, thread, &ControllersThread::slotTestAfterCharge);
    connect(thread, &ControllersThread::sigStopCircleTalk, this, &Display::slotPollingStopped);
    connect(thread, &ControllersThread::sigArchiveProgress, this, &Display::slotArchiveReading);
    connect(thread, &ControllersThread::sigArchiveReadEnded, this, &Display::slotArchiveReadEnded);
}

void Display::slotControlTests(QByteArray document)
{
    tests->slotNewTests(document);
}

void Display::slotControlDisplay(QByteArray document)
{
    const LiveState state = readLiveState(document);
    if (!state.ok) {
        reportParseError(state, document);
        return;
    }
    showLiveState(state);
}

void Display::slotLiveState(const LiveState &state)
{
    showLiveState(state);
}

void Display::slotLiveStateRefused(const LiveState &state, const QByteArray &document)
{
    reportParseError(state, document);
}

void Display::slotArchive(const TestArchive &archive, bool unchanged)
{
    tests->slotArchive(archive, unchanged);
}

void Display::slotArchiveRefused(const TestArchive &archive, const QByteArray &document, bool unchanged)
{
    tests->slotArchiveRefused(archive, document, unchanged);
}

void Display::showLiveState(const LiveState &state)
{
    const qint64 now = steadyClock.elapsed();
    age.noteLiveState(now, state.dateTime);
    if (!ageTimer->isActive())
        ageTimer->start();
    // A replayed state (the controller's clock standing) is no news: what is shown stays old.
    const bool frozen = age.isClockFrozen(now);
    // Told on every state, not just a frozen one, so the mark clears as soon as the controller's
    // clock moves again.
    alarms->setClockFrozen(frozen);
    if (frozen) {
        checkDataAge();
        return;
    }
    // Must run before lastDateTime is replaced. Two states both stamped 12:00:05 keep the first
    // one's receipt time; a state without a valid time cannot be compared this way, so it counts
    // as newly received.
    if (state.dateTime != lastDateTime || !state.dateTime.isValid())
        receivedAt = QDateTime::currentDateTime();
    showOldData(false);
    lastDateTime = state.dateTime;
    dateTime->newDateTime(lastDateTime);
    // Single precision as the controller measures; what is no finite float plots as 0.
    plot->slotNewData(static_cast<double>(controllerNumberF(state.values.current)),
                      static_cast<double>(controllerNumberF(state.values.voltage)), lastDateTime);
    shema->setValues(state.values);
    backup->setLiveState(state);
    const AlarmFlags &f = state.alarms;
    // The flags go by position, so their order here must match the parameters of newAlarms.
    alarms->newAlarms(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
}

// Checks at once, so a view that is no longer current changes now and not at the next tick, up to
// 1000 ms later.
void Display::slotPollingStopped()
{
    age.notePollingStopped();
    checkDataAge();
}

// Comes again with each progress report; the byte counts are dropped, as only the fact of reading
// is shown.
void Display::slotArchiveReading()
{
    alarms->setReadingArchive(true);
}

void Display::slotArchiveReadEnded()
{
    alarms->setReadingArchive(false);
}

// Only ever turns the view to old. It goes on running while the data is old, to keep the shown age
// counting.
void Display::checkDataAge()
{
    if (!age.hasState())
        return;
    const qint64 now = steadyClock.elapsed();
    if (age.isCurrent(now))
        return;
    showOldData(true);
    // Whole seconds, rounded down: an age of 12700 ms shows as 12.
    dateTime->showDataAge(receivedAt, age.ageMs(now) / 1000);
}

void Display::showOldData(bool old)
{
    // Acts on a change only; otherwise the check made each second would report a new break to the
    // plot every time.
    if (old == showingOld)
        return;
    showingOld = old;
    alarms->setLinkLost(old);
    shema->setStale(old);
    backup->setStale(old);
    if (old)
        plot->slotBreak();
    else
        dateTime->hideDataAge();
}

// A refused state is neither shown nor noted as news, so the last good one stays on screen and
// keeps ageing. The document is dumped to a file, and what writeDumpFile returns completes the
// message.
void Display::reportParseError(const LiveState &state, const QByteArray &document)
{
    const QString fileName = QString::fromLatin1(dumpFileName);
    QString text = parseErrorText(QStringLiteral("Ошибка разбора структуры полученных данных."), state.error);
    text += writeDumpFile(document, fileName, receivedDumpSentence(fileName));
    emit sigReadDataError(errorTitle, text);
}
