#pragma once

#include <QByteArray>

#include <random>

// A stand-in for a firmware image: 1 MiB of bytes with no pattern a table lookup or
// a branch predictor could exploit, the same on every run.
inline QByteArray firmwareImage(int size = 1024 * 1024)
{
    QByteArray image(size, Qt::Uninitialized);
    std::mt19937 generator(20210305u);
    for (char &byte : image)
        byte = static_cast<char>(generator() & 0xFFu);
    return image;
}
