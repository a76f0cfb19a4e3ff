#pragma once

#include "link/statussendcommand.h"

#include <QByteArray>
#include <QMetaType>

// One request to the controller and, after the exchange, its answer.
struct Pack {
    quint8 command = 0;
    QByteArray sendData;
    QByteArray answer;
    StatusSendCommand status = NoPortFound;
    // A read the program makes on its own (the serial number for the history): refused
    // by the controller it fails alone, and the poll cycle goes on.
    bool ownRead = false;

    Pack() = default;
    explicit Pack(quint8 code, const QByteArray &data = QByteArray())
        : command(code), sendData(data) {}
};

Q_DECLARE_METATYPE(Pack)
