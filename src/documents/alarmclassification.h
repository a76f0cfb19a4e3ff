#pragma once

#include "documents/alarmclass.h"
#include "documents/alarmflags.h"
#include "documents/livestate.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>

// The one table of what the controller's flags and the journal's events mean: each
// flag's class, the live-state fact it is the same event as, and its Russian text. The
// journal, MQTT, the metrics page, `zarionctl check`, the alert rules and the
// notifications all judge by it, so that an alarm means one thing everywhere.
class AlarmClassification
{
public:
    // Indices in AlarmFlags.
    enum Flag : std::size_t { Controller, Virma, Discharge, Charge, FastCharge, Overheat, Disconnected, Vbv,
                              Mains, TemperatureSensor, Upkb, Block, FlagCount };

    // A fact of the live state that a flag can repeat.
    enum class Fact { None, MainsFailed };

    // What the classes of a flag depend on in the plant's present state.
    struct Context
    {
        bool mainsFailed = false;
        bool testRunning = false;
    };

    // The mains count as failed when the mains state or the mains flag says so: the two are one event.
    static Context contextOf(const LiveState &state);
    static Context contextOf(const AlarmFlags &flags, bool mainsState, int testStatus);

    // The flag's key in JSON, metrics and `get` (mains, battery_disconnected, ...).
    static QString flagKey(std::size_t flag);
    // The alarm list's entry («Авария сети», «Разряд», ...).
    static QString flagText(std::size_t flag);
    // The journal's and the notifications' text while the flag counts as an alarm: a
    // discharge with the mains present and no test is «Разряд батареи при наличии сети».
    static QString alarmText(std::size_t flag);

    // The class of a raised flag now: a discharge is a state during a test or a mains
    // failure and a critical alarm otherwise; charge and fast charge are always states.
    static AlarmClass flagClass(std::size_t flag, const Context &context);
    // The fact the raised flag repeats now: the mains flag is the mains failure, and so
    // is the discharge it brings.
    static Fact duplicateOf(std::size_t flag, const Context &context);
    // A raised flag that is an alarm of its own: critical or warning, and not the same
    // event as a fact reported beside it.
    static bool isOwnAlarm(std::size_t flag, const Context &context);
    // The raised flags that are alarms of their own.
    static AlarmFlags ownAlarms(const AlarmFlags &flags, const Context &context);

    // The class of a journal entry by its kind; a raised or cleared alarm carries its
    // class in the entry's details.
    static AlarmClass eventClass(const QString &kind, const QJsonObject &details = QJsonObject());
    // The kind of the entry an entry of this kind ends (mains_restored ends mains_failed);
    // empty when it ends none.
    static QString clearedKind(const QString &kind);
};
