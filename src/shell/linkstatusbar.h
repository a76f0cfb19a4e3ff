#pragma once

#include "link/archivereadprogress.h"
#include "link/portinfo.h"
#include "link/statussendcommand.h"

#include <QStatusBar>
#include <QString>

class QLabel;

// The line at the bottom of the main window that keeps the link in view: the
// port chosen, what the link is doing (with the countdown to the next try of an
// unattended start), the last error, the exchanges that failed since polling
// was started, and an archive read that holds a slow line with its progress.
class LinkStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit LinkStatusBar(QWidget *parent = nullptr);

public slots:
    void slotPortChosen(PortInfo info);
    void slotCheckingLink();
    void slotLinkChecked(StatusSendCommand status);
    void slotPollingStarted();
    void slotPollingStopped();
    // Polling started by the operator or the command line: the count starts afresh.
    void slotCountFromNow();
    void slotExchangeFailed(StatusSendCommand status);
    // A fuller word on the last error than its status text (a port not ours to open).
    void slotPortProblem(QString text);
    void slotPortMissing(QString portName);
    void slotRetryCountdown(int seconds);
    void slotRetriesEnded();
    void slotArchiveProgress(qint64 received, qint64 total);
    void slotArchiveReadEnded();

private:
    enum class Link { NoPort, Idle, Checking, Good, Polling, Stopped, NoAnswer, PortShut, PortMissing };

    void setLink(Link state);
    void setLastError(const QString &text);
    void showLink();
    void showFailures();
    QString linkText() const;

    QLabel *portLabel;
    QLabel *linkLabel;
    QLabel *errorLabel;
    QLabel *failuresLabel;
    QLabel *archiveLabel;
    Link link = Link::NoPort;
    QString portName;
    int secondsToRetry = -1;
    int failures = 0;
    ArchiveReadProgress archiveRead;
};
