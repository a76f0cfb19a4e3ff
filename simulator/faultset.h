#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The ways the simulated controller can misbehave on purpose, for trainers and for the
// program's tests. Each fault is off, on (every answer) or once (the next answer only),
// optionally only for answers to one command code.
//
// Text syntax, the same on the control input and (with '-' for blanks) in --fault:
//   silence|crc|echo|trailing|badxml|vanish|drop  [on|once|off|always] [cmd N]
//   error CODE [once] [cmd N]        error off
//   trickle [on|off|once|MS] [cmd N] (MS = pause between chunks, default 100)
//   clear
class FaultSet
{
public:
    enum Kind { Silence, Crc, Echo, Error, Trailing, BadXml, Trickle, Vanish, Drop, KindCount };
    enum class Mode { Off, On, Once };

    // What the faults make of one correct answer frame.
    struct Delivery {
        QByteArray bytes;          // what goes on the wire (all of it unless vanishing)
        bool silent = false;       // nothing at all is sent
        bool vanish = false;       // send the first half, then the process ends
        bool drop = false;         // send the first half, then cut the connection (network)
        int trickleDelayMs = 0;    // > 0: chunks with pauses
        QStringList applied;       // names of the faults that fired, for the log
    };

    // Parses one fault command (the words after "fault"). Returns false with a message.
    bool apply(const QString &command, QString *error);

    // True, and a "once" fault spent, when this fault fires for an answer to `command`.
    bool fires(Kind kind, quint8 command);
    // The result byte of the error fault (valid after fires(Error, ...)).
    quint8 errorResult() const { return static_cast<quint8>(m_faults[Error].argument); }

    // Applies the frame-level faults (echo, crc, trailing, trickle, vanish) to a frame.
    Delivery shape(quint8 command, QByteArray frame, QStringList applied);

    // Cuts a document in the middle of an attribute value, so that it is not well-formed.
    static QByteArray spoilDocument(const QByteArray &document);

    // One line describing the faults that are switched on ("none" when all are off).
    QString describe() const;

    static QString kindName(Kind kind);

private:
    struct Fault {
        Mode mode = Mode::Off;
        int command = 0;   // 0 = every command
        int argument = 0;  // error result byte, trickle pause
    };

    std::array<Fault, KindCount> m_faults{};
};
