#pragma once

#include <QByteArray>
#include <QString>

// An independent client of the controller's protocol on a real pseudo-terminal or serial
// device, written with plain POSIX calls: it sends raw bytes and collects whatever
// comes back, so tests can judge the answer frames byte by byte.
class ControllerLine
{
public:
    ControllerLine() = default;
    ~ControllerLine();
    ControllerLine(const ControllerLine &) = delete;
    ControllerLine &operator=(const ControllerLine &) = delete;

    // Opens the port in raw mode.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Writes the bytes (all of them).
    bool write(const QByteArray &bytes);
    // Reads what arrives until a complete answer frame is in (12-byte header, then for a
    // data answer its data block and CRC, for an error answer its CRC), then waits
    // graceMs more for anything extra. Returns everything read, possibly incomplete.
    // The wait ends as soon as the answer is in: its limit only has to outlast a
    // simulator that a loaded machine schedules late.
    QByteArray readAnswer(int timeoutMs = 15000, int graceMs = 30);
    // Reads whatever arrives within the time.
    QByteArray readFor(int ms);
    // Writes a request frame and reads its answer.
    QByteArray exchange(const QByteArray &request, int timeoutMs = 15000, int graceMs = 30);

    // Answer frame pieces (the frame must hold at least 12 bytes).
    static quint8 answerCommand(const QByteArray &frame);
    static quint8 answerResult(const QByteArray &frame);
    static quint32 answerLength(const QByteArray &frame);
    // The document carried by a data answer: the data block without its last byte.
    static QByteArray answerPayload(const QByteArray &frame);
    // True when the frame is exactly header + data block + CRC and the CRC matches.
    static bool answerComplete(const QByteArray &frame);

private:
    int m_fd = -1;
};
