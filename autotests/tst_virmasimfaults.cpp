// virma-sim misbehaving on purpose: every fault switched from the control input or
// from the command line, seen on the line by an independent client of the protocol;
// and the plant conditions switched from the control input.

#include "helpers/controllerline.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "link/frame.h"
#include "link/pack.h"
#include "link/publishfolder.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

namespace {

// Frames a command that carries no data. A command with a payload builds its own Pack, as
// faultCanAimAtOneCommand does.
QByteArray request(quint8 command)
{
    return Frame::request(Pack(command));
}

bool wellFormed(const QByteArray &payload)
{
    QDomDocument document;
    return document.setContent(payload, false);
}

// What an answer looks like on the line.
enum class Shape { Correct, WrongCrc, WrongEcho, ErrorResult, Trailing, Nothing, NotWellFormed };

} // namespace

// Lets Shape travel in a QVariant, which the addColumn and QFETCH of the data-driven test rely on.
// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Shape)

class TestVirmaSimFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faultShapesTheAnswer_data();
    void faultShapesTheAnswer();
    void onceFaultHitsOnlyTheNextAnswer();
    void faultCanAimAtOneCommand();
    void faultFromTheCommandLine();
    void helpNamesTheOptionsValueAFault();
    void faultSwitchedOff();
    void trickleKeepsTheAnswerCorrectButSlow();
    void vanishEndsTheProcessMidAnswer();
    void unknownControlCommandIsRefused_data();
    void unknownControlCommandIsRefused();
    void plantConditionsShowInTheLiveState_data();
    void plantConditionsShowInTheLiveState();

private:
    bool startSimulator(const QStringList &arguments = QStringList());
    QDomElement liveState();

    PrivateRuntime m_runtime;
    // Null whenever no simulator is running. startSimulator creates it and cleanup deletes it; the
    // parent given to it is only a second owner.
    SimulatorProcess *m_sim = nullptr;
    ControllerLine m_line;
};

void TestVirmaSimFaults::initTestCase()
{
    QVERIFY(m_runtime.isValid());
}

// Replaces a running simulator, so a test can call it again with other arguments after init has
// already started one. The port path is asked for only once the start has succeeded.
bool TestVirmaSimFaults::startSimulator(const QStringList &arguments)
{
    cleanup();
    m_sim = new SimulatorProcess(this);
    return m_sim->start(arguments) && m_line.open(m_sim->portPath());
}

// Qt Test calls this before every test function and every data row, so a fault left switched on by
// one row cannot reach the next.
void TestVirmaSimFaults::init()
{
    QVERIFY(startSimulator({QStringLiteral("--tests"), QStringLiteral("1")}));
}

// Runs after each row and also from startSimulator, possibly with nothing started. Resetting the
// pointer is what keeps a second call from deleting the same object twice.
void TestVirmaSimFaults::cleanup()
{
    m_line.close();
    delete m_sim;
    m_sim = nullptr;
}

// Sends command 4 afresh on every call. If the answer is missing or does not parse, the element is
// null and its attributes read as empty strings, so a polling caller simply tries again.
QDomElement TestVirmaSimFaults::liveState()
{
    const QByteArray answer = m_line.exchange(request(4));
    QDomDocument document;
    document.setContent(ControllerLine::answerPayload(answer), false);
    return document.documentElement();
}

void TestVirmaSimFaults::faultShapesTheAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("command");
    QTest::addColumn<Shape>("shape");

    QTest::newRow("none") << QStringLiteral("fault clear") << 4 << Shape::Correct;
    QTest::newRow("crc") << QStringLiteral("fault crc on") << 1 << Shape::WrongCrc;
    QTest::newRow("crc always on a document") << QStringLiteral("fault crc always") << 4 << Shape::WrongCrc;
    QTest::newRow("echo") << QStringLiteral("fault echo on") << 1 << Shape::WrongEcho;
    QTest::newRow("error 101") << QStringLiteral("fault error 101") << 4 << Shape::ErrorResult;
    QTest::newRow("error 100") << QStringLiteral("fault error 100") << 2 << Shape::ErrorResult;
    QTest::newRow("trailing") << QStringLiteral("fault trailing on") << 1 << Shape::Trailing;
    QTest::newRow("silence") << QStringLiteral("fault silence on") << 4 << Shape::Nothing;
    QTest::newRow("badxml live state") << QStringLiteral("fault badxml on") << 4 << Shape::NotWellFormed;
    QTest::newRow("badxml archive") << QStringLiteral("fault badxml on") << 5 << Shape::NotWellFormed;
    QTest::newRow("badxml settings") << QStringLiteral("fault badxml on") << 2 << Shape::NotWellFormed;
}

void TestVirmaSimFaults::faultShapesTheAnswer()
{
    QFETCH(QString, fault);
    QFETCH(int, command);
    QFETCH(Shape, shape);

    // value(0) gives an empty string when there is no reply, which fails the comparison instead of
    // indexing past the list.
    QCOMPARE(m_sim->command(fault).value(0), QStringLiteral("ok"));
    // Silence is waited out; an answer is waited for as long as a loaded machine needs.
    const QByteArray answer = m_line.exchange(request(static_cast<quint8>(command)),
                                              shape == Shape::Nothing ? 1500 : 15000, 150);

    // Has to return before the header is read below, because there are no bytes to read it from.
    if (shape == Shape::Nothing) {
        QVERIFY(answer.isEmpty());
        QVERIFY(m_sim->waitForLog(QStringLiteral("no answer (fault: silence)")));
        return;
    }
    // Every branch below reads header fields, so the smallest possible frame, header plus CRC,
    // must have arrived.
    QVERIFY(answer.size() >= Frame::kHeaderSize + Frame::kCrcSize);
    const quint8 echoed = ControllerLine::answerCommand(answer);
    switch (shape) {
    case Shape::Correct:
        QVERIFY(ControllerLine::answerComplete(answer));
        QVERIFY(wellFormed(ControllerLine::answerPayload(answer)));
        break;
    case Shape::WrongCrc:
        // Command and length must still be right: the fault spoils the checksum alone, not the
        // layout of the frame.
        QCOMPARE(int(echoed), command);
        QCOMPARE(answer.size(), Frame::kHeaderSize + int(ControllerLine::answerLength(answer)) + Frame::kCrcSize);
        QVERIFY(!Frame::crcMatches(answer));
        break;
    case Shape::WrongEcho:
        QVERIFY(int(echoed) != command);
        // The checksum matches the altered frame, so only comparing the echoed command with the
        // one sent reveals this fault.
        QVERIFY(Frame::crcMatches(answer));
        break;
    case Shape::ErrorResult:
        QCOMPARE(int(echoed), command);
        // section() returns the text from the third word on, so "fault error 101" gives "101" and
        // the expected result byte is 101. Other rows never get to this line.
        QCOMPARE(int(ControllerLine::answerResult(answer)), fault.section(QLatin1Char(' '), 2).toInt());
        // An error answer carries no payload, only header and CRC.
        QCOMPARE(answer.size(), Frame::kHeaderSize + Frame::kCrcSize);
        break;
    case Shape::Trailing: {
        // The length in the header tells where the real frame ends. Cut there, the frame must be
        // valid; the surplus bytes come after it.
        const int frameSize = Frame::kHeaderSize + int(ControllerLine::answerLength(answer)) + Frame::kCrcSize;
        QVERIFY(answer.size() > frameSize);
        QVERIFY(Frame::crcMatches(answer.left(frameSize)));
        QVERIFY(!Frame::crcMatches(answer));  // what the program sees in one read
        break;
    }
    case Shape::NotWellFormed:
        QVERIFY(ControllerLine::answerComplete(answer));
        // An empty payload would also fail to parse, so it is ruled out first; the document must
        // be present and broken inside a sound frame.
        QVERIFY(!ControllerLine::answerPayload(answer).isEmpty());
        QVERIFY(!wellFormed(ControllerLine::answerPayload(answer)));
        break;
    case Shape::Nothing:
        break;
    }
}

// Two equal requests in a row: the first answer must be spoiled and the second complete, with no
// command in between to clear the fault.
void TestVirmaSimFaults::onceFaultHitsOnlyTheNextAnswer()
{
    QVERIFY(m_sim->commandOk(QStringLiteral("fault crc once")));
    QVERIFY(!Frame::crcMatches(m_line.exchange(request(1))));
    QVERIFY(ControllerLine::answerComplete(m_line.exchange(request(1))));
    QVERIFY(m_sim->waitForLog(QStringLiteral("(fault: crc)")));
}

void TestVirmaSimFaults::faultCanAimAtOneCommand()
{
    QVERIFY(m_sim->commandOk(QStringLiteral("fault error 101 cmd 3")));
    QVERIFY(ControllerLine::answerComplete(m_line.exchange(request(4))));
    // The size is given explicitly so that the zero byte after the four characters of "<s/>" stays
    // in the payload; without it the array would end before that byte.
    const QByteArray answer = m_line.exchange(Frame::request(Pack(3, QByteArray("<s/>\0", 5))));
    QCOMPARE(int(ControllerLine::answerResult(answer)), 101);
}

// Replaces the simulator that init started. On the command line the words of a fault are joined by
// hyphens, so "error-100-cmd-2" comes back in the status as "error 100 cmd 2". Both faults are
// active at once, which is why only the result byte is looked at for command 2.
void TestVirmaSimFaults::faultFromTheCommandLine()
{
    QVERIFY(startSimulator({QStringLiteral("--fault"), QStringLiteral("crc-always"),
                            QStringLiteral("--fault"), QStringLiteral("error-100-cmd-2")}));
    QVERIFY(!Frame::crcMatches(m_line.exchange(request(1))));
    QVERIFY(!Frame::crcMatches(m_line.exchange(request(4))));
    QCOMPARE(int(ControllerLine::answerResult(m_line.exchange(request(2)))), 100);
    const QStringList status = m_sim->command(QStringLiteral("status"));
    QVERIFY2(status.value(0).contains(QLatin1String("faults=crc, error 100 cmd 2")), qPrintable(status.join('|')));
}

void TestVirmaSimFaults::helpNamesTheOptionsValueAFault()
{
    QProcess help;
    help.start(QStringLiteral(VIRMA_SIM_PATH), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    QVERIFY2(text.contains(QString::fromUtf8("--fault <НЕИСПРАВНОСТЬ>")), qPrintable(text));
}

void TestVirmaSimFaults::faultSwitchedOff()
{
    QVERIFY(m_sim->commandOk(QStringLiteral("fault silence on")));
    // The whole 600 ms wait passes here, as silence can only be told by waiting.
    QVERIFY(m_line.exchange(request(1), 600).isEmpty());
    QVERIFY(m_sim->commandOk(QStringLiteral("fault silence off")));
    QVERIFY(ControllerLine::answerComplete(m_line.exchange(request(1))));
}

// The lower bound leaves out one pause: an answer of 1600 bytes is 100 chunks of 16, so at least
// 20 x 99 = 1980 ms must pass. It only bites from 32 bytes upwards; a shorter answer gives zero or
// less.
void TestVirmaSimFaults::trickleKeepsTheAnswerCorrectButSlow()
{
    QVERIFY(m_sim->commandOk(QStringLiteral("fault trickle 20")));
    QElapsedTimer timer;
    timer.start();
    const QByteArray answer = m_line.exchange(request(4), 10000);
    QVERIFY(ControllerLine::answerComplete(answer));
    // At least one pause per 16-byte chunk, none of them near the program's 1 s wait.
    QVERIFY(timer.elapsed() >= 20 * (answer.size() / 16 - 1));
}

void TestVirmaSimFaults::vanishEndsTheProcessMidAnswer()
{
    // Remembered while the simulator is alive, to look for leftovers after it has gone.
    const QString link = m_sim->publishedLink();
    QVERIFY(m_sim->commandOk(QStringLiteral("fault vanish")));
    const QByteArray answer = m_line.exchange(request(4), 1500, 300);
    QVERIFY(m_sim->waitForExit());
    QCOMPARE(m_sim->exitCode(), 3);
    QVERIFY(!answer.isEmpty());
    QVERIFY(!ControllerLine::answerComplete(answer));
    // The header did arrive and names a length, and fewer bytes than that came: the process ended
    // within the answer, not before it.
    QVERIFY(answer.size() < Frame::kHeaderSize + int(ControllerLine::answerLength(answer)) + Frame::kCrcSize);
    // isSymLink looks at the link itself. An existence check follows the link and would also
    // report false for one left dangling after the terminal has gone.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFile::exists(PublishFolder::lockPath(link)));
}

void TestVirmaSimFaults::unknownControlCommandIsRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("unknown verb") << QStringLiteral("explode");
    QTest::newRow("unknown fault") << QStringLiteral("fault lightning on");
    QTest::newRow("error without byte") << QStringLiteral("fault error on");
    QTest::newRow("unknown alarm") << QStringLiteral("alarm meteor on");
    QTest::newRow("mains word") << QStringLiteral("mains maybe");
}

// After the refusal an ordinary request must still be answered correctly, so a bad line neither
// ends the simulator nor disturbs its answers.
void TestVirmaSimFaults::unknownControlCommandIsRefused()
{
    QFETCH(QString, line);
    const QStringList reply = m_sim->command(line);
    QVERIFY(reply.value(0).startsWith(QLatin1String("error: ")));
    QVERIFY(ControllerLine::answerComplete(m_line.exchange(request(1))));
}

// Mains failure and the open contactor each have two rows, as each shows in two places of the live
// state. Each row starts from a fresh simulator, so conditions do not add up.
void TestVirmaSimFaults::plantConditionsShowInTheLiveState_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value");

    QTest::newRow("mains fail") << QStringLiteral("mains fail") << "values" << "currentMains" << "1";
    QTest::newRow("mains flag") << QStringLiteral("mains fail") << "EventsMasks" << "mains" << "1";
    QTest::newRow("contactor open") << QStringLiteral("contactor open") << "values" << "contactorState" << "0";
    QTest::newRow("contactor mode") << QStringLiteral("contactor open") << "values" << "currentMode" << "6";
    QTest::newRow("alarm virma") << QStringLiteral("alarm virma on") << "EventsMasks" << "virma" << "1";
    QTest::newRow("alarm block") << QStringLiteral("alarm block on") << "EventsMasks" << "block" << "1";
    QTest::newRow("equalize") << QStringLiteral("equalize start") << "values" << "currentMode" << "5";
}

void TestVirmaSimFaults::plantConditionsShowInTheLiveState()
{
    QFETCH(QString, line);
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);

    QVERIFY(m_sim->commandOk(line));
    // An accepted command need not show in the very next answer, so the live state is requested
    // again until the value appears or 4 s have passed.
    QTRY_COMPARE_WITH_TIMEOUT(liveState().firstChildElement(element).attribute(attribute), value, 4000);
}

QTEST_GUILESS_MAIN(TestVirmaSimFaults)
#include "tst_virmasimfaults.moc"
