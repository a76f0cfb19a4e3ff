#include "archive/displaytests.h"

// For now the panel only holds its place in the monitor; the archive is not
// read yet.
DisplayTests::DisplayTests(int width, QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(width);
    setMaximumWidth(width);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color:white;"));
}

void DisplayTests::slotNewTests(QByteArray document)
{
    Q_UNUSED(document)
}
