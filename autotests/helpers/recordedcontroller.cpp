/*
 * Copies three documents from a running simulator and plays them back as a controller on a line of
 * its own. record() fetches the documents; the scripted peer, living in a separate thread, calls
 * answer() for the requests it gets. The mutex guards the documents, the serial number and the
 * count of settings reads, which the two threads share.
 */
#include "helpers/recordedcontroller.h"

#include "helpers/controllerline.h"
#include "link/commandcode.h"
#include "link/frame.h"
#include "link/pack.h"

#include <QRegularExpression>

namespace {

QByteArray fetch(ControllerLine &line, quint8 command)
{
    const QByteArray answer = line.exchange(Frame::request(Pack(command)), 10000);
    // An incomplete answer becomes an empty array, which record() reports as failure.
    return ControllerLine::answerComplete(answer) ? ControllerLine::answerPayload(answer) : QByteArray();
}

} // namespace

RecordedController::RecordedController()
{
    m_peer = new ScriptedPeer;
    m_path = m_peer->slavePath();
    m_peer->setResponder([this](const ScriptedPeer::Request &request, int) { return answer(request); });
    // In its own thread the peer can answer while the test's thread is blocked. The responder is
    // set before the thread starts, so no request finds it missing.
    m_peer->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_peer, &QObject::deleteLater);
    m_thread.start();
}

RecordedController::~RecordedController()
{
    m_thread.quit();
    // The responder uses this object, so the thread must have ended before the members go.
    m_thread.wait();
}

bool RecordedController::record(const QString &simulatorPort)
{
    ControllerLine line;
    if (!line.open(simulatorPort))
        return false;
    // Held over all three reads, so that answer() cannot mix old and new documents.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = fetch(line, ReadSettings);
    m_values = fetch(line, ReadValues);
    m_tests = fetch(line, ReadTests);
    return !m_settings.isEmpty() && !m_values.isEmpty() && !m_tests.isEmpty();
}

void RecordedController::setSerial(const QByteArray &serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serial = serial;
}

QByteArray RecordedController::answer(const ScriptedPeer::Request &request)
{
    if (m_silent)
        return QByteArray();
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (request.command) {
    case ReadSettings: {
        ++m_settingsReads;
        // Null means no serial was set; an empty but non-null one does replace the recorded value.
        if (m_serial.isNull())
            return ScriptedPeer::documentAnswer(request.command, m_settings);
        // The value attribute of the serial number's signal, whatever it held.
        QByteArray settings = m_settings;
        // The 7 is the length of value=" so for value="123" the replaced length is 3. The new
        // serial may be longer or shorter, and the recorded document stays as it was, since a copy
        // is changed.
        const int key = settings.indexOf("\"virmaSerialNum\"");
        const int value = settings.indexOf("value=\"", key);
        const int end = settings.indexOf('"', value + 7);
        if (key >= 0 && value >= 0 && end >= 0)
            settings.replace(value + 7, end - value - 7, m_serial);
        return ScriptedPeer::documentAnswer(request.command, settings);
    }
    case ReadValues: return ScriptedPeer::documentAnswer(request.command, m_values);
    case ReadTests: return ScriptedPeer::documentAnswer(request.command, m_tests);
    default: return ScriptedPeer::documentAnswer(request.command, QByteArray());
    }
}
