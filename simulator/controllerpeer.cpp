/*
 * Carries out one parsed request at a time and turns the outcome into the delivery that goes on
 * the line. answer() is the way in: it brings the plant up to the present, lets the silence and
 * error faults step in before the command, and otherwise runs execute(). The command handlers hand
 * back a Reply with a result byte, a document and a log note, which frameFor() makes into a frame
 * and the fault set's shape() may then distort. The plant moves by the difference between two
 * clock readings, so tick() can be called as often as wanted.
 */
#include "controllerpeer.h"

#include "archivewriter.h"
#include "livestatewriter.h"
#include "plantmodel.h"
#include "settingsdocument.h"
#include "simclock.h"
#include "simlog.h"

#include "link/commandcode.h"
#include "link/frame.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// Length of the time field in a clock command; one more byte, if present, carries the zone.
constexpr int kClockBytes = 8;

// Makes frameFor() choose the error frame. The numbers repeat ErrorResult from the header, so a
// code added there has to be added here too.
bool isErrorResult(quint8 result)
{
    return result == 1 || result == 2 || result == 3 || result == 100 || result == 101;
}

// The sign is taken from the whole offset, because the hours alone lose it: -2 quarters are -30
// minutes and give "-00:30". Likewise -22 quarters are -330 minutes and give "-05:30".
QString zoneText(qint8 quarters)
{
    const int minutes = quarters * 15;
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ControllerPeer::ControllerPeer(PlantModel &plant, SimClock &clock, SettingsDocument &settings,
                               FaultSet &faults)
    : m_plant(plant), m_clock(clock), m_settings(settings), m_faults(faults),
      m_lastPlantSeconds(clock.plantSeconds())
{
}

// Nothing waits here. The line server adds this to the time the answer is due, while the command
// itself has already taken effect.
int ControllerPeer::answerDelayMs(quint8 command) const
{
    return command == UpdateFirmware ? m_firmwareDelayMs : 0;
}

void ControllerPeer::tick()
{
    const double now = m_clock.plantSeconds();
    // Only the time since the last call is added, so a second call at the same instant moves the
    // plant by nothing.
    m_plant.advance(now - m_lastPlantSeconds, m_clock.controllerMs());
    m_lastPlantSeconds = now;
}

QByteArray ControllerPeer::settingsText() const
{
    return m_settings.text();
}

FaultSet::Delivery ControllerPeer::answer(const RequestParser::Event &event)
{
    // Has to come first, so that the command meets the plant as it is now and not as the last tick
    // left it.
    tick();
    const quint8 command = event.command;
    const QString request = QStringLiteral("cmd %1 data %2").arg(command).arg(event.length);

    // A silent controller did not hear the request: the command has no effect.
    if (m_faults.fires(FaultSet::Silence, command)) {
        SimLog::line(QStringLiteral("%1 -> no answer (fault: silence)").arg(request));
        FaultSet::Delivery silent;
        silent.silent = true;
        return silent;
    }

    QStringList applied;
    Reply reply;
    // Checked before the error fault, so an absurd length does not use up an error fault set to
    // "once".
    if (event.kind == RequestParser::Kind::TooLong) {
        reply.result = LengthTooLarge;
        reply.note = QStringLiteral("declared length too large");
    } else if (m_faults.fires(FaultSet::Error, command)) {
        // The fault takes the place of the command: execute() is not called and the plant stays as
        // it was.
        reply.result = m_faults.errorResult();
        applied << FaultSet::kindName(FaultSet::Error);
    } else {
        reply = execute(command, event.data);
    }
    // frameFor() may still add a fault name to the list, so it must run before shape() is given
    // that list.
    const QByteArray frame = frameFor(command, reply, applied);
    FaultSet::Delivery delivery = m_faults.shape(command, frame, applied);

    // The size logged is that of the delivery after shape(), not of the correct frame.
    QString line = QStringLiteral("%1 -> result %2, %3 bytes")
                       .arg(request).arg(reply.result).arg(delivery.bytes.size());
    if (!reply.note.isEmpty())
        line += QStringLiteral("; ") + reply.note;
    if (!delivery.applied.isEmpty())
        line += QStringLiteral(" (fault: %1)").arg(delivery.applied.join(QLatin1String(", ")));
    if (answerDelayMs(command) > 0)
        line += QStringLiteral(", answer in %1 ms").arg(answerDelayMs(command));
    SimLog::line(line);
    return delivery;
}

QByteArray ControllerPeer::frameFor(quint8 command, Reply &reply, QStringList &applied)
{
    if (isErrorResult(reply.result))
        return Frame::errorAnswer(command, reply.result);
    if (reply.document.isEmpty())
        return Frame::answer(command, QByteArray(), reply.result);
    QByteArray block = reply.document;
    // Asked only when there is a document to spoil, so a "once" fault is not spent on an
    // acknowledgement or an error answer.
    if (m_faults.fires(FaultSet::BadXml, command)) {
        block = FaultSet::spoilDocument(block);
        applied << FaultSet::kindName(FaultSet::BadXml);
    }
    block.append('\0');  // the controller ends every document with one more byte
    return Frame::answer(command, block, reply.result);
}

ControllerPeer::Reply ControllerPeer::execute(quint8 command, const QByteArray &data)
{
    Reply reply;
    switch (command) {
    case CheckLink:
        break;
    case ReadSettings:
        reply.document = m_settings.text();
        break;
    case WriteSettings:
        return writeSettings(data);
    case ReadValues:
        reply.document = LiveStateWriter::write(m_plant, m_clock.controllerMs());
        break;
    case ReadTests:
        // The block count is the plant's present one, which written settings may have changed
        // since a test was archived.
        reply.document = ArchiveWriter::write(m_plant.archive(), m_plant.parameters().blocks);
        reply.note = QStringLiteral("%1 tests").arg(m_plant.archive().size());
        break;
    case UpdateFirmware:
        // The image is only measured and hashed, and any content is accepted; the hash lets the
        // log be compared with the file that was sent.
        reply.note = QStringLiteral("firmware image of %1 bytes accepted, sha256 %2")
                         .arg(data.size())
                         .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
        break;
    case TestStart:
    case TestStop:
    case TestAfterCharge:
    case EqualizingChargeStart:
    case EqualizingChargeStop:
        return plantCommand(command);
    case SetDateTime:
        return setClock(data);
    default:
        reply.result = UnknownCommand;
        reply.note = QStringLiteral("unknown command");
        break;
    }
    return reply;
}

ControllerPeer::Reply ControllerPeer::writeSettings(const QByteArray &data)
{
    Reply reply;
    QByteArray text = data;
    // Closing zero bytes are not part of the text and would not pass as XML, so all of them are
    // removed, however many there are.
    while (text.endsWith('\0'))
        text.chop(1);
    QString error;
    if (!m_settings.replace(text, &error)) {
        reply.result = ImportXmlFailed;
        reply.note = QStringLiteral("settings not well-formed: ") + error;
        return reply;
    }
    // Reached only when the new document was taken; a refused one leaves the plant's parameters
    // alone.
    m_plant.applyParameters(m_settings.applyTo(m_plant.parameters()));
    reply.note = QStringLiteral("settings written (%1 bytes)").arg(text.size());
    return reply;
}

ControllerPeer::Reply ControllerPeer::setClock(const QByteArray &data)
{
    Reply reply;
    // Short data is refused before the plant or the clock is touched.
    if (data.size() < kClockBytes) {
        reply.result = UnknownParameter;
        reply.note = QStringLiteral("clock needs 8 bytes of time");
        return reply;
    }
    quint64 raw = 0;
    // The lowest byte comes first on the line, so the loop runs from the last byte down: E8 03
    // followed by six zeros gives 1000 ms. The cast to quint8 keeps a byte above 7F from being
    // sign-extended over the higher ones.
    for (int i = kClockBytes - 1; i >= 0; --i)
        raw = (raw << 8) | static_cast<quint8>(data[i]);
    const qint64 ms = static_cast<qint64>(raw);
    // Bring the plant up to the old clock before the clock jumps.
    tick();
    m_clock.setControllerMs(ms);
    // The zone byte is signed and optional: 12 means +03:00, and without it the clock keeps the
    // zone it had.
    if (data.size() > kClockBytes)
        m_clock.setZoneQuarters(static_cast<qint8>(data[kClockBytes]));
    reply.note = QStringLiteral("clock set to %1 UTC, zone %2")
                     .arg(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate),
                          zoneText(m_clock.zoneQuarters()));
    return reply;
}

// Test and charge commands are acknowledged even when they do not apply (a stop with
// no test running): the controller ignores them, as the log says.
ControllerPeer::Reply ControllerPeer::plantCommand(quint8 command)
{
    Reply reply;
    const qint64 stamp = m_clock.controllerMs();
    bool done = false;
    QString what;
    switch (command) {
    case TestStart:
        done = m_plant.startTest(stamp);
        what = QStringLiteral("test started");
        break;
    case TestStop:
        done = m_plant.stopTest(stamp);
        what = QStringLiteral("test stopped");
        break;
    case TestAfterCharge:
        done = m_plant.startTestAfterCharge(stamp);
        what = QStringLiteral("charge before test started");
        break;
    case EqualizingChargeStart:
        done = m_plant.startEqualizing();
        what = QStringLiteral("equalizing charge started");
        break;
    // Only EqualizingChargeStop gets here, because execute() passes on just the five test and
    // charge commands.
    default:
        done = m_plant.stopEqualizing();
        what = QStringLiteral("equalizing charge stopped");
        break;
    }
    reply.note = done ? what : QStringLiteral("not applicable now, ignored");
    return reply;
}
