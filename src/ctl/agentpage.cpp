/*
 * Downloads one page over HTTP and blocks the caller until there is an outcome. The address is
 * checked and completed, then a local event loop runs until the reply finishes, the deadline fires
 * or the size bound is passed. The causes are sorted out afterwards, and the caller's buffer is
 * written only after an answer with status 200.
 */
#include "ctl/agentpage.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

JobResult failed(const QString &url, const QString &why)
{
    return JobResult::failed(ExitLinkFailed, QStringLiteral("страница агента %1 не получена: %2").arg(url, why));
}

} // namespace

JobResult AgentPage::fetch(const QString &text, int timeoutMs, QByteArray *page, qint64 largest)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty())
        return JobResult::failed(ExitWrongUsage, QStringLiteral("--from-agent: адрес «%1» не понят; пример: "
                                                                "http://127.0.0.1:9105/metrics.").arg(text));
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/metrics"));
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A redirect could lead anywhere; the agent's page is where it was named.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager so that it is destroyed first: the manager is the reply's parent
    // and would otherwise delete it too.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool tooLarge = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The total is -1 while the length is unknown, so the bytes received are tested as well.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > largest || total > largest) {
            tooLarge = true;
            loop.quit();
        }
    });
    deadline.start(timeoutMs);
    // quit() before exec() is lost, so an already finished reply must not enter the loop.
    if (!reply->isFinished())
        loop.exec();
    if (tooLarge) {
        reply->abort();
        return failed(url.toString(), QStringLiteral("страница больше %1 МБ").arg(largest / (1024 * 1024)));
    }
    if (!reply->isFinished()) {
        reply->abort();
        return failed(url.toString(), QStringLiteral("нет ответа за %1 с").arg(timeoutMs / 1000));
    }
    // Zero means no HTTP status arrived.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0)
        return failed(url.toString(), reply->errorString());
    if (status != 200)
        return failed(url.toString(), QStringLiteral("ответ HTTP %1").arg(status));
    *page = reply->readAll();
    if (page->size() > largest)
        return failed(url.toString(), QStringLiteral("страница больше %1 МБ").arg(largest / (1024 * 1024)));
    return JobResult::done();
}
