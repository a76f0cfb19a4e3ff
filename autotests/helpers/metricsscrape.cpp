/*
 * Fetches a page from the loopback port with a blocking request, picks single samples out of its
 * text and pipes it through promtool. The functions share no state: the bytes scrape returns are
 * what sample and the one-argument promtoolComplaints take.
 */
#include "helpers/metricsscrape.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace MetricsScrape {

QByteArray scrape(quint16 port, const QString &path, int *status, const QByteArray &verb, QByteArray *allow)
{
    QNetworkAccessManager manager;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    // Declared after the manager so that it is deleted first; the manager is the reply's parent
    // and would otherwise delete it too.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(QNetworkRequest(url), verb));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 10 s without an answer; the status is then 0 if no response header came.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (allow)
        *allow = reply->rawHeader("Allow");
    return reply->readAll();
}

double sample(const QByteArray &page, const QString &series)
{
    // The space closes the series name: "up" matches "up 1" and gives 1, but does not match
    // "up_total 3".
    const QByteArray start = series.toUtf8() + ' ';
    for (const QByteArray &line : page.split('\n')) {
        if (line.startsWith(start))
            return line.mid(start.size()).toDouble();
    }
    return qQNaN();
}

QString promtoolComplaints(const QStringList &arguments, const QByteArray &input)
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"), arguments);
    promtool.write(input);
    // promtool reads its input to the end, so without this it would wait until the timeout.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000))
        return QStringLiteral("promtool did not finish");
    return promtool.exitCode() == 0 ? QString() : QString::fromUtf8(promtool.readAll());
}

QString promtoolComplaints(const QByteArray &page)
{
    return promtoolComplaints({QStringLiteral("check"), QStringLiteral("metrics")}, page);
}

}  // namespace MetricsScrape
