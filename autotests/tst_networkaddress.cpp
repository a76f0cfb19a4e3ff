/*
 * Checks how address text is parsed, normalised and refused, one table row at a time. Accepted
 * text goes through parse into host and port and back out through toString in a single spelling,
 * while refused text must give an exact reason and no written form. A separate check by prefix
 * alone tells network addresses from device names before any parsing. The reasons are compared
 * word for word, so rewording a message in the parser means changing the table here too. The rows
 * share no state and can run in any order.
 */
#include "link/networkaddress.h"

#include <QTest>

// The addresses of serial device servers as operators type them.
class TestNetworkAddress : public QObject
{
    Q_OBJECT

private slots:
    // The written form drops outer blanks and leading zeros of the port and puts scheme and host
    // in lower case. Ports 1 and 65535 are the two ends of the accepted range.
    void validAddressesAreReadAndWrittenOneWay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("written");
        QTest::newRow("IPv4") << "tcp://192.168.1.20:4001" << "192.168.1.20" << 4001 << "tcp://192.168.1.20:4001";
        QTest::newRow("loopback") << "tcp://127.0.0.1:1" << "127.0.0.1" << 1 << "tcp://127.0.0.1:1";
        QTest::newRow("host name") << "tcp://moxa-plant3:4001" << "moxa-plant3" << 4001 << "tcp://moxa-plant3:4001";
        QTest::newRow("dotted name, upper case") << "TCP://Serial.Station.Local:950" << "serial.station.local" << 950
                                                 << "tcp://serial.station.local:950";
        QTest::newRow("blanks around") << "  tcp://localhost:65535 " << "localhost" << 65535 << "tcp://localhost:65535";
        // The host is kept without brackets, and toString puts them back, because otherwise the
        // colons of the address could not be told from the one before the port.
        QTest::newRow("IPv6") << "tcp://[fe80::1]:4001" << "fe80::1" << 4001 << "tcp://[fe80::1]:4001";
        QTest::newRow("IPv6 loopback") << "tcp://[::1]:4002" << "::1" << 4002 << "tcp://[::1]:4002";
        // The port is read as decimal despite the leading zero, so 04001 is 4001 and not an octal
        // number.
        QTest::newRow("leading zeros in port") << "tcp://10.0.0.1:04001" << "10.0.0.1" << 4001 << "tcp://10.0.0.1:4001";
    }

    void validAddressesAreReadAndWrittenOneWay()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, written);
        const NetworkAddress address = NetworkAddress::parse(text);
        QVERIFY2(address.isValid(), qPrintable(address.error()));
        QCOMPARE(address.host(), host);
        // QCOMPARE wants both sides of the same type, and the column holds an int.
        QCOMPARE(int(address.port()), port);
        QCOMPARE(address.toString(), written);
        QVERIFY(address.error().isEmpty());
        // Parsing the written form again must change nothing, so an address can be stored as text
        // and read back.
        QCOMPARE(NetworkAddress::parse(address.toString()).toString(), written);
    }

    void invalidAddressesAreRefusedWithTheReason_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "" << "Адрес должен начинаться с tcp://";
        QTest::newRow("serial device") << "/dev/ttyUSB0" << "Адрес должен начинаться с tcp://";
        QTest::newRow("other scheme") << "udp://10.0.0.1:4001" << "Адрес должен начинаться с tcp://";
        // No colon after the host means the port is missing; in the next row the colon is there
        // with nothing behind it, and that counts as a bad number.
        QTest::newRow("port missing") << "tcp://10.0.0.1" << "Не указан порт: tcp://УЗЕЛ:ПОРТ.";
        QTest::newRow("port empty") << "tcp://10.0.0.1:" << "Порт должен быть числом от 1 до 65535.";
        QTest::newRow("port zero") << "tcp://10.0.0.1:0" << "Порт должен быть числом от 1 до 65535.";
        QTest::newRow("port too big") << "tcp://10.0.0.1:65536" << "Порт должен быть числом от 1 до 65535.";
        // An ordinary string-to-number conversion would take "+80" as 80, so the parser has to
        // insist on digits.
        QTest::newRow("port signed") << "tcp://10.0.0.1:+80" << "Порт должен быть числом от 1 до 65535.";
        QTest::newRow("port not a number") << "tcp://10.0.0.1:http" << "Порт должен быть числом от 1 до 65535.";
        QTest::newRow("host missing") << "tcp://:4001" << "Недопустимое имя узла.";
        QTest::newRow("IPv4 out of range") << "tcp://300.1.1.1:4001" << "Недопустимый адрес IPv4.";
        // Three groups of digits could pass for a dotted host name; a host made of numbers is
        // judged as IPv4 instead and refused.
        QTest::newRow("IPv4 short") << "tcp://10.1.1:4001" << "Недопустимый адрес IPv4.";
        QTest::newRow("IPv6 without brackets") << "tcp://fe80::1:4001" << "Адрес IPv6 пишется в квадратных скобках.";
        QTest::newRow("bracket not closed") << "tcp://[fe80::1:4001" << "Не закрыта скобка адреса IPv6.";
        QTest::newRow("not IPv6 in brackets") << "tcp://[plant]:4001" << "В скобках должен стоять адрес IPv6.";
        // The explicit length of 18 bytes keeps the four zero bytes in the string; without it the
        // text would end after "f::2". A reader that stops at a zero byte would see a valid
        // address there.
        QTest::newRow("zero bytes in IPv6") << QString::fromUtf8("tcp://[f::2\0\0\0\0]:2", 18)
                                            << "В скобках должен стоять адрес IPv6.";
        QTest::newRow("blanks in brackets") << "tcp://[ ::1 ]:4001" << "В скобках должен стоять адрес IPv6.";
        QTest::newRow("IPv6 with a zone") << "tcp://[fe80::1%eth0]:4001" << "В скобках должен стоять адрес IPv6.";
        QTest::newRow("IPv6 port missing") << "tcp://[::1]" << "Не указан порт: tcp://УЗЕЛ:ПОРТ.";
        QTest::newRow("blank in host") << "tcp://plant 3:4001" << "Недопустимое имя узла.";
        // All that follows the colon is taken as the port, so "4001/x" fails as a number and not
        // as a path.
        QTest::newRow("path after port") << "tcp://10.0.0.1:4001/x" << "Порт должен быть числом от 1 до 65535.";
        QTest::newRow("user part") << "tcp://admin@10.0.0.1:4001" << "Недопустимое имя узла.";
        QTest::newRow("shell junk") << "tcp://$(reboot):4001" << "Недопустимое имя узла.";
        // In a regular expression "$" also matches before a final line break, so a host pattern
        // ending that way would let "b\n" through. The mixed-case scheme is accepted here, which
        // leaves the host as the reason.
        QTest::newRow("line break after the host") << "Tcp://b\n:6" << "Недопустимое имя узла.";
        QTest::newRow("line break after IPv4") << "tcp://10.0.0.1\n:4001" << "Недопустимое имя узла.";
        QTest::newRow("label with hyphen at end") << "tcp://plant-:4001" << "Недопустимое имя узла.";
    }

    void invalidAddressesAreRefusedWithTheReason()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const NetworkAddress address = NetworkAddress::parse(text);
        QVERIFY(!address.isValid());
        QCOMPARE(address.error(), reason);
        // A refused address has no written form, so it can't be passed on as if it were usable.
        QVERIFY(address.toString().isEmpty());
    }

    void onlyTcpAddressesCountAsNetworkPorts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("network");
        QTest::newRow("tcp") << "tcp://10.0.0.1:4001" << true;
        QTest::newRow("tcp, even when invalid") << "tcp://" << true;
        QTest::newRow("device") << "/dev/ttyUSB0" << false;
        QTest::newRow("simulator name") << "virma-sim-1234" << false;
        QTest::newRow("name starting like it") << "tcpdump" << false;
    }

    void onlyTcpAddressesCountAsNetworkPorts()
    {
        QFETCH(QString, text);
        QFETCH(bool, network);
        QCOMPARE(NetworkAddress::looksLikeNetwork(text), network);
    }
};

QTEST_GUILESS_MAIN(TestNetworkAddress)
#include "tst_networkaddress.moc"
