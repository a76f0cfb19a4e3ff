#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <map>
#include <chrono>
#include <mutex>
#include <thread>

struct MHD_Daemon;

// Serves the newest metrics page at /metrics, and a page naming the controllers at /, over HTTP through libmicrohttpd, in the
// library's own thread; the agent hands it each new page whole. A client gets a few
// connections at a time and a few seconds for each request, however slowly it sends,
// so that slow or many clients cannot keep the scraper out; the library's own
// complaints go to the agent's rate-limited log.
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
    // Instead of a page handed in whole, one put together by source at each request, in
    // the library's thread (source must be safe there); set before start().
    void setPageSource(std::function<QByteArray()> source) { m_source = std::move(source); }
    // The page as it stands, for the library's thread.
    QByteArray page();
    // The HTML page at "/", put together by source at each request in the library's
    // thread (source must be safe there); set before start(). Without one "/" is not found.
    void setIndexSource(std::function<QByteArray()> source) { m_indexSource = std::move(source); }
    QByteArray index() const { return m_indexSource ? m_indexSource() : QByteArray(); }

    // Connections at a time from one address, and in all.
    static constexpr unsigned kConnectionsPerAddress = 4;
    static constexpr unsigned kConnections = 32;
    // The whole of one connection, from its first byte to the end of the answer.
    static constexpr int kRequestDeadlineSeconds = 5;

    // For the library's connection notices.
    void connectionStarted(int socket);
    void connectionClosed(int socket);

private:
    void watchDeadlines();

    MHD_Daemon *m_daemon = nullptr;
    quint16 m_port = 0;
    std::mutex m_mutex;
    QByteArray m_page;
    std::function<QByteArray()> m_source;
    std::function<QByteArray()> m_indexSource;
    // Open connections by socket, with when each began; the watcher cuts the late ones.
    std::mutex m_connectionsMutex;
    std::condition_variable m_watcherWake;
    std::map<int, std::chrono::steady_clock::time_point> m_connections;
    bool m_stopping = false;
    std::thread m_watcher;
};
