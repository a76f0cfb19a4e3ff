#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

// How far an archive read has come and how long it still has to go, told to the
// operator in one line: «Чтение архива: 0,4 из 2,1 МБ, осталось ≈ 29 мин». The time
// left follows the pace seen since the first report of the read, so it is that of
// this very line.
class ArchiveReadProgress
{
public:
    // One report of the worker's: bytes of the archive received and the whole.
    void note(qint64 received, qint64 total);
    void end();

    bool running() const { return clock.isValid(); }
    // Milliseconds still to go at the pace seen so far; -1 before a pace is known.
    qint64 msLeft() const;
    QString text() const;

    // The sizes as the line shows them: КБ of 1024 bytes, МБ with one decimal from 1 МБ on.
    static QString sizeText(qint64 received, qint64 total);
    // «≈ 29 мин», «≈ 1 ч 05 мин», «≈ 40 с».
    static QString timeLeftText(qint64 ms);

private:
    QElapsedTimer clock;
    qint64 firstReceived = 0;
    qint64 lastReceived = 0;
    qint64 lastTotal = 0;
    qint64 lastAtMs = 0;
};
