/*
 * Accepts NUT clients and ties each connection to the shared plant list, users and TLS settings.
 * start() loads the files first and opens the port last. From then on publishPlant() and
 * withdrawPlant() keep the plant list up to date, and the connections answer from it. An instant
 * command goes the other way, from a session through sendToPlant() to the plant. Connections hold
 * pointers to members of the server, so they must be deleted before those members are.
 */
#include "agent/nut/nutserver.h"

#include "agent/acceptresume.h"
#include "agent/agentlog.h"
#include "agent/nut/nutconnection.h"
#include "documents/localfile.h"
#include "documents/passwordfile.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <sys/socket.h>

namespace {

constexpr qint64 kLargestPemFile = 256 * 1024;

// The PEM text is tried as each kind of key in turn, since QSslKey must be told the algorithm and
// is null when it cannot read the key. No passphrase is supplied, so an encrypted key ends as null
// too.
QSslKey privateKeyOf(const QByteArray &pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        const QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return QSslKey();
}

}  // namespace

NutServer::NutServer(const NutOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_plants(options.lowRuntimeSeconds), m_fixedName(options.name.toUtf8())
{
    connect(&m_server, &QTcpServer::newConnection, this, &NutServer::slotNewConnection);
    AcceptResume::watch(&m_server, QStringLiteral("сервер NUT"));
}

// stop() has to run here, while m_plants still exists. Left to QObject's destructor, the child
// connections would be deleted after the members their sessions use.
NutServer::~NutServer()
{
    stop();
}

// A file that cannot be used ends the start before the port is opened, so no client connects to a
// server without its users or certificate.
bool NutServer::start(QString *error, QStringList *warnings)
{
    if (!m_options.usersFile.isEmpty() && !NutUsers::read(m_options.usersFile, &m_users, warnings, error))
        return false;
    if (!m_options.certFile.isEmpty() && !loadTls(error, warnings))
        return false;
    m_server.setMaxPendingConnections(kMostConnections);
    if (!m_server.listen(QHostAddress(m_options.host), m_options.port)) {
        *error = QStringLiteral("Сервер NUT не слушает %1:%2: %3")
                     .arg(m_options.host).arg(m_options.port).arg(m_server.errorString());
        return false;
    }
    // Qt listens with a queue of 50: a crowd of connections would leave the rest, upsmon
    // among them, waiting in the system's queue before the server can make room.
    ::listen(int(m_server.socketDescriptor()), SOMAXCONN);
    // The port is asked of the socket, since a configured port of 0 lets the system choose one.
    AgentLog::line(QStringLiteral("сервер NUT слушает %1:%2%3")
                       .arg(m_options.host).arg(m_server.serverPort())
                       .arg(m_tls.isNull() ? QString() : QStringLiteral(" (STARTTLS)")));
    return true;
}

bool NutServer::loadTls(QString *error, QStringList *warnings)
{
    QByteArray certificateText;
    QByteArray keyText;
    QString reason;
    if (!LocalFile::read(m_options.certFile, kLargestPemFile, &certificateText, &reason)) {
        *error = QStringLiteral("Сертификат сервера NUT «%1» не прочитан: %2").arg(m_options.certFile, reason);
        return false;
    }
    if (!PasswordFile::readAll(m_options.keyFile, kLargestPemFile, &keyText, warnings, error))
        return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateText, QSsl::Pem);
    const QSslKey key = privateKeyOf(keyText);
    if (chain.isEmpty() || key.isNull()) {
        *error = chain.isEmpty() ? QStringLiteral("В файле «%1» нет сертификата PEM.").arg(m_options.certFile)
                                 : QStringLiteral("В файле «%1» нет закрытого ключа PEM без пароля.").arg(m_options.keyFile);
        return false;
    }
    // m_tls is first filled here, after both files proved readable; as long as it is null the
    // server offers no STARTTLS.
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setLocalCertificateChain(chain);
    m_tls.setPrivateKey(key);
    m_tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate; they identify themselves with USERNAME and
    // PASSWORD.
    m_tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return true;
}

void NutServer::stop()
{
    m_server.close();
    // Emptied before the deletion, so that the list does not hold pointers to deleted connections.
    m_connections.clear();
    // Those closed but not yet deleted too: each undoes its login in the plants' list.
    qDeleteAll(findChildren<NutConnection *>(QString(), Qt::FindDirectChildrenOnly));
}

void NutServer::slotNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        makeRoom();
        // The cast relies on NutTcpServer queueing QSslSocket objects; a plain QTcpSocket here
        // would be undefined behaviour.
        auto *connection = new NutConnection(static_cast<QSslSocket *>(socket), &m_plants, &m_users, m_tls,
                                             [this](const QByteArray &ups, PlantCommand command) {
                                                 return sendToPlant(ups, command);
                                             },
                                             this);
        // Queued, so that the connection has finished the slot that reported its end before the
        // server handles it.
        connect(connection, &NutConnection::sigClosed, this, &NutServer::slotClosed, Qt::QueuedConnection);
        // A note can hold a user or ups name as the client sent it, hence the escaping before it
        // reaches the log.
        connect(connection, &NutConnection::sigNote, this, [](const QString &text) {
            AgentLog::line(QStringLiteral("NUT: ") + AgentLog::escaped(text), LogPriority::Info);
        });
        m_connections.append(connection);
    }
}

// Called before each new connection is added, so the list stays within the bound: with 100
// connected, one goes and the newcomer is again the hundredth. Among equally idle ones the
// earliest in the list goes.
void NutServer::makeRoom()
{
    if (m_connections.size() < kMostConnections)
        return;
    NutConnection *idlest = m_connections.first();
    for (NutConnection *connection : qAsConst(m_connections)) {
        if (connection->idleMs() > idlest->idleMs())
            idlest = connection;
    }
    AgentLog::limited(QStringLiteral("nut-connections"),
                      QStringLiteral("сервер NUT: уже %1 соединений, закрыто молчавшее дольше всех (%2)")
                          .arg(kMostConnections).arg(QString::fromLatin1(idlest->address())));
    m_connections.removeOne(idlest);
    // Deleted at once rather than later: its socket is freed and its login undone before the
    // newcomer is set up.
    delete idlest;
}

void NutServer::slotClosed(NutConnection *connection)
{
    // A queued signal can arrive after makeRoom() has deleted its connection. The pointer is
    // therefore just compared with the list, and used only if it was still there.
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

// With a fixed name every plant maps to the same ups, so it suits an agent of a single plant.
QByteArray NutServer::upsNameOf(const QString &plantName) const
{
    return m_fixedName.isEmpty() ? plantName.toUtf8() : m_fixedName;
}

void NutServer::publishPlant(const PlantSnapshot &snapshot)
{
    m_plants.publish(upsNameOf(snapshot.name), snapshot);
}

void NutServer::withdrawPlant(const QString &name, bool agentStopping)
{
    Q_UNUSED(agentStopping)
    m_plants.withdraw(upsNameOf(name));
}

// Commands go by the plant's own name, which differs from the ups name when a fixed one is set, so
// it is taken from the snapshot. False when the plant has been withdrawn or the command was not
// accepted.
bool NutServer::sendToPlant(const QByteArray &upsName, PlantCommand command) const
{
    const NutPlants::Plant *plant = m_plants.find(upsName);
    return plant && sendCommand(plant->snapshot.name, command);
}
