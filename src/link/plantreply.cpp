/*
 * Settles a reply once: the first finish call stores the outcome before sigFinished goes out, and
 * later calls change nothing.
 */
#include "link/plantreply.h"

PlantReply::PlantReply(quint8 command, QObject *parent)
    : QObject(parent), m_command(command)
{
}

void PlantReply::finishDone(const QByteArray &document)
{
    if (m_finished)
        return;
    m_finished = true;
    m_status = LinkOk;
    m_document = document;
    emit sigFinished();
}

void PlantReply::finishFailed(StatusSendCommand status, const QString &text)
{
    if (m_finished)
        return;
    m_finished = true;
    // isDone() takes LinkOk for success, so a failure must not keep that status.
    m_status = status == LinkOk ? PortNotChecked : status;
    m_errorText = text;
    emit sigFinished();
}
