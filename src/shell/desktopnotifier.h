#pragma once

#include <QObject>
#include <QString>

// A notice on the desktop through the freedesktop notification service on the
// session bus (what every Linux desktop shows in its corner). Sent without waiting:
// a desktop with no such service simply shows nothing.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body);
};
