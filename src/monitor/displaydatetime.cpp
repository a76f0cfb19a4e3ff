#include "monitor/displaydatetime.h"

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
    QFont font = textLabel->font();
    font.setPointSize(static_cast<int>(font.pointSize() * 1.7));
    textLabel->setFont(font);
    setFixedSize(logo.width(), logo.height());
    textLabel->setStyleSheet(QStringLiteral("background-color:white;"));
}

void DisplayDateTime::newDateTime(QDateTime dt)
{
    textLabel->setText(caption + dt.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ')
                       + dt.toString(QStringLiteral("hh:mm:ss")));
}
