#pragma once

#include "link/statussendcommand.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The controller's answer to one request of the plant session, as a network reply
// is to its request: it ends once, done (with the answer's document for a read) or
// failed with the status of the exchange and the operator's text for it. Whoever
// asked owns the reply and deletes it (deleteLater() from its own slot is safe).
class PlantReply : public QObject
{
    Q_OBJECT

public:
    explicit PlantReply(quint8 command, QObject *parent = nullptr);

    quint8 command() const { return m_command; }
    bool isFinished() const { return m_finished; }
    // Finished and taken by the controller.
    bool isDone() const { return m_finished && m_status == LinkOk; }
    StatusSendCommand status() const { return m_status; }
    // The operator's text for a failure, with the line's own cause where it gave one.
    QString errorText() const { return m_errorText; }
    // What the controller sent back to a read: the settings, the live state or the archive.
    QByteArray document() const { return m_document; }

    void finishDone(const QByteArray &document);
    void finishFailed(StatusSendCommand status, const QString &text);

signals:
    void sigFinished();

private:
    quint8 m_command;
    bool m_finished = false;
    StatusSendCommand m_status = NoPortFound;
    QString m_errorText;
    QByteArray m_document;
};
