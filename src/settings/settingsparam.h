#pragma once

#include <QDomElement>
#include <QString>
#include <QtGlobal>

class QLabel;
class QValidator;
class QWidget;
class QQLineEdit;

// One controller parameter of the settings form: its row of widgets and the "signal"
// element of the controller's document it is bound to.
struct SettingsParam
{
    quint8 id = 0;
    QLabel *nameLabel = nullptr;
    QWidget *editor = nullptr;
    QLabel *limitsLabel = nullptr;
    QDomElement element;
    QString key;
    QValidator *validator = nullptr;
};

// A parameter edited as text, with its field.
struct LineEditParam
{
    quint8 id = 0;
    SettingsParam *param = nullptr;
    QQLineEdit *field = nullptr;
};
