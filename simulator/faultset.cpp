/*
 * Keeps one fault setting per kind and uses it to damage correct answers. apply() parses a text
 * command and replaces the setting of the kind it names; fires() tells whether that kind hits a
 * given answer and switches off a setting meant for one answer. shape() asks fires() about the
 * frame-level kinds and returns the altered bytes with the way to deliver them; silence, error and
 * badxml are not asked about there.
 */
#include "faultset.h"

#include "link/frame.h"

namespace {

constexpr int kDefaultTrickleMs = 100;

// Indexed by Kind, so the order must match the enum; apply() also turns an index found here back
// into a Kind.
const char *const kKindNames[] = {"silence", "crc", "echo", "error", "trailing",
                                  "badxml", "trickle", "vanish", "drop"};

// Both bounds are included. On failure *value stays as it was, so the caller keeps its default.
bool parseNumber(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < low || number > high)
        return false;
    *value = number;
    return true;
}

} // namespace

QString FaultSet::kindName(Kind kind)
{
    return QString::fromLatin1(kKindNames[kind]);
}

// The setting is built in a local Fault and stored only when the whole command has parsed, so a
// bad command leaves the old one in force. A good one replaces it entirely: "crc once" after "crc
// cmd 5" drops the command filter.
bool FaultSet::apply(const QString &command, QString *error)
{
    QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        *error = QStringLiteral("fault: name missing");
        return false;
    }
    const QString name = words.takeFirst().toLower();
    if (name == QLatin1String("clear") || name == QLatin1String("none")) {
        m_faults.fill(Fault());
        return true;
    }
    int kindIndex = -1;
    for (int i = 0; i < KindCount; ++i) {
        if (name == QLatin1String(kKindNames[i]))
            kindIndex = i;
    }
    if (kindIndex < 0) {
        *error = QStringLiteral("unknown fault '%1'").arg(name);
        return false;
    }
    const auto kind = static_cast<Kind>(kindIndex);

    Fault fault;
    fault.mode = kind == Vanish ? Mode::Once : Mode::On;
    fault.argument = kind == Trickle ? kDefaultTrickleMs : 0;
    bool argumentGiven = false;
    while (!words.isEmpty()) {
        const QString word = words.takeFirst().toLower();
        if (word == QLatin1String("on") || word == QLatin1String("always")) {
            fault.mode = kind == Vanish ? Mode::Once : Mode::On;
        } else if (word == QLatin1String("off")) {
            fault.mode = Mode::Off;
        } else if (word == QLatin1String("once")) {
            fault.mode = Mode::Once;
        } else if (word == QLatin1String("cmd") || word == QLatin1String("for")) {
            if (words.isEmpty() || !parseNumber(words.takeFirst(), 0, 255, &fault.command)) {
                *error = QStringLiteral("fault %1: 'cmd' wants a command code 0..255").arg(name);
                return false;
            }
        } else if ((kind == Error || kind == Trickle) && !argumentGiven
                   && parseNumber(word, 0, kind == Error ? 255 : 60000, &fault.argument)) {
            // One number is taken at most: in "error 101 5" the 5 ends up in the message below, as
            // does a value out of range.
            argumentGiven = true;
        } else {
            *error = QStringLiteral("fault %1: unexpected '%2'").arg(name, word);
            return false;
        }
    }
    if (kind == Error && fault.mode != Mode::Off && !argumentGiven) {
        *error = QStringLiteral("fault error: give the result byte, e.g. 'fault error 101'");
        return false;
    }
    m_faults[kind] = fault;
    return true;
}

bool FaultSet::fires(Kind kind, quint8 command)
{
    Fault &fault = m_faults[kind];
    // The command filter is tested before the fault is spent, so "crc once cmd 5" waits through
    // the answers to other commands.
    if (fault.mode == Mode::Off || (fault.command != 0 && fault.command != command))
        return false;
    if (fault.mode == Mode::Once)
        fault.mode = Mode::Off;
    return true;
}

// The order matters: echo recomputes the CRC and would undo the crc fault, and the trailing bytes
// follow crc so that it flips a byte of the frame's own CRC. The frame must hold at least three
// bytes before its CRC.
FaultSet::Delivery FaultSet::shape(quint8 command, QByteArray frame, QStringList applied)
{
    Delivery delivery;
    if (fires(Echo, command)) {
        // A correct CRC over a header that names another command.
        frame.chop(Frame::kCrcSize);
        // The code differs from the real one and is never 0: 7 becomes 8, 255 becomes 1.
        frame[2] = static_cast<char>(command == 255 ? 1 : command + 1);
        Frame::appendCrc(frame);
        applied << kindName(Echo);
    }
    if (fires(Crc, command)) {
        frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xFF);
        applied << kindName(Crc);
    }
    if (fires(Trailing, command)) {
        frame.append("\x55\xAA\x0D", 3);
        applied << kindName(Trailing);
    }
    const int trickleDelay = m_faults[Trickle].argument;
    if (fires(Trickle, command)) {
        // A delay of 0 would mean no trickling, so "trickle 0" gives 1 ms.
        delivery.trickleDelayMs = std::max(1, trickleDelay);
        applied << kindName(Trickle);
    }
    if (fires(Vanish, command)) {
        delivery.vanish = true;
        applied << kindName(Vanish);
    }
    if (fires(Drop, command)) {
        delivery.drop = true;
        applied << kindName(Drop);
    }
    delivery.bytes = frame;
    delivery.applied = applied;
    return delivery;
}

QByteArray FaultSet::spoilDocument(const QByteArray &document)
{
    // Cut just after the opening quote of an attribute value past the middle.
    int quote = document.indexOf("=\"", document.size() / 2);
    if (quote < 0)
        quote = document.indexOf("=\"");
    if (quote < 0)
        return document.left(document.size() / 2);
    const int valueStart = quote + 2;
    // With 100 bytes and a match at 60, the value starts at 62 and the cut falls at 64.
    const int cut = std::min(valueStart + 2, static_cast<int>(document.size()));
    return document.left(cut);
}

QString FaultSet::describe() const
{
    QStringList parts;
    for (int i = 0; i < KindCount; ++i) {
        const Fault &fault = m_faults[i];
        if (fault.mode == Mode::Off)
            continue;
        QString part = QLatin1String(kKindNames[i]);
        // A full result reads "crc, error 101 once cmd 5", in the order of the enum.
        if (i == Error || i == Trickle)
            part += QLatin1Char(' ') + QString::number(fault.argument);
        if (fault.mode == Mode::Once)
            part += QLatin1String(" once");
        if (fault.command != 0)
            part += QStringLiteral(" cmd %1").arg(fault.command);
        parts << part;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1String(", "));
}
