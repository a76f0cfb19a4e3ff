#pragma once

#include <QMetaType>

// Connection type chosen in the connection dialog; only the virtual COM port is served.
enum TypeConnects : quint8 {
    ConnectUsbDirect = 0,
    ConnectNetwork = 1,
    ConnectUsbComVirtual = 2
};

Q_DECLARE_METATYPE(TypeConnects)
