#pragma once

#include <QElapsedTimer>
#include <QString>

// Shows how a firmware upload goes on standard error: a bar redrawn in place (percent,
// KB/s, time left) when that is a terminal, otherwise a plain line at every tenth of
// the image, so that a log stays readable.
class UploadProgress
{
public:
    explicit UploadProgress(bool terminal);

    void show(qint64 sent, qint64 total);
    // Ends the bar's line before the next message.
    void finish();

    // The bar's text for these figures, without the carriage return.
    static QString barText(qint64 sent, qint64 total, double bytesPerSecond);
    static QString lineText(qint64 sent, qint64 total);

private:
    bool m_terminal;
    bool m_drawn = false;
    int m_lastTenth = -1;
    QElapsedTimer m_clock;
};
