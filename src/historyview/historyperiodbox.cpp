/*
 * Turns a choice of period into two ends in milliseconds. sinceMs() and untilMs() work these out
 * at each call, so a period such as a week moves along with the clock and a caller has to ask
 * again when it refreshes. The two date fields count only under Between. Changes of the choice or
 * of the fields are announced through sigChanged().
 */
#include "historyview/historyperiodbox.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>

#include <limits>

namespace {

const QString kEditFormat = QStringLiteral("dd.MM.yyyy HH:mm");

QDateTimeEdit *timeEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(kEditFormat);
    edit->setCalendarPopup(true);
    return edit;
}

}  // namespace

HistoryPeriodBox::HistoryPeriodBox(bool withAll, QWidget *parent)
    : QWidget(parent)
    , clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_choice(new QComboBox(this))
    , m_from(timeEdit(QStringLiteral("periodFrom"), this))
    , m_to(timeEdit(QStringLiteral("periodTo"), this))
{
    setObjectName(QStringLiteral("historyPeriodBox"));
    m_choice->setObjectName(QStringLiteral("periodChoice"));
    // The enum value travels as item data, so period() does not depend on an item's position,
    // which shifts when «Всё» is left out.
    m_choice->addItem(QStringLiteral("Сутки"), Day);
    m_choice->addItem(QStringLiteral("Неделя"), Week);
    m_choice->addItem(QStringLiteral("Месяц"), Month);
    m_choice->addItem(QStringLiteral("Год"), Year);
    if (withAll)
        m_choice->addItem(QStringLiteral("Всё"), All);
    m_choice->addItem(QStringLiteral("С … по …"), Between);
    const QDateTime now = QDateTime::currentDateTime();
    m_from->setDateTime(now.addDays(-1));
    m_to->setDateTime(now);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Период:"), this));
    layout->addWidget(m_choice);
    layout->addWidget(new QLabel(QStringLiteral("с"), this));
    layout->addWidget(m_from);
    layout->addWidget(new QLabel(QStringLiteral("по"), this));
    layout->addWidget(m_to);
    // Connected after the list and the fields are filled, so filling them runs no handler; the
    // call of slotChoice() below then sets whether the fields are enabled.
    connect(m_choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &HistoryPeriodBox::slotChoice);
    connect(m_from, &QDateTimeEdit::dateTimeChanged, this, &HistoryPeriodBox::sigChanged);
    connect(m_to, &QDateTimeEdit::dateTimeChanged, this, &HistoryPeriodBox::sigChanged);
    slotChoice();
}

void HistoryPeriodBox::slotChoice()
{
    const bool between = period() == Between;
    m_from->setEnabled(between);
    m_to->setEnabled(between);
    emit sigChanged();
}

void HistoryPeriodBox::setPeriod(Period period)
{
    // Choosing the period already shown changes no index and so emits nothing.
    m_choice->setCurrentIndex(m_choice->findData(period));
}

HistoryPeriodBox::Period HistoryPeriodBox::period() const
{
    return Period(m_choice->currentData().toInt());
}

void HistoryPeriodBox::setBetween(qint64 fromMs, qint64 toMs)
{
    // Unblocked, the two fields would signal in turn, first with a new start and an old end. This
    // way the change is announced once, here or through setPeriod() and slotChoice().
    const QSignalBlocker quietFrom(m_from);
    const QSignalBlocker quietTo(m_to);
    m_from->setDateTime(QDateTime::fromMSecsSinceEpoch(fromMs));
    m_to->setDateTime(QDateTime::fromMSecsSinceEpoch(toMs));
    if (period() == Between)
        emit sigChanged();
    else
        setPeriod(Between);
}

qint64 HistoryPeriodBox::sinceMs() const
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock());
    // Counted by the local calendar: a month before 31 March is the last day of February.
    switch (period()) {
    case Day: return now.addDays(-1).toMSecsSinceEpoch();
    case Week: return now.addDays(-7).toMSecsSinceEpoch();
    case Month: return now.addMonths(-1).toMSecsSinceEpoch();
    case Year: return now.addYears(-1).toMSecsSinceEpoch();
    case All: return std::numeric_limits<qint64>::min();
    case Between: break;
    }
    QDateTime from = m_from->dateTime();
    // The field can hold seconds it does not show, so 10:15:42 is taken as 10:15:00.
    from.setTime(QTime(from.time().hour(), from.time().minute()));
    return from.toMSecsSinceEpoch();
}

qint64 HistoryPeriodBox::untilMs() const
{
    // Left open, so entries recorded after this call still fall within the period.
    if (period() != Between)
        return std::numeric_limits<qint64>::max();
    QDateTime to = m_to->dateTime();
    // A field holding 10:20:42 is cut to 10:20:00 here and ends the period at 10:20:59.999, so an
    // entry of 10:20:30 is within it.
    to.setTime(QTime(to.time().hour(), to.time().minute()));
    // The whole last minute belongs to the period.
    return to.toMSecsSinceEpoch() + 59999;
}
