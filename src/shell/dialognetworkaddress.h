#pragma once

#include "link/networkaddress.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the address of a serial device server and checks it while it is typed:
// «Ок» is usable only for a sound tcp://HOST:PORT, and the reason shows otherwise.
class DialogNetworkAddress : public QDialog
{
    Q_OBJECT

public:
    explicit DialogNetworkAddress(QWidget *parent = nullptr);

    NetworkAddress address() const;

public slots:
    int exec() override;

private slots:
    void slotCheckAddress(const QString &text);

private:
    QLineEdit *addressEdit = nullptr;
    QLabel *problemLabel = nullptr;
    QPushButton *okButton = nullptr;
};
