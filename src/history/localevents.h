#pragma once

#include "history/historyevent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class SettingsDocument;

// The journal's entries for what this PC did or saw of the link: settings written,
// clock set, firmware uploaded, test and equalizing commands, the link lost and
// restored, the program or the agent started and stopped. Times are filled in by
// the recorder.
namespace LocalEvents {

// Each parameter that differs between the settings read before (their values by
// settingsValues) and those written, old → new with its unit; before may be empty (not
// read), then only the new values.
HistoryEvent settingsWritten(const QStringList &before, const SettingsDocument &written, bool ok);
// The values of the parameters in id order, all that is needed of settings read to
// tell what a write changed; empty for a document not read whole.
QStringList settingsValues(const SettingsDocument &settings);
// The controller's clock set: its offset from the PC before (when known) and after, in seconds.
HistoryEvent clockSet(bool oldKnown, qint64 oldOffsetSec, qint64 newOffsetSec, bool ok);
HistoryEvent firmwareUploaded(const QString &fileName, const QByteArray &image, bool ok);
// A test or equalizing command (codes 8 to 12) sent from this PC.
HistoryEvent commandSent(quint8 command, bool ok);
HistoryEvent linkLost(const QString &error);
HistoryEvent linkRestored();
// The live states keep coming with the controller's clock standing at this time.
HistoryEvent clockFrozen(const QDateTime &controllerClock);
HistoryEvent clockRunning();
// who: "program" or "agent".
HistoryEvent started(const QString &who);
HistoryEvent stopped(const QString &who);
// The agent polls the controller anew after a reload changed its section: one entry
// in place of a stop and a start.
HistoryEvent restartedByReload();

}  // namespace LocalEvents
