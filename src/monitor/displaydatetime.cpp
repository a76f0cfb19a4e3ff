#include "monitor/displaydatetime.h"

#include <QFontMetrics>
#include <QHBoxLayout>

DisplayDateTime::DisplayDateTime(QWidget *parent)
    : QLabel(parent)
    , logo(QStringLiteral(":/new/logo/logo_OLM_ZARION-2.png"))
{
    setMinimumSize(logo.size());
    resize(logo.size());
    setPixmap(logo);
    auto *layout = new QHBoxLayout(this);
    textLabel = new QLabel(this);
    layout->addWidget(textLabel, 0, Qt::AlignRight | Qt::AlignTop);
    const QMargins margins = layout->contentsMargins();
    textLabel->setFont(clockFont(textLabel->font(), logo.width() - margins.left() - margins.right()));
    setFixedSize(logo.width(), logo.height());
    textLabel->setStyleSheet(QStringLiteral("background-color:white;"));
}

// The clock is written 1.7 times larger than the desktop's font, as large as
// it reads well over the logo; a desktop with a large font gets it smaller, so
// that the whole date and time stay on the logo.
QFont DisplayDateTime::clockFont(QFont font, int room) const
{
    const QString widest = caption + QStringLiteral("00/00/0000 00:00:00");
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
