#pragma once

#include "agent/nut/nutlineparser.h"
#include "agent/nut/nutsession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

class QSslSocket;

// One client of the NUT server on the agent's event loop. Its memory is bounded
// whatever it does: the socket reads at most a few kilobytes ahead, a line is cut at
// its bound, and no request is answered while the answers already due wait to be read
// beyond a bound, so that a client that only writes is slowed by its own socket.
// One whose answers do not move for long is dropped.
class NutConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket over; tls is empty when the server offers no STARTTLS.
    NutConnection(QSslSocket *socket, NutPlants *plants, const NutUsers *users, const QSslConfiguration &tls,
                  NutSession::CommandSender sender, QObject *parent = nullptr);
    ~NutConnection() override;

    // Milliseconds since the client last sent a request (or connected).
    qint64 idleMs() const { return m_lastRequest.elapsed(); }
    QByteArray address() const { return m_address; }
    void close();

    static constexpr int kReadAhead = 4096;
    static constexpr int kMostAnswersWaiting = 64 * 1024;
    static constexpr int kStalledMs = 30000;

signals:
    void sigClosed(NutConnection *connection);
    // A line for the agent's log (a forced shutdown, an instant command).
    void sigNote(QString text);

private slots:
    void slotReadyRead();
    void slotBytesWritten();
    void slotEncrypted();
    void slotDisconnected();
    void slotStalled();

private:
    qint64 waitingBytes() const;
    bool answerLines();
    void take(const NutSession::Answer &answer);

    QSslSocket *m_socket;
    QByteArray m_address;
    NutLineParser m_parser;
    NutSession m_session;
    QSslConfiguration m_tls;
    QElapsedTimer m_lastRequest;
    QTimer m_stallTimer;
    // TLS is being set up, or the client said goodbye: its further bytes are not read.
    bool m_reading = true;
    bool m_closed = false;
};
