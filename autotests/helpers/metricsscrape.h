#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The agent's metrics page as Prometheus meets it: fetched over loopback HTTP, one
// series read off it, and promtool's word on it.
namespace MetricsScrape {

// The answer to one request on the agent's port; status and the Allow header when asked.
QByteArray scrape(quint16 port, const QString &path = QStringLiteral("/metrics"), int *status = nullptr,
                  const QByteArray &verb = QByteArrayLiteral("GET"), QByteArray *allow = nullptr);
// The value of one series of the page ("name{labels}"), NaN when absent.
double sample(const QByteArray &page, const QString &series);
// promtool run with these arguments and input; empty when it passes.
QString promtoolComplaints(const QStringList &arguments, const QByteArray &input = QByteArray());
// promtool check metrics over a page; empty when it passes.
QString promtoolComplaints(const QByteArray &page);

}  // namespace MetricsScrape
