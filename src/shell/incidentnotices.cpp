/*
 * Passes what the session reports to the notifier: link changes directly, live states together
 * with the incidents the alarm log derives from them. Each live state also refreshes the plant's
 * name, serial and backup time, and may trigger a settings read while the serial is unknown.
 */
#include "shell/incidentnotices.h"

#include "documents/settingsdocument.h"
#include "link/commandcode.h"
#include "link/plantreply.h"
#include "link/plantsession.h"
#include "notify/plantnotifier.h"

IncidentNotices::IncidentNotices(const NotifyOptions &options, PlantSession *session,
                                 std::function<std::optional<qint64>()> backupSeconds, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_notifier(new PlantNotifier(options, this))
    , m_backupSeconds(std::move(backupSeconds))
{
    connect(m_notifier, &PlantNotifier::sigLog, this, &IncidentNotices::sigLog);
    connect(session, &PlantSession::sigLiveState, this, &IncidentNotices::takeLiveState);
    connect(session, &PlantSession::sigLinkChanged, this, [this](bool up) { m_notifier->noteLink(up); });
    // The operator's name for the controller heads the notice; without one, its serial.
    connect(session, &PlantSession::sigSettings, this, [this](const SettingsDocument &settings) {
        // A blank name leaves the one learned earlier in place.
        const QString name = settings.value(SettingsParamId::VirmaName).trimmed();
        if (!name.isEmpty())
            m_name = name;
    });
}

void IncidentNotices::takeLiveState(const LiveState &state)
{
    askForSerial();
    const QString serial = m_session->serial();
    // Name, serial and backup time are set before noteLiveState, so that a notice it raises can
    // carry them.
    m_notifier->setPlant(m_name.isEmpty() ? serial : m_name, serial, {});
    // Calling an empty std::function would throw, hence the test.
    m_notifier->setBackupSeconds(m_backupSeconds ? m_backupSeconds() : std::nullopt);
    m_notifier->noteLiveState(state, m_alarmLog.incidentsFor(state));
}

// A notice names the controller by its serial number, which the settings carry; without
// the history nobody else reads them.
void IncidentNotices::askForSerial()
{
    if (!m_session->serial().isEmpty() || m_serialRead)
        return;
    // The timer is invalid before the first request, which therefore goes at once. If that read
    // ends after 5 s without a serial, a state at 59 s is passed over and one at 60 s asks again.
    if (m_sinceAsked.isValid() && m_sinceAsked.elapsed() < 60000)
        return;
    m_sinceAsked.start();
    m_serialRead = m_session->request(ReadSettings);
    connect(m_serialRead, &PlantReply::sigFinished, this, [this] {
        // Deleted later because this runs inside the reply's own signal; the null pointer permits
        // the next request.
        m_serialRead->deleteLater();
        m_serialRead = nullptr;
    });
}
