/*
 * Shows the logo as the label's own pixmap and lays two text labels over it, the controller's
 * clock and the age line. The constructor fits both fonts to the widest expected text and fixes
 * the size to the logo; after that only the texts and the visibility of the age line change.
 */
#include "monitor/displaydatetime.h"

#include <QFontMetrics>
#include <QVBoxLayout>

namespace {

// Used both for measuring and for display, so the font is fitted to the same wording that is
// shown.
QString ageLine(const QDateTime &receivedAt, qint64 seconds)
{
    return QStringLiteral("Данные получены в %1, нет новых данных %2 с")
        .arg(receivedAt.toString(QStringLiteral("hh:mm:ss")))
        .arg(seconds);
}

} // namespace

DisplayDateTime::DisplayDateTime(QWidget *parent)
    : QLabel(parent)
    , logo(QStringLiteral(":/new/logo/logo_OLM_ZARION-2.png"))
{
    setMinimumSize(logo.size());
    resize(logo.size());
    setPixmap(logo);
    auto *layout = new QVBoxLayout(this);
    textLabel = new QLabel(this);
    ageLabel = new QLabel(this);
    layout->addWidget(textLabel, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(ageLabel, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addStretch(1);
    const QMargins margins = layout->contentsMargins();
    const int room = logo.width() - margins.left() - margins.right();
    textLabel->setFont(clockFont(textLabel->font(), caption + QStringLiteral("00/00/0000 00:00:00"), room));
    // The sample age of 999999 seconds is over eleven days, so ordinary ages need no more digits
    // than were measured.
    ageLabel->setFont(clockFont(ageLabel->font(), ageLine(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 999999), room));
    setFixedSize(logo.width(), logo.height());
    textLabel->setStyleSheet(QStringLiteral("background-color:white;"));
    ageLabel->setStyleSheet(QStringLiteral("background-color:white; color:#b00000;"));
    ageLabel->hide();
}

// The clock is written 1.7 times larger than the desktop's font, as large as
// it reads well over the logo; a desktop with a large font gets it smaller, so
// that the whole date and time stay on the logo.
QFont DisplayDateTime::clockFont(QFont font, const QString &widest, int room) const
{
    // The cast drops the fraction: 9 points become 15.3 and then 15. The loop then takes off a
    // point at a time until the text fits, but stops at 6 even if it is still too wide.
    font.setPointSize(static_cast<int>(font.pointSize() * 1.7));
    while (font.pointSize() > 6 && QFontMetrics(font).horizontalAdvance(widest) > room)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

void DisplayDateTime::newDateTime(QDateTime dt)
{
    textLabel->setText(caption + dt.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
                       + dt.toString(QStringLiteral("hh:mm:ss")));
}

QString DisplayDateTime::clockText() const
{
    return textLabel->text();
}

QString DisplayDateTime::ageText() const
{
    // isHidden tells only whether the label itself was hidden, so the text is also returned while
    // the window is not on screen.
    return ageLabel->isHidden() ? QString() : ageLabel->text();
}

void DisplayDateTime::showDataAge(const QDateTime &receivedAt, qint64 seconds)
{
    ageLabel->setText(ageLine(receivedAt, seconds));
    ageLabel->show();
}

void DisplayDateTime::hideDataAge()
{
    ageLabel->hide();
    ageLabel->clear();
}
