#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>

// The small HTML page an agent serves at "/": the controllers it polls, each with its
// serial number, its own name and its link, and the way to the metrics. Safe to use from
// the metrics server's thread while the controllers write.
class MetricsIndexPage
{
public:
    struct Controller
    {
        QString serial;
        QString controllerName;
        bool linkUp = false;
        bool operator==(const Controller &other) const
        {
            return serial == other.serial && controllerName == other.controllerName && linkUp == other.linkUp;
        }
    };

    // name: the configuration's section, empty for the agent of one controller.
    void setController(const QString &name, const Controller &controller);
    void removeController(const QString &name);
    QByteArray html() const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, Controller> m_controllers;
};
