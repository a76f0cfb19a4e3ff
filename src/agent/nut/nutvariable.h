#pragma once

#include <QByteArray>

// One variable of a NUT "ups" as its clients read it: the name in NUT's dotted style,
// the value as text, and whether it is a number (GET TYPE says NUMBER) or a text.
struct NutVariable
{
    QByteArray name;
    QByteArray value;
    bool numeric = false;
};
