/*
 * Serves one NUT client on a socket: bytes go through the line parser, each complete line goes to
 * the session, and the answer is written back. Reading pauses while the unsent answers reach
 * kMostAnswersWaiting and resumes from slotBytesWritten(), so a client that does not read its
 * answers cannot make them pile up. m_reading is also off from STARTTLS until the handshake ends,
 * and for good once the connection is closing. The several ways a connection can end meet in
 * slotDisconnected(), which reports it once.
 */
#include "agent/nut/nutconnection.h"

#include <QHostAddress>
#include <QSslSocket>

#include <utility>

namespace {

NutSession::Peer peerOf(const QSslSocket *socket, bool tlsOffered)
{
    NutSession::Peer peer;
    QHostAddress address = socket->peerAddress();
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    if (mapped)
        address = v4;
    peer.address = address.toString().toLatin1();
    peer.loopback = address.isLoopback();
    peer.tlsOffered = tlsOffered;
    return peer;
}

}  // namespace

NutConnection::NutConnection(QSslSocket *socket, NutPlants *plants, const NutUsers *users,
                             const QSslConfiguration &tls, NutSession::CommandSender sender, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_address(peerOf(socket, !tls.isNull()).address),
      m_session(plants, users, peerOf(socket, !tls.isNull()), std::move(sender)),
      m_tls(tls)
{
    m_socket->setParent(this);
    // With the buffer bounded, unread requests stay in the kernel and TCP slows the client down.
    m_socket->setReadBufferSize(kReadAhead);
    m_lastRequest.start();
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStalledMs);
    connect(m_socket, &QSslSocket::readyRead, this, &NutConnection::slotReadyRead);
    connect(m_socket, &QSslSocket::bytesWritten, this, &NutConnection::slotBytesWritten);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &NutConnection::slotBytesWritten);
    connect(m_socket, &QSslSocket::encrypted, this, &NutConnection::slotEncrypted);
    connect(m_socket, &QSslSocket::disconnected, this, &NutConnection::slotDisconnected);
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this, [this] { close(); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            slotDisconnected();
    });
    connect(&m_stallTimer, &QTimer::timeout, this, &NutConnection::slotStalled);
    // Bytes may have come with the connection itself.
    QTimer::singleShot(0, this, &NutConnection::slotReadyRead);
}

// As a child, the socket would otherwise be deleted only after the members its signals use;
// disconnecting first also keeps abort() from emitting sigClosed during destruction.
NutConnection::~NutConnection()
{
    // The socket goes before the session it reports to.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
}

void NutConnection::close()
{
    if (m_closed)
        return;
    m_reading = false;
    m_socket->abort();
    // abort() may already have led here through the disconnected signal; m_closed makes the second
    // call harmless.
    slotDisconnected();
}

qint64 NutConnection::waitingBytes() const
{
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void NutConnection::slotReadyRead()
{
    // Lines already held are answered before more is read, so the parser is fed only when it has
    // run out of complete lines.
    while (m_reading && waitingBytes() < kMostAnswersWaiting) {
        if (!answerLines())
            return;
        const QByteArray bytes = m_socket->read(kReadAhead);
        if (bytes.isEmpty())
            return;
        m_parser.feed(bytes);
    }
    // Answers wait unread: the client's further requests wait with them.
    if (m_reading && !m_stallTimer.isActive())
        m_stallTimer.start();
}

// Answers the complete lines held while the answers waiting stay under their bound;
// false when the connection stops reading or the bound is reached.
bool NutConnection::answerLines()
{
    QList<QByteArray> words;
    while (m_reading && waitingBytes() < kMostAnswersWaiting) {
        const NutLineParser::Result result = m_parser.next(&words);
        if (result == NutLineParser::Result::NeedMore)
            return true;
        // Empty and malformed lines count as requests here too, but an unfinished line does not.
        m_lastRequest.restart();
        if (result == NutLineParser::Result::Words)
            take(m_session.answer(words));
        else if (result == NutLineParser::Result::Empty)
            continue;
        else
            m_socket->write(NutSession::error(result == NutLineParser::Result::TooLong ? "TOO-LONG" : "INVALID-ARGUMENT"));
    }
    if (m_reading && !m_stallTimer.isActive())
        m_stallTimer.start();
    return false;
}

void NutConnection::take(const NutSession::Answer &answer)
{
    m_socket->write(answer.text);
    if (!answer.note.isEmpty())
        emit sigNote(answer.note);
    if (answer.then == NutSession::Answer::Then::Close) {
        m_reading = false;
        // Unlike abort(), this still sends the answer just written.
        m_socket->disconnectFromHost();
    } else if (answer.then == NutSession::Answer::Then::StartTls) {
        // Bytes sent in the clear after STARTTLS are never taken for requests inside TLS.
        m_reading = false;
        m_parser = NutLineParser();
        m_socket->setSslConfiguration(m_tls);
        m_socket->startServerEncryption();
    }
}

void NutConnection::slotBytesWritten()
{
    m_stallTimer.stop();
    // The parser may hold complete lines for which no new readyRead will come.
    if (waitingBytes() < kMostAnswersWaiting && m_reading)
        slotReadyRead();
}

void NutConnection::slotEncrypted()
{
    // Set before reading resumes, so the first request inside TLS is already judged as encrypted.
    m_session.setTlsActive();
    m_reading = true;
    slotReadyRead();
}

void NutConnection::slotStalled()
{
    if (waitingBytes() > 0)
        close();
}

void NutConnection::slotDisconnected()
{
    if (m_closed)
        return;
    m_closed = true;
    m_reading = false;
    emit sigClosed(this);
}
