#pragma once

#include "agent/nut/nutoptions.h"
#include "agent/nut/nutplants.h"
#include "agent/nut/nuttcpserver.h"
#include "agent/nut/nutusers.h"
#include "agent/plantpublisher.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

class NutConnection;

// The agent's Network UPS Tools server: each plant is a NUT "ups" that upsc, upsmon,
// Telegraf or Home Assistant read as they read upsd, on the agent's own event loop.
// At most kMostConnections clients at once; a newcomer beyond them takes the place of
// the one silent for longest, so that idle or hostile connections cannot lock out upsmon.
class NutServer : public QObject, public PlantPublisher
{
    Q_OBJECT

public:
    explicit NutServer(const NutOptions &options, QObject *parent = nullptr);
    ~NutServer() override;

    // Reads the users file and the certificate, then listens; false with the
    // operator's text in *error. *warnings gets what the log should say of the files.
    bool start(QString *error, QStringList *warnings);
    void stop();
    quint16 port() const { return m_server.serverPort(); }
    // An agent of one controller serves it under this name whatever its serial; empty: the serial.
    void setFixedName(const QString &name) { m_fixedName = name.toUtf8(); }
    int connectionCount() const { return m_connections.size(); }

    void publishPlant(const PlantSnapshot &snapshot) override;
    void withdrawPlant(const QString &name, bool agentStopping) override;

    static constexpr int kMostConnections = 100;

private slots:
    void slotNewConnection();
    void slotClosed(NutConnection *connection);

private:
    bool loadTls(QString *error, QStringList *warnings);
    void makeRoom();
    QByteArray upsNameOf(const QString &plantName) const;
    bool sendToPlant(const QByteArray &upsName, PlantCommand command) const;

    NutOptions m_options;
    NutTcpServer m_server;
    NutPlants m_plants;
    NutUsers m_users;
    QSslConfiguration m_tls;
    QByteArray m_fixedName;
    QList<NutConnection *> m_connections;
};
