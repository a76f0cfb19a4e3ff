#pragma once

#include <QString>
#include <QStringList>

// A datagram socket where systemd's would be; collects what the agent says on it.
class NotifyListener
{
public:
    explicit NotifyListener(const QString &path);
    ~NotifyListener();
    NotifyListener(const NotifyListener &) = delete;
    NotifyListener &operator=(const NotifyListener &) = delete;

    bool isBound() const { return m_bound; }
    QString path() const { return m_path; }

    // Every message so far, one a line (a message may hold several assignments).
    QStringList messages();
    // How many lines of the messages begin with assignment.
    int count(const QString &assignment);

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};
