#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

// The list of the controller's archived battery tests, below the alarm list.
class DisplayTests : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayTests(int width, QWidget *parent = nullptr);

signals:
    void sigReadDataError(QString title, QString text);

public slots:
    void slotNewTests(QByteArray document);
};
