#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QWidget;

// One text a widget painted: the text and where its baseline starts, in the
// widget's pixels.
struct PaintedText
{
    QString text;
    QPointF at;
};

// Runs the widget's own paint code into a device that keeps the texts it draws
// instead of pixels, so a test can read what a hand-painted widget says.
QList<PaintedText> paintedTexts(QWidget &widget);
