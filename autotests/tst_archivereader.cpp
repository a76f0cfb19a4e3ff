// The controller's archive of battery tests read without any widget: which
// elements count, the integer rules (decimal, 0 when malformed or out of
// range, one-byte counters modulo 256, the low 32 bits of a time), texts kept
// as received, reading one test at a time, and refusal of text that is not XML
// with the parser's message, line and column.

#include "documents/archivereader.h"

#include <QtTest>

#include <time.h>

namespace {

// One line per test and per point, so that a whole archive compares as text:
// test: begin|duration|end_code|summ_capacity|points_count|blocks_nb
//  point: n|datetime|test_timer|summ_capacity|voltage|amperage|temperature|n:voltage:temperature ...
QString describe(const QVector<TestData> &tests)
{
    // Nothing is joined for an archive without tests, so the result is an empty text, which
    // compares equal to the QString() expected by the rows that list nothing.
    QStringList lines;
    for (const TestData &test : tests) {
        lines << QStringLiteral("test: %1|%2|%3|%4|%5|%6")
                     .arg(test.begin_datetime.toSecsSinceEpoch())
                     .arg(test.duration)
                     .arg(test.end_code)
                     .arg(test.summ_capacity)
                     .arg(test.points_count)
                     .arg(test.blocks_nb);
        // The points come from the vector itself and not from points_count, which the reader cuts
        // to one byte. A row can therefore expect a header count that differs from the number of
        // point lines below it.
        for (const PointData &point : test.points) {
            QStringList readings;
            // An absent reading text still leaves its colons, so a upkb with only n="2" prints as
            // "2::" and stays apart from a missing upkb, which prints nothing.
            for (const UpkbData &upkb : point.upkb)
                readings << QStringLiteral("%1:%2:%3").arg(upkb.n).arg(upkb.block_voltage, upkb.block_temperature);
            // The three numbers fill %1 to %3 one by one; the five texts then fill %4 to %8 in a
            // single call, so a percent sign inside a received text is not taken for a
            // placeholder. A point with no texts and no readings ends in five bars: " point:
            // 0|0|0|||||".
            lines << QStringLiteral(" point: %1|%2|%3|%4|%5|%6|%7|%8")
                         .arg(point.n)
                         .arg(point.datetime.toSecsSinceEpoch())
                         .arg(point.test_timer)
                         .arg(point.summ_capacity, point.voltage, point.amperage, point.temperature,
                              readings.join(QLatin1Char(' ')));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray archive(const QByteArray &tests)
{
    return "<archive><tests>" + tests + "</tests></archive>";
}

// Builds one test whose points can be told apart by position: the voltage of point i is "5", then
// i % 10, then ".0", so point 299 has 59.0 and point 300 has 50.0. points_count holds the full
// count, before the reader cuts it.
QByteArray manyPoints(int count)
{
    QByteArray points;
    for (int i = 1; i <= count; ++i)
        points += "<point n=\"" + QByteArray::number(i) + "\" voltage=\"5" + QByteArray::number(i % 10)
                  + ".0\"><upkb n=\"1\" block_voltage=\"13.1\"/></point>";
    return archive("<test><common points_count=\"" + QByteArray::number(count) + "\" blocks_nb=\"1\"/><points>"
                   + points + "</points></test>");
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without it and runs the
// latter once for every row added. The column names given in the _data slot must match those used
// by QFETCH and QTEST, since they are looked up as text at run time.
class TestArchiveReader : public QObject
{
    Q_OBJECT

private slots:
    void readsWellFormedArchive_data();
    void readsWellFormedArchive();
    void readsTestWithMoreThan255PointsWhole();
    void readsOneTestAtATimeInDocumentOrder();
    void sharesRepeatedReadingsAmongPoints();
    void refusesTextThatIsNotXml_data();
    void refusesTextThatIsNotXml();
};

// Rows of documents that must be accepted, each with the describe() text of what is read. To add a
// row, write out every field of the line, zeros and empty texts included, because the whole text
// is compared.
void TestArchiveReader::readsWellFormedArchive_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");

    QTest::newRow("document element alone lists nothing") << QByteArray("<archive/>") << QString();
    QTest::newRow("tests without test lists nothing") << QByteArray("<a><tests></tests></a>") << QString();
    // The tests element counts only as a child of the document element; as the document element
    // itself it yields no test, and that is still no error.
    QTest::newRow("tests as the document element lists nothing")
        << QByteArray("<tests><test><common end_code=\"2\"/></test></tests>") << QString();
    QTest::newRow("complete test, XML declaration with encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<archive>\n <tests>\n  <test>\n"
                      "   <common begin_datetime=\"1457158023\" duration=\"3600\" end_code=\"0\""
                      " summ_capacity=\"79.01\" points_count=\"2\" blocks_nb=\"2\"/>\n"
                      "   <points>\n"
                      "    <point n=\"1\" datetime=\"1457158023\" test_timer=\"0\" summ_capacity=\"0.00\""
                      " voltage=\"54.00\" amperage=\"-20.1\" temperature=\"23.5\">\n"
                      "     <upkb n=\"1\" block_voltage=\"13.50\" block_temperature=\"22.9\"/>\n"
                      "     <upkb n=\"2\" block_voltage=\"13.48\" block_temperature=\"23.0\"/>\n"
                      "    </point>\n"
                      "    <point n=\"2\" datetime=\"1457161623\" test_timer=\"3600\" summ_capacity=\"20.10\""
                      " voltage=\"48.10\" amperage=\"-19.9\" temperature=\"24.0\">\n"
                      "     <upkb n=\"1\" block_voltage=\"12.02\" block_temperature=\"23.9\"/>\n"
                      "     <upkb n=\"2\" block_voltage=\"12.00\" block_temperature=\"24.1\"/>\n"
                      "    </point>\n"
                      "   </points>\n  </test>\n </tests>\n</archive>\n")
        << QStringLiteral("test: 1457158023|3600|0|79.01|2|2\n"
                          " point: 1|1457158023|0|0.00|54.00|-20.1|23.5|1:13.50:22.9 2:13.48:23.0\n"
                          " point: 2|1457161623|3600|20.10|48.10|-19.9|24.0|1:12.02:23.9 2:12.00:24.1");
    // The later begin time stands first on purpose: the order of the document is kept and the
    // reader does not sort by time.
    QTest::newRow("two tests in document order")
        << archive("<test><common end_code=\"6\" begin_datetime=\"200\"/></test>"
                   "<test><common end_code=\"2\" begin_datetime=\"100\"/></test>")
        << QStringLiteral("test: 200|0|6||0|0\ntest: 100|0|2||0|0");
    // A test element with nothing in it still makes an entry, so the number of tests read equals
    // the number of test elements, not of those with data.
    QTest::newRow("test without common or points: zeros, empty texts and second 0")
        << archive("<test/>") << QStringLiteral("test: 0|0|0||0|0");
    QTest::newRow("end code above 8 is kept") << archive("<test><common end_code=\"9\"/></test>")
                                              << QStringLiteral("test: 0|0|9||0|0");
    // Values above 255 wrap instead of turning into 0: 300 gives 44, 256 gives 0, 257 gives 1 and
    // 511 gives 255.
    QTest::newRow("one-byte counters modulo 256")
        << archive("<test><common points_count=\"300\" blocks_nb=\"256\"/><points>"
                   "<point n=\"257\"><upkb n=\"511\"/></point></points></test>")
        << QStringLiteral("test: 0|0|0||44|0\n point: 1|0|0|||||255::");
    // One bad character spoils the whole number: "12a" is 0, not 12. An exponent, a hexadecimal
    // prefix, a fraction, an empty value and a minus sign on an unsigned field all end the same
    // way.
    QTest::newRow("malformed integers read as 0")
        << archive("<test><common begin_datetime=\"1e9\" duration=\"12a\" end_code=\"-1\" points_count=\"x\""
                   " blocks_nb=\"\"/><points><point n=\"0x10\" datetime=\"\" test_timer=\"3.5\"/></points></test>")
        << QStringLiteral("test: 0|0|0||0|0\n point: 0|0|0|||||");
    // Each value is one step or more past its range: 4294967296 is 2^32, 65536 is 2^16 and
    // 9223372036854775808 is 2^63. Unlike the counters above, these are not reduced to their low
    // bits by rule but read as 0.
    QTest::newRow("integers out of their range read as 0")
        << archive("<test><common duration=\"4294967296\" end_code=\"65536\" points_count=\"65536\""
                   " blocks_nb=\"99999999999999999999\"/><points><point n=\"65536\" test_timer=\"-5\""
                   " datetime=\"9223372036854775808\"/></points></test>")
        << QStringLiteral("test: 0|0|0||0|0\n point: 0|0|0|||||");
    // 65535 shows the difference between two fields of the same input range: end_code keeps it
    // whole, while points_count is accepted and then cut to one byte, 65535 % 256 = 255.
    QTest::newRow("largest integers of each range")
        << archive("<test><common duration=\"4294967295\" end_code=\"65535\" points_count=\"65535\"/></test>")
        << QStringLiteral("test: 0|4294967295|65535||255|0");
    QTest::newRow("blanks around digits, a plus sign and leading zeros are accepted")
        << archive("<test><common duration=\" 12 \" end_code=\"+3\" points_count=\"007\"/></test>")
        << QStringLiteral("test: 0|12|3||7|0");
    // 4294967306 is 2^32 + 10, so 10 remains. -1 has all its low 32 bits set and reads as
    // 4294967295, so a negative time is not an error, unlike a negative duration or counter.
    QTest::newRow("times keep their low 32 bits, counted unsigned")
        << archive("<test><common begin_datetime=\"4294967306\"/><points><point datetime=\"-1\"/></points></test>")
        << QStringLiteral("test: 10|0|0||0|0\n point: 0|4294967295|0|||||");
    // A decimal comma, outer blanks, "-0.0" and words must reach the caller unchanged, since these
    // fields are texts and not numbers. The upkb has no n, hence the 0 before its voltage.
    QTest::newRow("texts as received, entities decoded")
        << archive("<test><common summ_capacity=\" 12,50 \"/><points><point voltage=\"&lt;b&gt;54&lt;/b&gt;\""
                   " amperage=\"-0.0\" temperature=\"н/д\"><upkb block_voltage=\"13.50\" block_temperature=\"&amp;\"/>"
                   "</point></points></test>")
        << QStringLiteral("test: 0|0|0| 12,50 |0|0\n point: 0|0|0||<b>54</b>|-0.0|н/д|0:13.50:&");
    // The bytes of this row are UTF-8 although the declaration names another encoding. Obeying the
    // declaration would turn "нет" into other letters.
    QTest::newRow("a declared single-byte encoding does not change the controller's UTF-8")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><a><tests><test>"
                      "<common summ_capacity=\"нет\"/></test></tests></a>")
        << QStringLiteral("test: 0|0|0|нет|0|0");
    // Each known name also appears at a wrong level: tests inside x, a point directly in test, a
    // upkb directly in points and a point inside a point. Only the path document element, tests,
    // test, points, point, upkb is followed, which leaves one point with one reading, n = 2.
    QTest::newRow("other element names are skipped at every level")
        << QByteArray("<a><test/><x><tests><test/></tests></x><tests><y/><test><z/><common end_code=\"4\"/>"
                      "<point n=\"9\"/><points><p/><upkb n=\"8\"/><point n=\"1\"><w/><upkb n=\"2\"/><v/>"
                      "<point n=\"7\"/></point></points></test><other/></tests></a>")
        << QStringLiteral("test: 0|0|4||0|0\n point: 1|0|0|||||2::");
    // The text passed to archive() closes the wrapper's tests element and opens a second one,
    // which the wrapper then closes. The empty test in that second element must not be listed.
    QTest::newRow("only the first tests, common and points count")
        << archive("<test><common end_code=\"1\"/><common end_code=\"2\"/><points><point n=\"1\"/></points>"
                   "<points><point n=\"2\"/></points></test></tests><tests><test/>")
        << QStringLiteral("test: 0|0|1||0|0\n point: 1|0|0|||||");
    // blocks_nb says 2 while the points hold three, one and no readings. Code that walks the
    // readings has to use each point's own size.
    QTest::newRow("points carry their own number of readings, whatever blocks_nb says")
        << archive("<test><common blocks_nb=\"2\"/><points><point n=\"1\"><upkb n=\"1\"/><upkb n=\"2\"/>"
                   "<upkb n=\"3\"/></point><point n=\"2\"><upkb n=\"1\"/></point><point n=\"3\"/></points></test>")
        << QStringLiteral("test: 0|0|0||0|2\n point: 1|0|0|||||1:: 2:: 3::\n point: 2|0|0|||||1::\n"
                          " point: 3|0|0|||||");
    // A tab, a CR LF pair and a lone LF each become one space, the pair not two. The line end
    // written as &#10; survives, so the expected text itself breaks in the middle of a field.
    QTest::newRow("blanks in a value read as spaces, a referenced line end stays")
        << archive("<test><common summ_capacity=\"a\tb\r\nc\nd&#10;e\"/></test>")
        << QStringLiteral("test: 0|0|0|a b c d\ne|0|0");
    // The prefixes are not declared anywhere, and that is accepted. x:end_code and end_code are
    // two different attributes, so they do not count as a repeated one and the value read is 5.
    QTest::newRow("a prefixed name is a name")
        << archive("<test><c:x/><common x:end_code=\"1\" end_code=\"5\"/></test>") << QStringLiteral("test: 0|0|5||0|0");
    QTest::newRow("names in other scripts are names")
        << archive("<test><запись номер=\"1\"/><common end_code=\"2\"/></test>") << QStringLiteral("test: 0|0|2||0|0");
    // Goes through a byte order mark, a declaration, comments, an instruction and CDATA in one
    // document. &#52; is the digit 4, so references are replaced before the number is parsed, and
    // &#x410; is the Cyrillic letter А.
    QTest::newRow("references are replaced, comments and instructions pass")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- archive -->"
                      "<?controller v2?><archive><tests><test><!-- x - y --><common end_code=\"&#52;\" "
                      "summ_capacity=\"&lt;1&amp;2&gt;&#x410;&apos;&quot;\"/>text &amp; more<![CDATA[<&]]></test>"
                      "</tests></archive>\n<!-- end -->\n")
        << QStringLiteral("test: 0|0|4|<1&2>А'\"|0|0");
}

void TestArchiveReader::readsWellFormedArchive()
{
    QFETCH(QByteArray, document);
    const TestArchive result = readTestArchive(document);
    // The parser's message is shown on failure, which tells why a document was refused; without it
    // only the false flag would be seen.
    QVERIFY2(result.ok, qPrintable(result.error.message));
    QVERIFY(result.error.message.isEmpty());
    QTEST(describe(result.tests), "expected");
}

void TestArchiveReader::readsTestWithMoreThan255PointsWhole()
{
    const TestArchive result = readTestArchive(manyPoints(300));
    QVERIFY(result.ok);
    QCOMPARE(result.tests.size(), 1);
    const TestData &test = result.tests.first();
    // 300 wraps to 44 in the counter while all 300 points are kept, so points_count is not usable
    // as a loop limit or as the size of the vector.
    QCOMPARE(int(test.points_count), 300 % 256);
    QCOMPARE(test.points.size(), 300);
    QCOMPARE(int(test.points.last().n), 300 % 256);
    QCOMPARE(test.points.last().voltage, QStringLiteral("50.0"));
    // Index 298 is point 299, whose voltage is 59.0. Together with the last point's 50.0 it shows
    // that the points beyond the 255th are in place and not repeated from the start.
    QCOMPARE(test.points[298].voltage, QStringLiteral("59.0"));
    for (const PointData &point : test.points)
        QCOMPARE(point.upkb.size(), 1);
}

void TestArchiveReader::readsOneTestAtATimeInDocumentOrder()
{
    const QByteArray document = archive("<test><common end_code=\"1\"/></test><skip/>"
                                        "<test><common end_code=\"2\"/></test><test><common end_code=\"3\"/></test>");
    ArchiveReader reader(document);
    QVERIFY(reader.isXml());
    QList<int> codes;
    // The skip element between the tests must not produce an entry or end the loop: atEnd() turns
    // true only after the third test has been handed out.
    while (!reader.atEnd())
        codes << reader.readNextTest().end_code;
    QCOMPARE(codes, (QList<int>{1, 2, 3}));
    // Reading past the end is allowed and gives a test without points.
    QVERIFY(reader.readNextTest().points.isEmpty());
    QCOMPARE(describe(readTestArchive(document).tests), QStringLiteral("test: 0|0|1||0|0\ntest: 0|0|2||0|0\ntest: 0|0|3||0|0"));

    // The whole text is judged before any test is handed out: although a test element is opened
    // here, atEnd() is true at once, so a loop like the one above takes nothing from a broken
    // document.
    ArchiveReader broken("<archive><tests><test>");
    QVERIFY(!broken.isXml());
    QVERIFY(broken.atEnd());
}

// An archive repeats the same few readings thousands of times; equal texts
// share one string instead of each holding a copy.
void TestArchiveReader::sharesRepeatedReadingsAmongPoints()
{
    QByteArray points;
    for (int i = 0; i < 50; ++i)
        points += "<point><upkb block_voltage=\"13.52\" block_temperature=\"24.3\"/></point>";
    const TestArchive result = readTestArchive(archive("<test><points>" + points + "</points></test>"));
    QVERIFY(result.ok);
    const QVector<PointData> &read = result.tests.first().points;
    QCOMPARE(read.size(), 50);
    QCOMPARE(read.last().upkb.first().block_voltage, QStringLiteral("13.52"));
    QCOMPARE(read.last().upkb.first().block_temperature, QStringLiteral("24.3"));
    // Comparing the texts would also pass with fifty separate copies. isSharedWith() looks at the
    // string data itself and holds only if the first and last point refer to the same buffer.
    QVERIFY(read.first().upkb.first().block_voltage.isSharedWith(read.last().upkb.first().block_voltage));
}

// Rows of documents that must be refused, with the exact message and place. Lines and columns
// count from 1. For text wrapped by archive(), a fault in a tag is placed at the name after '<':
// in "<test><common ..." the test tag takes columns 17 to 22, '<' is 23 and the report says 24,
// whichever attribute is at fault.
void TestArchiveReader::refusesTextThatIsNotXml_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("empty") << QByteArray() << "No document element found" << 1 << 1;
    // The place is just past the last blank: the second line holds one space, so column 2.
    QTest::newRow("blanks only") << QByteArray(" \n ") << "No document element found" << 2 << 2;
    QTest::newRow("cut inside an attribute value")
        << QByteArray("<archive>\n<tests>\n<test><common summ_capacity=\"12.") << "Error parsing element attribute"
        << 3 << 30;
    QTest::newRow("cut after a test") << QByteArray("<archive><tests><test/>") << "Start-end tags mismatch" << 1
                                      << 23;
    // Columns count characters: "<тесты></" is 9 of them, so the wrong name begins at 10. Counted
    // in bytes it would be 15, since each Cyrillic letter takes two.
    QTest::newRow("end tag of another element, column in characters")
        << QByteArray("<архив>\n<тесты></архив>") << "Start-end tags mismatch" << 2 << 10;
    QTest::newRow("plain text") << QByteArray("архив") << "No document element found" << 1 << 6;
    QTest::newRow("two document elements") << QByteArray("<archive/>\n<archive/>") << "More than one document element"
                                           << 2 << 2;
    // The wrapped document is 41 characters long here: 16 of prefix, 7 for the test and 18 for the
    // two end tags. Whatever follows it begins at column 42.
    QTest::newRow("text after the document element")
        << archive("<test/>") + "conf" << "Text or markup outside the document element" << 1 << 42;
    QTest::newRow("one character after the document element")
        << archive("<test/>") + ":" << "Text or markup outside the document element" << 1 << 42;
    QTest::newRow("markup after the document element")
        << archive("<test/>") + "<![CDATA[x]]>" << "Text or markup outside the document element" << 1 << 51;
    // The NUL is added as a one-byte QByteArray because a string literal appended as a C string
    // would end at it, and the text after it would be lost from the row.
    QTest::newRow("anything after a NUL byte") << archive("<test/>") + QByteArray(1, '\0') + "<more/>"
                                               << "Null character in document" << 1 << 42;
    QTest::newRow("'<' inside an attribute value")
        << archive("<test><common summ_capacity=\"1<2\"/></test>") << "Character '<' in attribute value" << 1 << 24;
    QTest::newRow("a repeated attribute") << archive("<test><common end_code=\"3\" end_code=\"5\"/></test>")
                                          << "Attribute repeated in the same element" << 1 << 24;
    // The check covers names the reader has no use for, so a document is refused as a whole and
    // not only where its values are read.
    QTest::newRow("a repeated attribute the reader does not read")
        << archive("<test><common x=\"3\" x=\"5\"/></test>") << "Attribute repeated in the same element" << 1 << 24;
    QTest::newRow("an undefined entity in a value")
        << archive("<test><points><point voltage=\"&v;\"/></points></test>") << "Reference to an undefined entity"
        << 1 << 32;
    // In text the place is where the text begins, here column 26 after "<x>", and not an element
    // name as for attribute values.
    QTest::newRow("an undefined entity in text") << archive("<test><x>&v;</x></test>")
                                                 << "Reference to an undefined entity" << 1 << 26;
    QTest::newRow("internal entities of a document type")
        << QByteArray("<!DOCTYPE archive [<!ENTITY v \"48.0\">]>\n") + archive("<test><points><point voltage=\"&v;\"/>"
                                                                           "</points></test>")
        << "Document type declaration not accepted" << 1 << 11;
    QTest::newRow("a character XML does not allow") << archive("<test>\x01</test>") << "Character not allowed in XML"
                                                    << 1 << 23;
    QTest::newRow("a reference to a character XML does not allow")
        << archive("<test><common summ_capacity=\"&#1;\"/></test>") << "Invalid character reference" << 1 << 24;
    QTest::newRow("bytes that are not UTF-8") << archive("<test>\xC0\xAF</test>") << "Invalid UTF-8 sequence" << 1
                                              << 23;
    QTest::newRow("']]>' in text") << archive("<test>]]></test>") << "Sequence ']]>' in content" << 1 << 23;
    QTest::newRow("'--' in a comment") << archive("<test><!-- a -- b --></test>") << "Comment holds '--'" << 1 << 27;
    // archive("") supplies a valid document after the declaration, so the declaration is the only
    // fault in this row and the ones like it below.
    QTest::newRow("a declaration after a blank")
        << QByteArray(" <?xml version=\"1.0\"?>") + archive("") << "XML declaration not at start of document" << 1 << 4;
    QTest::newRow("a declaration without its version")
        << QByteArray("<?xml encoding=\"UTF-8\"?>") + archive("") << "Malformed XML declaration" << 1 << 3;
    QTest::newRow("a version other than 1.0")
        << QByteArray("<?xml version=\"1.5\"?>") + archive("") << "Malformed XML declaration" << 1 << 3;
    QTest::newRow("a declaration closed as an empty element")
        << QByteArray("<?xml version=\"1.0\"/><r?>") + archive("") << "Malformed XML declaration" << 1 << 3;
    QTest::newRow("a name XML does not allow") << archive("<test><a.b/><-x/></test>") << "Could not determine tag type"
                                               << 1 << 30;
    // The two bytes are the middle dot in UTF-8, a character XML allows inside a name but not as
    // its first.
    QTest::newRow("an attribute name that starts with a middle dot")
        << archive("<test><common \xC2\xB7x=\"2\"/></test>") << "Invalid name" << 1 << 24;
    // The literal is split before "b" because a hexadecimal escape takes every hexadecimal digit
    // that follows; joined, \xBF would swallow the letter b.
    QTest::newRow("a byte order mark inside a name")
        << archive("<test><a\xEF\xBB\xBF" "b/></test>") << "Invalid name" << 1 << 24;
    QTest::newRow("a byte order mark that begins a name")
        << archive("<test><\xEF\xBB\xBF" "b/></test>") << "Invalid name" << 1 << 24;
    QTest::newRow("two colons in a name") << archive("<test><a::b/></test>") << "Invalid name" << 1 << 24;
    QTest::newRow("a name that ends in a colon") << archive("<test><common a:=\"1\"/></test>") << "Invalid name" << 1
                                                 << 24;
    QTest::newRow("a colon in an instruction's target") << QByteArray("<?x:ml a?>") + archive("") << "Invalid name"
                                                        << 1 << 3;
    // Two good tests precede the fault, which makes this the row where returning the tests read so
    // far would show.
    QTest::newRow("a fault in the last of several tests")
        << archive("<test/><test/><test><common end_code=\"&x;\"/></test>") << "Reference to an undefined entity"
        << 1 << 38;
}

void TestArchiveReader::refusesTextThatIsNotXml()
{
    QFETCH(QByteArray, document);
    const TestArchive result = readTestArchive(document);
    QVERIFY(!result.ok);
    // A refused document gives no tests at all, even those complete before the fault, so a caller
    // cannot take part of an archive for the whole.
    QVERIFY(result.tests.isEmpty());
    QTEST(result.error.message, "message");
    QTEST(result.error.line, "line");
    QTEST(result.error.column, "column");
}

// Written out instead of a Qt Test main macro so that the zone is set before any date is
// converted. The return value of qExec() becomes the exit status, which is nonzero when a test
// fails.
int main(int argc, char **argv)
{
    // Times are held in local time; fix the zone for the run.
    qputenv("TZ", "Europe/Moscow");
    // Makes the C library take up the TZ value just set.
    tzset();
    // A core application is enough, as nothing here creates a widget, so the test runs without a
    // display.
    QCoreApplication app(argc, argv);
    TestArchiveReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archivereader.moc"
