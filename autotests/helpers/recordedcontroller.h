#pragma once

#include "helpers/scriptedpeer.h"

#include <QByteArray>
#include <QString>

// A controller played by the test on a pseudo-terminal with the documents a real
// virma-sim handed out (live state, archive, settings), so that a test can give it a
// serial number no simulator would take, rename it, or let it fall silent for a while.
class RecordedController
{
public:
    RecordedController();

    // Records the documents from a running simulator's port (nobody else may use it meanwhile).
    bool record(const QString &simulatorPort);

    QString portPath() const { return m_peer.slavePath(); }
    ScriptedPeer &peer() { return m_peer; }

    // The serial number its settings carry from now on, as raw text in the document.
    void setSerial(const QByteArray &serial);
    // A silent controller answers nothing: the link is lost.
    void setSilent(bool silent) { m_silent = silent; }

private:
    QByteArray answer(const ScriptedPeer::Request &request) const;

    ScriptedPeer m_peer;
    QByteArray m_settings;
    QByteArray m_values;
    QByteArray m_tests;
    QByteArray m_serial;
    bool m_silent = false;
};
