#pragma once

#include <QString>

// One port published in the publish folder for as long as this object lives: the
// link to the terminal and its lock file, held locked so that the program can tell
// a publisher that still serves from one that is gone.
class PublishedLink
{
public:
    PublishedLink() = default;
    ~PublishedLink();
    PublishedLink(const PublishedLink &) = delete;
    PublishedLink &operator=(const PublishedLink &) = delete;

    // Publishes target under name; false with the reason when the folder is not
    // trustworthy or the link cannot be made.
    bool publish(const QString &target, const QString &name, QString *error);
    // Removes the link and its lock file and lets the lock go.
    void withdraw();

    QString linkPath() const { return m_link; }

private:
    QString m_link;
    int m_lockFd = -1;
};
