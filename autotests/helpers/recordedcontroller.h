#pragma once

#include "helpers/scriptedpeer.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// A controller played by the test on a pseudo-terminal with the documents a real
// virma-sim handed out (live state, archive, settings), so that a test can give it a
// serial number no simulator would take, rename it, or let it fall silent for a while.
// It answers from a thread of its own, so that a test blocked in a helper (a
// mosquitto_sub run, a scrape) never makes it late.
class RecordedController
{
public:
    RecordedController();
    ~RecordedController();
    RecordedController(const RecordedController &) = delete;
    RecordedController &operator=(const RecordedController &) = delete;

    // Records the documents from a running simulator's port (nobody else may use it meanwhile).
    bool record(const QString &simulatorPort);

    QString portPath() const { return m_path; }

    // The serial number its settings carry from now on, as raw text in the document.
    void setSerial(const QByteArray &serial);
    // A silent controller answers nothing: the link is lost.
    void setSilent(bool silent) { m_silent = silent; }
    // How many times its settings were asked for.
    int settingsReads() const { return m_settingsReads; }

private:
    QByteArray answer(const ScriptedPeer::Request &request);

    QThread m_thread;
    ScriptedPeer *m_peer = nullptr;
    QString m_path;
    mutable std::mutex m_mutex;
    QByteArray m_settings;
    QByteArray m_values;
    QByteArray m_tests;
    QByteArray m_serial;
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_settingsReads{0};
};
