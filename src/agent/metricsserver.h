#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <mutex>

struct MHD_Daemon;

// Serves the newest metrics page at /metrics over HTTP through libmicrohttpd, in the
// library's own thread; the agent hands it each new page whole.
class MetricsServer
{
public:
    MetricsServer() = default;
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on this address and port (0: any free one); false with the reason in *error.
    bool start(const QString &host, quint16 port, QString *error);
    void stop();
    // The port actually listened on.
    quint16 port() const { return m_port; }

    void setPage(const QByteArray &page);
    // The page as it stands, for the library's thread.
    QByteArray page();

private:
    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    std::mutex m_mutex;
    QByteArray m_page;
};
