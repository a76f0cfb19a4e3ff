#pragma once

#include <QMetaType>

// Controller model chosen in the connection dialog.
enum TypeControls : quint8 {
    ControlVIRM_A = 0,
    ControlVIRM_V = 1
};

Q_DECLARE_METATYPE(TypeControls)
