/*
 * Turns twelve alarm flags and three link states into a rich-text banner and a scrollable list.
 * newAlarms stores the flags' outcome as list markup plus one summary flag, while the setters each
 * store one state. Both routes end in showBanner and, where the list is affected, showList, which
 * rebuild the labels from the stored fields alone, so calls may come in any order.
 */
#include "monitor/displayalarms.h"

#include "documents/alarmtexts.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace {

const char *const bannerNone =
    "<br><center><table><tr bgcolor=green><th><h1>&nbsp;&nbsp;Нет аварий&nbsp;&nbsp;</h1></th></tr></table></center><br>";
const char *const bannerSome =
    "<br><center><table><tr bgcolor=red><th><h1>&nbsp;&nbsp;Есть аварии&nbsp;&nbsp;</h1></th></tr></table></center><br>";
const char *const bannerLinkLost =
    "<br><center><table><tr bgcolor=red><th><h1>&nbsp;&nbsp;Нет связи с контроллером&nbsp;&nbsp;</h1></th></tr></table>"
    "</center><br>";
const char *const bannerClockFrozen =
    "<br><center><table><tr bgcolor=red><th><h1>&nbsp;&nbsp;Часы контроллера стоят: данные не обновляются&nbsp;&nbsp;</h1></th></tr>"
    "</table></center><br>";
const char *const bannerReadingArchive =
    "<br><center><table><tr bgcolor=#f0c040><th><h1>&nbsp;&nbsp;Линия занята чтением архива&nbsp;&nbsp;</h1></th></tr>"
    "</table></center><br>";

} // namespace

DisplayAlarms::DisplayAlarms(int width, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(width);
    setStyleSheet(QStringLiteral("background-color:white;"));
    bannerLabel = new QLabel(this);
    listLabel = new QLabel(this);
    listLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop); // the list reads from the top
    auto *scroll = new QScrollArea(this);
    scroll->setMinimumSize(100, 150);
    scroll->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    // Lets the scroll area size the label itself, so the list follows the viewport's width and its
    // changing text without manual resizing.
    scroll->setWidgetResizable(true);
    scroll->setWidget(listLabel);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bannerLabel, 0);
    layout->addWidget(scroll, 0);
}

QString DisplayAlarms::bannerText() const
{
    return bannerLabel->text();
}

QString DisplayAlarms::listText() const
{
    return listLabel->text();
}

void DisplayAlarms::newAlarms(bool controller, bool virma, bool discharge, bool charge,
                              bool fastCharge, bool batOverheat, bool noBattery, bool vbv,
                              bool mains, bool temperature, bool upkbs, bool block)
{
    // The position here is the index passed to alarmText, so this order must match the order of
    // its texts.
    const std::array<bool, 12> flags = {controller, virma,     discharge, charge,
                                        fastCharge, batOverheat, noBattery, vbv,
                                        mains,      temperature, upkbs,     block};
    items.clear();
    anyAlarm = false;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        // The ordered list numbers only the flags that are set: with just virma and mains raised,
        // texts 1 and 8 appear as items 1 and 2.
        if (flags[i])
            items += QStringLiteral("<LI>") + alarmText(i) + QStringLiteral("</LI>");
        anyAlarm = anyAlarm || flags[i];
    }
    // Means that a report has come, even one with no flag set; both calls below depend on it.
    hasAlarms = true;
    showBanner();
    showList();
}

void DisplayAlarms::setLinkLost(bool lost)
{
    if (lost == linkLost)
        return;
    linkLost = lost;
    showBanner();
    showList();
}

void DisplayAlarms::setReadingArchive(bool reading)
{
    if (reading == readingArchive)
        return;
    readingArchive = reading;
    // The list is left alone because its look depends only on linkLost.
    showBanner();
}

void DisplayAlarms::setClockFrozen(bool frozen)
{
    if (frozen == clockFrozen)
        return;
    clockFrozen = frozen;
    showBanner();
}

void DisplayAlarms::showBanner()
{
    // A lost link outranks the alarms, and within it archive reading outranks a frozen clock;
    // without linkLost those two states are stored but not shown.
    if (linkLost)
        bannerLabel->setText(QString::fromUtf8(readingArchive ? bannerReadingArchive
                                               : clockFrozen  ? bannerClockFrozen
                                                              : bannerLinkLost));
    else if (hasAlarms)
        bannerLabel->setText(QString::fromUtf8(anyAlarm ? bannerSome : bannerNone));
}

void DisplayAlarms::showList()
{
    // Until the first report the list stays empty.
    if (!hasAlarms)
        return;
    const QString list = QStringLiteral("<H3><OL>") + items + QStringLiteral("</OL></H3><br>");
    listLabel->setText(linkLost ? QStringLiteral("<font color=gray>") + list + QStringLiteral("</font>") : list);
}
