/*
 * Pins the byte layout of the controller link by comparing what the frame code builds and reads
 * with constants written out by hand. Requests are checked first, then answers built by the frame
 * code, then the status that a 12-byte answer header leads to, and the operator text for each
 * status number. The last test goes one layer up and follows a clock setting from the thread's
 * slot through the emitted Pack into a request frame. Functions ending in _data fill the table for
 * the test of the same name, which Qt Test runs once per row. The tests share no state, so their
 * order does not matter.
 */
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/crc16.h"
#include "link/frame.h"
#include "link/statussendcommand.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The header with another length field, least significant byte first.
QByteArray withLength(QByteArray header, quint32 length)
{
    // Byte i of the length goes to offset 8 + i, so 0x105 is stored as 05 01 00 00. The header
    // must already hold 12 bytes. It is taken by value, so the caller's copy keeps its own length.
    for (int i = 0; i < 4; ++i)
        header[8 + i] = char((length >> (8 * i)) & 0xFFu);
    return header;
}

} // namespace

// The bytes on the wire: CRC, request frames, answer headers and the status texts.
class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void crc16_givesArcCheckValue()
    {
        // 0xBB3D is the published check value of CRC-16/ARC for these nine digits; another
        // polynomial, bit order or start value would give a different number. Empty input has to
        // come back as 0.
        QCOMPARE(crc16(QByteArrayLiteral("123456789")), quint16(0xBB3D));
        QCOMPARE(crc16(QByteArray()), quint16(0));
    }

    void request_ofReadValuesIsTheKnownTenBytes()
    {
        // Reads as 2D 3E, command 04, a zero byte, four length bytes of zero, then the CRC.
        const QByteArray expected = QByteArray::fromHex("2D3E0400000000001DC6");
        QCOMPARE(Frame::request(Pack(ReadValues)), expected);
        // A poll never carries data, whatever the record happens to hold.
        QCOMPARE(Frame::request(Pack(ReadValues, "stray")), expected);
    }

    void request_carriesDataOnlyForItsCommands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("expectedLength");
        // The explicit size 5 keeps the closing zero byte; built from the bare literal, the array
        // would stop at 4 bytes.
        QTest::newRow("write settings with document") << int(WriteSettings) << QByteArray("<s/>\0", 5) << 5;
        QTest::newRow("write settings empty") << int(WriteSettings) << QByteArray() << 0;
        // 1000 is 0x3E8, so this row needs two bytes of the length field (E8 03) and would expose
        // a wrong byte order or a length cut to one byte.
        QTest::newRow("firmware image") << int(UpdateFirmware) << QByteArray(1000, '\xAA') << 1000;
        QTest::newRow("firmware empty") << int(UpdateFirmware) << QByteArray() << 0;
        QTest::newRow("clock with zone") << int(SetDateTime) << QByteArray(9, '\x01') << 9;
        QTest::newRow("clock empty") << int(SetDateTime) << QByteArray() << 0;
        QTest::newRow("test start ignores data") << int(TestStart) << QByteArray("x") << 0;
        QTest::newRow("read settings ignores data") << int(ReadSettings) << QByteArray("x") << 0;
    }

    void request_carriesDataOnlyForItsCommands()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, data);
        QFETCH(int, expectedLength);
        const QByteArray frame = Frame::request(Pack(quint8(command), data));
        QCOMPARE(frame.size(), 8 + expectedLength + 2);
        // The zero is appended as a char. Written as the string "\0" it would append nothing, and
        // the expected prefix would be only three bytes long.
        QCOMPARE(frame.left(4), QByteArray("\x2D\x3E", 2) + char(command) + '\0');
        // A request has its length at offset 4, an answer at offset 8, because the answer puts the
        // result byte and three more bytes in front of it.
        QCOMPARE(Frame::readLength(frame, 4), quint32(expectedLength));
        // For commands that ignore data the expected length is 0, so both sides are empty; the
        // size check above is what shows that the "x" was dropped.
        QCOMPARE(frame.mid(8, expectedLength), data.left(expectedLength));
        QVERIFY(Frame::crcMatches(frame));
    }

    // Answer frames written out byte by byte from the layout: "<-", the command, 0, the
    // result byte, three unexamined bytes, the length low byte first, the data block,
    // and the CRC-16/ARC of all of it, low byte first. The frame code is shared by the
    // program, the simulator and the tests, so it is held to these bytes, not to itself.
    void answer_isTheLayoutByteForByte_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("dataBlock");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("status");
        QTest::newRow("no data block") << int(CheckLink) << QByteArray() << 0
                                       << QByteArray::fromHex("3C2D0100" "00000000" "00000000" "91F9") << int(LinkOk);
        QTest::newRow("document and its extra byte") << int(ReadValues) << QByteArray("<v/>\0", 5) << 0
                                                     << QByteArray::fromHex("3C2D0400" "00000000" "05000000"
                                                                            "3C762F3E00" "5CF6") << int(LinkOk);
        QTest::newRow("data block of one byte") << int(ReadSettings) << QByteArray(1, '\0') << 0
                                                << QByteArray::fromHex("3C2D0200" "00000000" "01000000" "00" "0A28")
                                                << int(LinkOk);
        QTest::newRow("error answer, result 2") << 6 << QByteArray() << 2
                                                << QByteArray::fromHex("3C2D0600" "02000000" "00000000" "A1FA")
                                                << int(SentUnknownCommand);
        // Result 101 appears as 65 hex in byte 4, the first byte after the four-byte prefix.
        QTest::newRow("error answer, result 101") << int(WriteSettings) << QByteArray() << 101
                                                  << QByteArray::fromHex("3C2D0300" "65000000" "00000000" "F624")
                                                  << int(ImportXmlError);
    }

    void answer_isTheLayoutByteForByte()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, dataBlock);
        QFETCH(int, result);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        // Result 0 selects the builder for ordinary answers, and any other value the one for
        // errors, which takes no data block.
        const QByteArray built = result == 0 ? Frame::answer(quint8(command), dataBlock)
                                             : Frame::errorAnswer(quint8(command), quint8(result));
        QCOMPARE(built.toHex(), frame.toHex());
        // Checked on the handwritten frame, so the CRC reader is held to fixed bytes as well as
        // the builder.
        QVERIFY(Frame::crcMatches(frame));
        QCOMPARE(Frame::readLength(frame, 8), quint32(dataBlock.size()));
        QCOMPARE(int(Frame::judgeHeader(frame.left(12), quint8(command))), status);
    }

    void crc_isCheckedLowByteFirst()
    {
        QVERIFY(Frame::crcMatches(QByteArray::fromHex("3C2D0400" "00000000" "05000000" "3C762F3E00" "5CF6")));
        // The same frame with its last two bytes swapped, so a reader taking the high byte first
        // would accept this one and reject the one above.
        QVERIFY(!Frame::crcMatches(QByteArray::fromHex("3C2D0400" "00000000" "05000000" "3C762F3E00" "F65C")));
    }

    void judgeHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("expected");
        // Cutting at 12 bytes drops the data byte and the CRC, leaving a header that announces a
        // length of 1. The variants below are copies that each change one byte, so each row has a
        // single cause.
        const QByteArray good = Frame::answer(ReadValues, "x").left(12);
        QByteArray wrongEcho = good;
        wrongEcho[2] = char(ReadTests);
        QByteArray byte3 = good;
        byte3[3] = '\x01';
        QByteArray foreign = good;
        foreign[0] = '-';
        QTest::newRow("data follows") << good << int(ReadValues) << int(LinkOk);
        QTest::newRow("wrong echoed command") << wrongEcho << int(ReadValues) << int(AnswerNotRecognised);
        QTest::newRow("byte 3 not zero") << byte3 << int(ReadValues) << int(AnswerNotRecognised);
        QTest::newRow("not an answer") << foreign << int(ReadValues) << int(AnswerNotRecognised);
        // The error rows echo the same command they are judged against; otherwise the echo check
        // would decide the outcome and the result byte would go untested.
        QTest::newRow("result 1") << Frame::errorAnswer(3, 1).left(12) << 3 << int(DataLengthTooLarge);
        QTest::newRow("result 2") << Frame::errorAnswer(6, 2).left(12) << 6 << int(SentUnknownCommand);
        QTest::newRow("result 3") << Frame::errorAnswer(13, 3).left(12) << 13 << int(SentUnknownParameter);
        QTest::newRow("result 100") << Frame::errorAnswer(3, 100).left(12) << 3 << int(ImportError);
        QTest::newRow("result 101") << Frame::errorAnswer(3, 101).left(12) << 3 << int(ImportXmlError);
        // Result 7 is not among the error codes, so the header is accepted as if data followed,
        // even with an empty data block.
        QTest::newRow("other result bytes mean data") << Frame::answer(3, "", 7).left(12) << 3 << int(LinkOk);
        // The limit itself is still accepted and the next row, one higher, is refused, which pins
        // the comparison as inclusive.
        QTest::newRow("longest data block") << withLength(good, Frame::kMaxAnswerLength) << int(ReadValues) << int(LinkOk);
        QTest::newRow("one byte beyond the longest") << withLength(good, Frame::kMaxAnswerLength + 1) << int(ReadValues)
                                                     << int(AnswerNotRecognised);
        // Read as a signed 32-bit number this length would be -16 and slip under an upper limit,
        // so the comparison has to stay unsigned.
        QTest::newRow("4 GB announced") << withLength(good, 0xFFFFFFF0u) << int(ReadValues) << int(AnswerNotRecognised);
        // The same length is refused in the row above, where the result is 0. Here the result byte
        // decides first, so the specific error still reaches the caller.
        QTest::newRow("error answer's length is not examined")
            << withLength(Frame::errorAnswer(3, 1).left(12), 0xFFFFFFF0u) << 3 << int(DataLengthTooLarge);
    }

    void judgeHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, command);
        QFETCH(int, expected);
        QCOMPARE(int(Frame::judgeHeader(header, quint8(command))), expected);
    }

    void statusText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The statuses are plain numbers, not enumerator names, so inserting or reordering
        // enumerators shows up as a wrong text. 16 and 65535 check that values past the last text
        // fall back to the one for 11.
        QTest::newRow("0") << 0 << QStringLiteral("Не найден ни один порт.");
        QTest::newRow("1") << 1 << QStringLiteral("Не проверен порт, проверить ->");
        QTest::newRow("2") << 2 << QStringLiteral("Ошибка открытия порта, возможно он занят.");
        QTest::newRow("3") << 3 << QStringLiteral("Отправенные данные на контроллер не верны.");
        QTest::newRow("4") << 4 << QStringLiteral("Полученные данные не опознаны.");
        QTest::newRow("5") << 5 << QStringLiteral("Превышено время ожидания ответа.");
        QTest::newRow("6") << 6 << QStringLiteral("Ошибка контрольной суммы полученных данных.");
        QTest::newRow("7") << 7 << QStringLiteral("Неизвестная команда.");
        QTest::newRow("8") << 8 << QStringLiteral("Слишком большое значение поля <длина блока данных> в запросе.");
        QTest::newRow("9") << 9 << QStringLiteral("Отправлена неизвестная команда.");
        QTest::newRow("10") << 10 << QStringLiteral("Отправлен неизвестный параметр команды.");
        QTest::newRow("11") << 11 << QStringLiteral("Неизвестная ошибка");
        QTest::newRow("12") << 12 << QStringLiteral("Ошибка импорта.");
        QTest::newRow("13") << 13 << QStringLiteral("Ошибка импорта. Разбора xml.");
        QTest::newRow("14") << 14 << QStringLiteral("Ошибка экспорта.");
        QTest::newRow("15") << 15 << QStringLiteral("Связь удачна, можно работать");
        QTest::newRow("16") << 16 << QStringLiteral("Неизвестная ошибка");
        QTest::newRow("65535") << 65535 << QStringLiteral("Неизвестная ошибка");
    }

    void statusText()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        // The leading :: is needed because inside the class the plain name finds this test method,
        // not the global function.
        QCOMPARE(::statusText(static_cast<StatusSendCommand>(status)), text);
    }

    void setTime_carriesMillisecondsLittleEndianThenZone()
    {
        ControllersThread thread;
        QSignalSpy added(&thread, &ControllersThread::sigWorkerAddWork);
        // A spy that failed to connect would count nothing, so this separates a bad signal from a
        // slot that emitted nothing.
        QVERIFY(added.isValid());
        // Qt::UTC fixes the instant, so the expected bytes do not depend on the time zone of the
        // PC running the test.
        thread.slotSetTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), QByteArray(1, '\x0C'));
        QCOMPARE(added.count(), 1);
        const Pack pack = added.at(0).at(0).value<Pack>();
        QCOMPARE(int(pack.command), int(SetDateTime));
        // 2024-01-01 00:00 UTC is 1704067200000 ms, or 0x18CC251F400. Low byte first in eight
        // bytes that is 00 F4 51 C2 8C 01 00 00, and the zone byte 0C follows, nine bytes in all.
        QCOMPARE(pack.sendData, QByteArray::fromHex("00F451C28C0100000C"));
        QCOMPARE(Frame::readLength(Frame::request(pack), 4), quint32(9));
    }
};

// Runs without a GUI application, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
