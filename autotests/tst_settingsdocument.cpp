// The controller's settings document without any widget: where each of the form's
// parameters is found, what a document that does not bind whole leaves behind, the
// composite value encodings, the character sets, the field limits, the document that
// goes back to the controller, and the files kept of a received document.

#include "helpers/domtree.h"
#include "helpers/temporaryworkdir.h"

#include "documents/settingsdocument.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTextCodec>
#include <QtTest>

namespace {

// Builds settings documents as bytes, loads them into SettingsDocument and compares what comes out
// with what went in. crafted() assembles the base text from containerText() and signalLines();
// most rows derive variants by replacing exact pieces of it, so its wording, attribute order and
// line breaks are part of the tests. Round trips pass toBytes() through sentText() into a second
// SettingsDocument that plays the controller. The tests of kept files work by bare file name in
// the current folder. The list below is the container order that loads; two other orders are
// expected to fail.
const QStringList kFormOrder{"events", "epu.battery", "configuration", "identification"};

// Filters the parameter table by container and keeps the table's order, so the crafted documents
// follow the table when a parameter is added. The comparison is exact: "epu.battery" does not
// bring in the keys of "epu.upkbStartAddresses", which containerText() fetches separately.
QStringList keysOf(const char *container)
{
    QStringList keys;
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        if (qstrcmp(entry.container, container) == 0)
            keys << QString::fromLatin1(entry.key);
    }
    return keys;
}

// Derives a different value for each key, so a parameter bound to the wrong signal shows up as a
// wrong value. Several rows spell the result out, such as "v-mode" and "v-virmaName"; changing the
// prefix here means changing those texts too.
QString valueFor(const QString &key)
{
    return QStringLiteral("v-") + key;
}

// Takes the list by value because it is reversed in place. The exact form of a line, with key,
// type and value in that order and a line break at the end, is searched for by rows that move or
// remove whole signals.
QString signalLines(QStringList keys, bool reversed)
{
    if (reversed)
        std::reverse(keys.begin(), keys.end());
    QString text;
    // Both texts go into one arg() call, which fills the two places in a single pass, so a percent
    // sign in a key would not be taken for a place marker.
    for (const QString &key : keys)
        text += QStringLiteral("<signal key=\"%1\" type=\"number\" value=\"%2\"/>\n").arg(key, valueFor(key));
    return text;
}

// The "events" container is spelt out by hand because the sound alarm is bound apart from the
// parameter table, so keysOf() would not bring it in. The other containers get their signals from
// the table.
QString containerText(const QString &key, bool reversed)
{
    QString inner;
    if (key == QLatin1String("events")) {
        inner = signalLines({"events.params.relayMask", "events.params.soundAlarm"}, reversed);
    } else if (key == QLatin1String("epu.battery")) {
        // The start addresses are a container inside the battery container. In form order they
        // follow the battery's own signals, so two closing tags stand together before
        // "configuration"; the row that wraps the start addresses in a group searches for exactly
        // that.
        const QString nested = QStringLiteral("<container key=\"epu.upkbStartAddresses\">\n")
                               + signalLines(keysOf("epu.upkbStartAddresses"), reversed)
                               + QStringLiteral("</container>\n");
        const QString own = signalLines(keysOf("epu.battery"), reversed);
        // Reversing also swaps the nested container with the battery's own signals, so a reader
        // that expects the signals first is caught as well.
        inner = reversed ? nested + own : own + nested;
    } else {
        inner = signalLines(keysOf(key.toLatin1().constData()), reversed);
    }
    return QStringLiteral("<container key=\"%1\">\n%2</container>\n").arg(key, inner);
}

// A settings document with the form's containers in the given order, the controller's
// own containers before and after them, and every signal's value "v-" + its key.
QByteArray crafted(const QStringList &order = kFormOrder, bool reversedSignals = false)
{
    // The "network" container stands ahead of the form's own, so a reader has to pass over a
    // container it does not know. The declaration and the symbols element are searched for
    // literally by many rows and have to keep this spelling.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n"
                                  "<symbols symbols_latin=\"1\" symbols_any=\"2\"/>\n<signals>\n"
                                  "<container key=\"network\"><signal key=\"network.baudRate\" value=\"9600\"/></container>\n");
    for (const QString &key : order)
        text += containerText(key, reversedSignals);
    // An empty container after the form's last one, so the form's containers are not at the end of
    // the signals element either.
    text += QStringLiteral("<container key=\"service\"/>\n</signals>\n</settings>\n");
    return text.toUtf8();
}

// Works on its own copy and replaces each occurrence. Inserted text is not searched again, so a
// row may put the searched text back as part of the new one. A text that is not found changes
// nothing and raises no error, so a row whose search text no longer matches crafted() would
// quietly test the plain document.
QByteArray replaced(QByteArray bytes, const char *before, const char *after)
{
    return bytes.replace(before, after);
}

// Looks at the direct parent only. A signal inside a group without a key gives an empty string
// here, which is how a signal bound one level too deep is told from the right one.
QString containerKeyOf(const QDomElement &signal)
{
    return signal.parentNode().toElement().attribute(QStringLiteral("key"));
}

// Everything the form binds, as the tree comparison's set of keys to look past.
QSet<QString> boundKeys()
{
    // The sound alarm has its own accessors and no place in the parameter table, so it has to be
    // added by hand.
    QSet<QString> keys{QStringLiteral("events.params.soundAlarm")};
    for (const SettingsParamEntry &entry : settingsParamEntries())
        keys.insert(QString::fromLatin1(entry.key));
    return keys;
}

// Parses independently of SettingsDocument, to give the comparisons a second opinion. A parse
// failure only prints a warning and does not stop the test, so the warning is the first thing to
// look for when a comparison fails oddly.
QDomDocument parsed(const QByteArray &bytes)
{
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column))
        qWarning("not XML: %s at %d:%d", qPrintable(message), line, column);
    return document;
}

// The bytes the controller would get, without the one zero byte that ends them.
QByteArray sentText(const SettingsDocument &document)
{
    // An empty result stands both for a document that makes no bytes and for bytes without the
    // closing zero. A caller that has to tell the two apart asks toBytes() itself.
    QByteArray bytes = document.toBytes();
    if (!bytes.endsWith('\0'))
        return QByteArray();
    bytes.chop(1);
    return bytes;
}

// A document that keeps a bit of everything a controller may put around the signals.
QByteArray richDocument()
{
    QByteArray bytes = crafted();
    // The closing tag does not match "<settings>" because of its slash, so only the opening one
    // grows. The additions cover a namespace prefix, a comment, an instruction, a CDATA section,
    // escaped characters and text directly beside elements.
    bytes.replace("<settings>", "<settings version=\"2\" xmlns:olm=\"urn:x\" olm:stamp=\"7\">\n"
                                "<!-- настройки -->\n<?controller build=\"42\"?>\n"
                                "<note><![CDATA[ <raw> & text ]]>и текст &amp; &lt;знаки&gt;</note>\n");
    // The extra attributes go in front of the key, so a signal has to be found by its key
    // attribute wherever that stands among the others.
    bytes.replace("<signal key=\"floatVoltage\"",
                  "<signal name=\"Напряжение &quot;содержания&quot;\" min=\"43.2\" max=\"70.2\" e=\"-1\" key=\"floatVoltage\"");
    // The text matched here begins with the closing tag of the battery container, so the new
    // signal becomes the battery's last child, after the nested start addresses. Its key is not
    // one the form binds, and it carries a child element;
    // editedDocument_changesOnlyTheBoundValues() checks that both survive.
    bytes.replace("</container>\n<container key=\"configuration\">",
                  "<signal key=\"batteryTestPeriod\" value=\"180\"><limits low=\"0\"/></signal>\n"
                  "</container>\n<container key=\"configuration\">");
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and before a test it calls the
// slot of the same name ending in _data, then runs the test once per row. QCOMPARE and QVERIFY
// leave the slot they stand in on failure, so clean-up lines below a failed check do not run.
class TestSettingsDocument : public QObject
{
    Q_OBJECT

private:
    // Created with the test object, hence before any slot runs, and kept until the object goes.
    // The tests of kept files create, overwrite and remove files by bare name, so they depend on
    // it.
    TemporaryWorkDir workDir;

private slots:
    void initTestCase();

    void everyParameterIsBoundInItsContainer_data();
    void everyParameterIsBoundInItsContainer();
    void incompleteDocument_bindsNothing_data();
    void incompleteDocument_bindsNothing();
    void failedLoadAfterAGoodOne_leavesNothingToSend_data();
    void failedLoadAfterAGoodOne_leavesNothingToSend();
    void unboundParameters_ignoreWrites();

    void symbolTable_readsDeclaredSets_data();
    void symbolTable_readsDeclaredSets();
    void letterCode_followsTheSignalsSet_data();
    void letterCode_followsTheSignalsSet();

    void fieldType_numberBeforeString_data();
    void fieldType_numberBeforeString();
    void numberLimits_readByTheFiniteRule_data();
    void numberLimits_readByTheFiniteRule();
    void lenMax_onlyPositiveDecimalsLimit_data();
    void lenMax_onlyPositiveDecimalsLimit();

    void settingsCode_isUnsigned16BitDecimal_data();
    void settingsCode_isUnsigned16BitDecimal();
    void batteryParams_readByPosition_data();
    void batteryParams_readByPosition();
    void batteryParams_writtenAsTwoItems_data();
    void batteryParams_writtenAsTwoItems();
    void radioValues_chooseAButtonOrNone_data();
    void radioValues_chooseAButtonOrNone();
    void radioValues_writtenForTheCheckedButton_data();
    void radioValues_writtenForTheCheckedButton();
    void soundAlarm_readAndWrittenBack_data();
    void soundAlarm_readAndWrittenBack();

    void unchangedDocument_goesBackAsItCame_data();
    void unchangedDocument_goesBackAsItCame();
    void editedDocument_changesOnlyTheBoundValues();
    void otherEncoding_goesBackDeclaredAsUtf8_data();
    void otherEncoding_goesBackDeclaredAsUtf8();
    void sentBytes_readAgainToTheSameValuesOrAreNotMade_data();
    void sentBytes_readAgainToTheSameValuesOrAreNotMade();

    void instructionNamedLikeTheDeclaration_isRefusedWhereItStands_data();
    void instructionNamedLikeTheDeclaration_isRefusedWhereItStands();
    void receivedBytes_areKeptInTestSettings_data();
    void receivedBytes_areKeptInTestSettings();
    void parseError_isReportedAndDumped_data();
    void parseError_isReportedAndDumped();
    void missingKey_isNamed();
};

void TestSettingsDocument::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the tests, so nothing is written by bare
    // name without a valid work folder.
    QVERIFY(workDir.isValid());
}

// Variations that still have to bind whole, with each parameter keeping its "v-" value. Order
// inside a container, foreign elements in between and a missing symbols element make no
// difference.
void TestSettingsDocument::everyParameterIsBoundInItsContainer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("form order") << crafted();
    QTest::newRow("signals in reverse order") << crafted(kFormOrder, true);
    // A container whose key merely begins with "configuration" comes first, so a comparison by
    // prefix would bind the wrong, empty one.
    QTest::newRow("other containers between") << replaced(crafted(), "<container key=\"configuration\">",
                                                          "<container key=\"configuration.old\"/>"
                                                          "<container key=\"configuration\">");
    // The decoy "mode" with the value "x" sits inside a group just before the real signal.
    // Searching all descendants instead of direct children would return "x" rather than "v-mode".
    QTest::newRow("other elements between signals")
        << replaced(crafted(), "<signal key=\"mode\"", "<comment/><group><signal key=\"mode\" value=\"x\"/></group><signal key=\"mode\"");
    // The second "mode" goes to the end of the configuration container with the value "second";
    // the test still expects "v-mode".
    QTest::newRow("a signal twice: the first counts")
        << replaced(crafted(), "</container>\n<container key=\"identification\">",
                    "<signal key=\"mode\" value=\"second\"/></container>\n<container key=\"identification\">");
    QTest::newRow("symbols missing") << replaced(crafted(), "<symbols symbols_latin=\"1\" symbols_any=\"2\"/>", "");
}

void TestSettingsDocument::everyParameterIsBoundInItsContainer()
{
    QFETCH(QByteArray, bytes);
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::Loaded);
    QVERIFY(document.isComplete());
    QVERIFY(document.missingKey().isEmpty());
    // Ties the table's length to the constant that other tests use as the upper bound of their id
    // loops.
    QCOMPARE(settingsParamEntries().size(), kSettingsParamCount);
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        const QString key = QString::fromLatin1(entry.key);
        // Four checks on one element: that it is a signal, that it has the right key, that it sits
        // directly in the right container, and that value() returns this element's text.
        const QDomElement signal = document.element(entry.id);
        QCOMPARE(signal.tagName(), QStringLiteral("signal"));
        QCOMPARE(signal.attribute(QStringLiteral("key")), key);
        QCOMPARE(containerKeyOf(signal), QString::fromLatin1(entry.container));
        QCOMPARE(document.value(entry.id), valueFor(key));
    }
    QCOMPARE(document.soundAlarmElement().attribute(QStringLiteral("key")), QStringLiteral("events.params.soundAlarm"));
    QCOMPARE(containerKeyOf(document.soundAlarmElement()), QStringLiteral("events"));
    // The ids run from 0 to kSettingsParamCount - 1, so this one is just past the end and has to
    // give a null element instead of reading beyond the table.
    QVERIFY(document.element(kSettingsParamCount).isNull());
}

// Each row breaks one thing and names the first key that can then no longer be found. The expected
// names fit a search that goes forward through the containers in form order and looks at direct
// children.
void TestSettingsDocument::incompleteDocument_bindsNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("missingKey");
    // With "events" last, nothing follows it, so the next container sought, "epu.battery", is the
    // one reported even though it stands earlier in the document.
    QTest::newRow("containers from identification to events")
        << crafted({"identification", "configuration", "epu.battery", "events"}) << QStringLiteral("epu.battery");
    // The battery is found by passing over "configuration"; "configuration" is then sought behind
    // the battery, where only "identification" and "service" are left.
    QTest::newRow("configuration before the battery")
        << crafted({"events", "configuration", "epu.battery", "identification"}) << QStringLiteral("configuration");
    QTest::newRow("container key in other letter case")
        << replaced(crafted(), "key=\"events\"", "key=\"Events\"") << QStringLiteral("events");
    QTest::newRow("signal key in other letter case")
        << replaced(crafted(), "key=\"floatVoltage\"", "key=\"FloatVoltage\"") << QStringLiteral("floatVoltage");
    QTest::newRow("a signal missing")
        << replaced(crafted(), "key=\"virmaName\"", "key=\"virmaTitle\"") << QStringLiteral("virmaName");
    // The sound alarm is not in the parameter table, yet a document without it counts as
    // incomplete just the same.
    QTest::newRow("sound alarm missing")
        << replaced(crafted(), "key=\"events.params.soundAlarm\"", "key=\"events.params.sound\"")
        << QStringLiteral("events.params.soundAlarm");
    // The group keeps the start addresses within the battery container but one level further down,
    // so they are no longer its direct child. The second replacement closes the group between the
    // two closing tags.
    QTest::newRow("start addresses outside the battery")
        << replaced(crafted(), "<container key=\"epu.upkbStartAddresses\">", "<group><container key=\"epu.upkbStartAddresses\">")
               .replace("</container>\n</container>\n<container key=\"configuration\">",
                        "</container></group>\n</container>\n<container key=\"configuration\">")
        << QStringLiteral("epu.upkbStartAddresses");
    // The search text is a complete line as signalLines() writes it. Wrapping it leaves the signal
    // in its container but not directly in it.
    QTest::newRow("a signal nested one level too deep")
        << replaced(crafted(), "<signal key=\"mode\" type=\"number\" value=\"v-mode\"/>",
                    "<group><signal key=\"mode\" type=\"number\" value=\"v-mode\"/></group>")
        << QStringLiteral("mode");
    // The start address moves up from the nested container to the battery. The copy put in has no
    // type attribute, so the second replacement, which removes the original line, does not hit it.
    QTest::newRow("start address in the battery itself")
        << replaced(crafted(), "<signal key=\"batblockVdown\"",
                    "<signal key=\"batblockUPKB.0.msd\" value=\"1\"/><signal key=\"batblockVdown\"")
               .replace("<signal key=\"batblockUPKB.0.msd\" type=\"number\" value=\"v-batblockUPKB.0.msd\"/>", "")
        << QStringLiteral("batblockUPKB.0.msd");
    QTest::newRow("no signals element") << QByteArray("<settings><symbols symbols_a=\"1\"/></settings>")
                                        << QStringLiteral("events");
    // Only the first signals element is looked into. It is empty here, so the full one behind it
    // does not help and the first container is already missing.
    QTest::newRow("an empty signals element first")
        << replaced(crafted(), "<signals>", "<signals/><signals>") << QStringLiteral("events");
}

// Binding is all or nothing: when the last container is the one missing, the parameters found
// before it must not stay bound either, and the document makes no bytes to send.
void TestSettingsDocument::incompleteDocument_bindsNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, missingKey);
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::MissingKey);
    QCOMPARE(document.missingKey(), missingKey);
    QVERIFY(!document.isComplete());
    // quint8 is the type of the parameter ids here; the loop covers each id below
    // kSettingsParamCount, not just the ones behind the missing key.
    for (quint8 id = 0; id < kSettingsParamCount; ++id)
        QVERIFY2(document.element(id).isNull(), qPrintable(QString::number(id)));
    QVERIFY(document.soundAlarmElement().isNull());
    QVERIFY(document.toBytes().isEmpty());
    // The document itself parsed: it is kept for what it is, its sets are read.
    QVERIFY(!document.document().documentElement().isNull());
}

void TestSettingsDocument::failedLoadAfterAGoodOne_leavesNothingToSend_data()
{
    // The expected results travel as int, because a column of the enum's own type would have to be
    // declared to Qt's meta-type system first.
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("result");
    QTest::newRow("not XML") << QByteArray("<settings><signals></settings>")
                             << int(SettingsDocument::LoadResult::NotXml);
    QTest::newRow("empty") << QByteArray() << int(SettingsDocument::LoadResult::NotXml);
    QTest::newRow("partial") << replaced(crafted(), "key=\"mode\"", "key=\"Mode\"")
                             << int(SettingsDocument::LoadResult::MissingKey);
}

void TestSettingsDocument::failedLoadAfterAGoodOne_leavesNothingToSend()
{
    QFETCH(QByteArray, second);
    QFETCH(int, result);
    SettingsDocument document;
    QCOMPARE(document.load(crafted()), SettingsDocument::LoadResult::Loaded);
    // QDomElement is a reference-counted handle, not a copy, so this one still shows the first
    // document's node after the second load. A later write that reached the old tree would be
    // visible through it.
    const QDomElement earlier = document.element(SettingsParamId::VirmaName);
    QVERIFY(!document.toBytes().isEmpty());

    QCOMPARE(int(document.load(second)), result);
    QCOMPARE(int(document.lastResult()), result);
    QVERIFY(!document.isComplete());
    for (quint8 id = 0; id < kSettingsParamCount; ++id) {
        QVERIFY(document.element(id).isNull());
        QVERIFY(document.value(id).isEmpty());
    }
    QVERIFY(document.soundAlarmElement().isNull());
    QVERIFY(document.toBytes().isEmpty());
    // Writing into the form's parameters reaches neither document.
    document.setValue(SettingsParamId::VirmaName, QStringLiteral("new"));
    // Both kinds of write are tried, through a parameter id and through the sound alarm, since the
    // two are bound separately.
    document.setSoundAlarm(false);
    QCOMPARE(earlier.attribute(QStringLiteral("value")), valueFor(QStringLiteral("virmaName")));
    QVERIFY(document.toBytes().isEmpty());

    // The next document that binds whole can be sent again.
    QCOMPARE(document.load(crafted(kFormOrder, true)), SettingsDocument::LoadResult::Loaded);
    QVERIFY(document.isComplete());
    QVERIFY(document.toBytes().endsWith('\0'));
}

// A document that never loaded anything has to behave like one whose load failed: writes are
// dropped without an error, reads give empty or false, and there is nothing to send.
void TestSettingsDocument::unboundParameters_ignoreWrites()
{
    SettingsDocument document;
    QVERIFY(!document.isComplete());
    document.setValue(SettingsParamId::FloatVoltage, QStringLiteral("54.0"));
    document.setSoundAlarm(true);
    QVERIFY(document.value(SettingsParamId::FloatVoltage).isEmpty());
    QVERIFY(!document.soundAlarm());
    QVERIFY(document.toBytes().isEmpty());
    QVERIFY(document.symbolTable().isEmpty());
}

void TestSettingsDocument::symbolTable_readsDeclaredSets_data()
{
    QTest::addColumn<QByteArray>("symbols");
    QTest::addColumn<QStringList>("expected");  // "name=code", sorted
    QTest::newRow("five sets") << QByteArray("<symbols symbols_latin=\"1\" symbols_any=\"2\" symbols_phone=\"3\" "
                                             "symbols_latinSpace=\"4\" symbols_noCyrillic=\"5\"/>")
                               << QStringList{"any=2", "latin=1", "latinSpace=4", "noCyrillic=5", "phone=3"};
    QTest::newRow("other attributes are not sets") << QByteArray("<symbols version=\"3\" symbols_a=\"9\"/>")
                                                   << QStringList{"a=9"};
    // "0x5" and "five" are not decimals and give 0, while "-4" is one and keeps its sign. A set
    // with an unreadable code thus stays in the table instead of being left out.
    QTest::newRow("code not a decimal reads 0")
        << QByteArray("<symbols symbols_hex=\"0x5\" symbols_text=\"five\" symbols_neg=\"-4\"/>")
        << QStringList{"hex=0", "neg=-4", "text=0"};
    // The name is what follows the first 8 characters, the length of "symbols_", wherever that
    // prefix was found. For "my_symbols_x" these are "my_symbo", which leaves "ls_x".
    QTest::newRow("prefix anywhere, first 8 characters dropped")
        << QByteArray("<symbols my_symbols_x=\"1\"/>") << QStringList{"ls_x=1"};
    QTest::newRow("no symbols element") << QByteArray("<other symbols_a=\"1\"/>") << QStringList();
    QTest::newRow("only the first symbols element")
        << QByteArray("<symbols symbols_a=\"1\"/><symbols symbols_b=\"2\"/>") << QStringList{"a=1"};
    QTest::newRow("nested symbols do not count")
        << QByteArray("<group><symbols symbols_a=\"1\"/></group>") << QStringList();
}

void TestSettingsDocument::symbolTable_readsDeclaredSets()
{
    QFETCH(QByteArray, symbols);
    QFETCH(QStringList, expected);
    QByteArray bytes = crafted();
    // Replaces the whole symbols element of the crafted document, so the row's text alone decides
    // which sets are declared.
    bytes.replace("<symbols symbols_latin=\"1\" symbols_any=\"2\"/>", symbols);
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::Loaded);
    QStringList table;
    for (const SettingsSymbol &symbol : document.symbolTable()) {
        table << symbol.name + QLatin1Char('=') + QString::number(symbol.code);
        QCOMPARE(document.symbolCode(symbol.name), symbol.code);
    }
    // DOM attributes have no dependable order, so both lists are compared sorted. In that order
    // "latin=1" precedes "latinSpace=4", because '=' sorts before 'S'; a new row has to list its
    // sets accordingly.
    table.sort();
    QCOMPARE(table, expected);
    QCOMPARE(SettingsDocument::readSymbols(document.document().documentElement()).size(), expected.size());
    // An undeclared name gives -1, unlike a declared set with an unreadable code, which gives 0.
    QCOMPARE(document.symbolCode(QStringLiteral("unknown")), -1);
}

// The crafted document declares "latin" as 1 and "any" as 2, and names are compared with letter
// case, so "Latin" is as unknown as "greek".
void TestSettingsDocument::letterCode_followsTheSignalsSet_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("code");
    QTest::newRow("declared") << QStringLiteral("latin") << 1;
    QTest::newRow("other letter case") << QStringLiteral("Latin") << -1;
    QTest::newRow("not declared") << QStringLiteral("greek") << -1;
    QTest::newRow("none") << QString() << -1;
}

void TestSettingsDocument::letterCode_followsTheSignalsSet()
{
    QFETCH(QString, letters);
    QFETCH(int, code);
    QByteArray bytes = crafted();
    // A null string means that the signal gets no letters attribute at all; an empty one would
    // write letters="" instead.
    if (!letters.isNull())
        bytes.replace("<signal key=\"virmaName\"", "<signal letters=\"" + letters.toUtf8() + "\" key=\"virmaName\"");
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::Loaded);
    QCOMPARE(document.letterCode(document.element(SettingsParamId::VirmaName)), code);
}

void TestSettingsDocument::fieldType_numberBeforeString_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("type");
    QTest::newRow("number") << QStringLiteral("type=\"number\"") << int(SettingsFieldType::Number);
    QTest::newRow("number variant") << QStringLiteral("type=\"number_u32\"") << int(SettingsFieldType::Number);
    QTest::newRow("string") << QStringLiteral("type=\"string\"") << int(SettingsFieldType::Text);
    QTest::newRow("string variant") << QStringLiteral("type=\"string_utf8\"") << int(SettingsFieldType::Text);
    // The order of the questions decides, not the order of the words: "string" comes first in the
    // text, but "number" is asked for first.
    QTest::newRow("both words: number first") << QStringLiteral("type=\"string_number\"") << int(SettingsFieldType::Number);
    QTest::newRow("other letter case") << QStringLiteral("type=\"Number\"") << int(SettingsFieldType::Unusable);
    QTest::newRow("other word") << QStringLiteral("type=\"float\"") << int(SettingsFieldType::Unusable);
    QTest::newRow("no type") << QString() << int(SettingsFieldType::Unusable);
}

void TestSettingsDocument::fieldType_numberBeforeString()
{
    QFETCH(QString, attributes);
    QFETCH(int, type);
    const QDomDocument dom = parsed("<signal " + attributes.toUtf8() + "/>");
    QCOMPARE(int(settingsFieldType(dom.documentElement())), type);
}

// A missing exponent gives -999, while one that is present but empty or unreadable gives 0, so the
// two cases stay distinct. Limits make no such difference: missing, unreadable and not finite all
// give 0.
void TestSettingsDocument::numberLimits_readByTheFiniteRule_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<float>("top");
    QTest::addColumn<float>("bottom");
    QTest::addColumn<int>("exponent");
    QTest::newRow("one decimal") << QStringLiteral("min=\"43.2\" max=\"70.2\" e=\"-1\"") << 70.2f << 43.2f << -1;
    QTest::newRow("negative bottom") << QStringLiteral("min=\"-10\" max=\"60\" e=\"0\"") << 60.0f << -10.0f << 0;
    QTest::newRow("positive exponent") << QStringLiteral("min=\"50\" max=\"1800\" e=\"1\"") << 1800.0f << 50.0f << 1;
    // 4294967295 does not fit a float exactly and becomes 4294967296 on both sides, so the
    // comparison still holds.
    QTest::newRow("no exponent") << QStringLiteral("min=\"0\" max=\"4294967295\"") << 4294967295.0f << 0.0f << -999;
    QTest::newRow("nothing given") << QString() << 0.0f << 0.0f << -999;
    QTest::newRow("empty limits and exponent") << QStringLiteral("min=\"\" max=\"\" e=\"\"") << 0.0f << 0.0f << 0;
    QTest::newRow("malformed") << QStringLiteral("min=\"4,5\" max=\"7V\" e=\"x\"") << 0.0f << 0.0f << 0;
    QTest::newRow("not finite") << QStringLiteral("min=\"nan\" max=\"inf\"") << 0.0f << 0.0f << -999;
    // 1e39 is a valid double but lies above the largest float, about 3.4e38. It has to give 0, not
    // infinity.
    QTest::newRow("beyond single precision") << QStringLiteral("min=\"-1e39\" max=\"1e39\"") << 0.0f << 0.0f << -999;
}

void TestSettingsDocument::numberLimits_readByTheFiniteRule()
{
    QFETCH(QString, attributes);
    QFETCH(float, top);
    QFETCH(float, bottom);
    QFETCH(int, exponent);
    const QDomDocument dom = parsed("<signal type=\"number\" " + attributes.toUtf8() + "/>");
    const SettingsNumberLimits limits = settingsNumberLimits(dom.documentElement());
    // QCOMPARE allows floats a small relative difference, but against 0 that allowance vanishes,
    // so the rows expecting 0 demand exactly 0.
    QCOMPARE(limits.top, top);
    QCOMPARE(limits.bottom, bottom);
    QCOMPARE(limits.exponent, exponent);
}

// -1 means no limit. A length of 0 or below also gives -1, since taken literally it would leave a
// field that accepts no text. The unit is read independently: the row with an empty lenMax still
// has its measure.
void TestSettingsDocument::lenMax_onlyPositiveDecimalsLimit_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("measure");
    QTest::newRow("limit and unit") << QStringLiteral("lenMax=\"32\" measure=\"C10\"") << 32 << QStringLiteral("C10");
    QTest::newRow("none") << QString() << -1 << QString();
    QTest::newRow("empty") << QStringLiteral("lenMax=\"\" measure=\"А\"") << -1 << QStringLiteral("А");
    QTest::newRow("zero") << QStringLiteral("lenMax=\"0\"") << -1 << QString();
    QTest::newRow("negative") << QStringLiteral("lenMax=\"-3\"") << -1 << QString();
    QTest::newRow("not a number") << QStringLiteral("lenMax=\"many\"") << -1 << QString();
}

void TestSettingsDocument::lenMax_onlyPositiveDecimalsLimit()
{
    QFETCH(QString, attributes);
    QFETCH(int, length);
    QFETCH(QString, measure);
    const QDomDocument dom = parsed("<signal type=\"string\" " + attributes.toUtf8() + "/>");
    QCOMPARE(settingsLenMax(dom.documentElement()), length);
    QCOMPARE(settingsMeasure(dom.documentElement()), measure);
}

// What is not a whole decimal from 0 to 65535 gives 0, so the result alone cannot tell "0" from
// "x". The radio button rows further down show what follows: "x" chooses the first upkbMode button
// but no mode button.
void TestSettingsDocument::settingsCode_isUnsigned16BitDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("mode") << QStringLiteral("200") << 200;
    QTest::newRow("largest") << QStringLiteral("65535") << 65535;
    QTest::newRow("too large") << QStringLiteral("65536") << 0;
    QTest::newRow("negative") << QStringLiteral("-1") << 0;
    QTest::newRow("letters") << QStringLiteral("x") << 0;
    QTest::newRow("trailing letters") << QStringLiteral("12a") << 0;
    QTest::newRow("hexadecimal") << QStringLiteral("0x10") << 0;
    QTest::newRow("decimal point") << QStringLiteral("1.0") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestSettingsDocument::settingsCode_isUnsigned16BitDecimal()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(int(settingsCode(text)), code);
}

// The expected values fit a split at single blanks, with the first part deciding fast charge and
// the second УПКБ. "1:1 4:0 " gives "1:1", "4:0" and an empty part, hence true and false. The
// numbers before the colon play no role.
void TestSettingsDocument::batteryParams_readByPosition_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fastCharge");
    QTest::addColumn<bool>("upkb");
    QTest::newRow("1:1 4:1 ") << QStringLiteral("1:1 4:1 ") << true << true;
    QTest::newRow("1:1 4:0 ") << QStringLiteral("1:1 4:0 ") << true << false;
    QTest::newRow("1:0 4:1 ") << QStringLiteral("1:0 4:1 ") << false << true;
    QTest::newRow("1:0 4:0 ") << QStringLiteral("1:0 4:0 ") << false << false;
    // Without a blank there is a single part, and both answers come from it.
    QTest::newRow("one item sets both from one character") << QStringLiteral("1:1") << true << true;
    QTest::newRow("one item cleared") << QStringLiteral("1:0") << false << false;
    // The second of three parts is "2:0", so УПКБ is off although "4:1" follows.
    QTest::newRow("three items: second item, whatever its bit") << QStringLiteral("1:1 2:0 4:1") << true << false;
    QTest::newRow("two items without the blank: last item") << QStringLiteral("1:0 4:1") << false << true;
    QTest::newRow("bit numbers ignored") << QStringLiteral("7:1 9:1 ") << true << true;
    QTest::newRow("any digit but 0 is checked") << QStringLiteral("1:9 4:5 ") << true << true;
    QTest::newRow("a letter is not checked") << QStringLiteral("1:x 4:y ") << false << false;
    // Two blanks in a row put an empty part between the items. That empty part is the second one,
    // so УПКБ is off and "4:1" is not consulted.
    QTest::newRow("double blank: empty second part") << QStringLiteral("1:1  4:1") << true << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestSettingsDocument::batteryParams_readByPosition()
{
    QFETCH(QString, value);
    QFETCH(bool, fastCharge);
    QFETCH(bool, upkb);
    const BatteryParams params = readBatteryParams(value);
    QCOMPARE(params.fastCharge, fastCharge);
    QCOMPARE(params.upkb, upkb);
}

// The written form ends in a blank, which belongs to the value. Read back, "1:0 4:1 " still has
// "4:1" as its second part, so each of the four combinations survives the round trip.
void TestSettingsDocument::batteryParams_writtenAsTwoItems_data()
{
    QTest::addColumn<bool>("fastCharge");
    QTest::addColumn<bool>("upkb");
    QTest::addColumn<QString>("value");
    QTest::newRow("both") << true << true << QStringLiteral("1:1 4:1 ");
    QTest::newRow("fast charge") << true << false << QStringLiteral("1:1 4:0 ");
    QTest::newRow("УПКБ") << false << true << QStringLiteral("1:0 4:1 ");
    QTest::newRow("neither") << false << false << QStringLiteral("1:0 4:0 ");
}

void TestSettingsDocument::batteryParams_writtenAsTwoItems()
{
    QFETCH(bool, fastCharge);
    QFETCH(bool, upkb);
    QFETCH(QString, value);
    QCOMPARE(batteryParamsValue(fastCharge, upkb), value);
    const BatteryParams back = readBatteryParams(value);
    QCOMPARE(back.fastCharge, fastCharge);
    QCOMPARE(back.upkb, upkb);
}

void TestSettingsDocument::radioValues_chooseAButtonOrNone_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("upkbMode 0: Опрос") << "upkbMode" << "0" << 0;
    QTest::newRow("upkbMode 1: Перехват") << "upkbMode" << "1" << 1;
    // An unreadable value counts as 0, and 0 is the code of the first button here. For "mode" the
    // codes are 100 and 200, so the same "x" checks none.
    QTest::newRow("upkbMode x reads 0: Опрос") << "upkbMode" << "x" << 0;
    QTest::newRow("upkbMode 2: none") << "upkbMode" << "2" << -1;
    QTest::newRow("batblockConfig 0: 1 cell") << "batblockConfig" << "0" << 0;
    QTest::newRow("batblockConfig 1: 3 cells") << "batblockConfig" << "1" << 1;
    QTest::newRow("batblockConfig 2: 6 cells") << "batblockConfig" << "2" << 2;
    // The value is the button's code, not the number of cells: 6 cells are written as "2", and "6"
    // matches no button.
    QTest::newRow("batblockConfig 6: none") << "batblockConfig" << "6" << -1;
    QTest::newRow("mkp 0: button 1") << "mkp" << "0" << 0;
    QTest::newRow("mkp 7: button 8") << "mkp" << "7" << 7;
    QTest::newRow("mkp 8: none") << "mkp" << "8" << -1;
    QTest::newRow("mkp empty reads 0: button 1") << "mkp" << "" << 0;
    QTest::newRow("mode 100: ВИРМА") << "mode" << "100" << 0;
    QTest::newRow("mode 200: ЭПУ") << "mode" << "200" << 1;
    QTest::newRow("mode 150: none") << "mode" << "150" << -1;
    QTest::newRow("mode x reads 0: none") << "mode" << "x" << -1;
}

void TestSettingsDocument::radioValues_chooseAButtonOrNone()
{
    QFETCH(QString, parameter);
    QFETCH(QString, value);
    QFETCH(int, index);
    // The last branch takes whatever is not named before it, so a row with a misspelt parameter
    // would silently be tested as "mode".
    const int chosen = parameter == QLatin1String("upkbMode")         ? upkbModeIndex(value)
                       : parameter == QLatin1String("batblockConfig") ? batblockConfigIndex(value)
                       : parameter == QLatin1String("mkp")            ? mkpIndex(value)
                                                                      : modeIndex(value);
    QCOMPARE(chosen, index);
}

void TestSettingsDocument::radioValues_writtenForTheCheckedButton_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("value");
    QTest::newRow("Опрос") << "upkbMode" << 0 << "0";
    QTest::newRow("Перехват") << "upkbMode" << 1 << "1";
    // With nothing checked, three of the parameters write the value of their last button: "1"
    // here, "2" for the cells and "200" for the mode.
    QTest::newRow("upkbMode, none checked") << "upkbMode" << -1 << "1";
    QTest::newRow("1 cell") << "batblockConfig" << 0 << "0";
    QTest::newRow("3 cells") << "batblockConfig" << 1 << "1";
    QTest::newRow("6 cells") << "batblockConfig" << 2 << "2";
    QTest::newRow("cells, none checked") << "batblockConfig" << -1 << "2";
    QTest::newRow("МКП 1") << "mkp" << 0 << "0";
    QTest::newRow("МКП 8") << "mkp" << 7 << "7";
    // The exception: an empty text stands for leaving the received value alone. A caller must not
    // write it into the document as if it were a value.
    QTest::newRow("МКП none checked: left as it was") << "mkp" << -1 << "";
    QTest::newRow("ВИРМА") << "mode" << 0 << "100";
    QTest::newRow("ЭПУ") << "mode" << 1 << "200";
    QTest::newRow("mode, none checked") << "mode" << -1 << "200";
}

void TestSettingsDocument::radioValues_writtenForTheCheckedButton()
{
    QFETCH(QString, parameter);
    QFETCH(int, index);
    QFETCH(QString, value);
    const QString written = parameter == QLatin1String("upkbMode")         ? upkbModeValue(index)
                            : parameter == QLatin1String("batblockConfig") ? batblockConfigValue(index)
                            : parameter == QLatin1String("mkp")            ? mkpValue(index)
                                                                           : modeValue(index);
    // QString treats null and empty as equal, so the МКП row passes with either.
    QCOMPARE(written, value);
}

void TestSettingsDocument::soundAlarm_readAndWrittenBack_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("sent");
    QTest::newRow("allowed, switched off") << "1" << true << false << "0";
    QTest::newRow("off, switched on") << "0" << false << true << "1";
    // Any number but 0 reads as on, but writing normalises: "3" goes back as "1" even though the
    // switch was not moved.
    QTest::newRow("any number but 0 is allowed") << "3" << true << true << "1";
    QTest::newRow("not a number is off") << "yes" << false << false << "0";
}

void TestSettingsDocument::soundAlarm_readAndWrittenBack()
{
    QFETCH(QString, received);
    QFETCH(bool, on);
    QFETCH(bool, set);
    QFETCH(QString, sent);
    const QByteArray bytes = replaced(crafted(), "value=\"v-events.params.soundAlarm\"",
                                      "value=\"" + received.toUtf8() + "\"");
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::Loaded);
    QCOMPARE(document.soundAlarm(), on);
    document.setSoundAlarm(set);
    QCOMPARE(document.soundAlarm(), set);

    // A second document plays the controller, so the check sees the value in the bytes that would
    // be sent and not just in the tree that was edited.
    SettingsDocument controller;
    QCOMPARE(controller.load(sentText(document)), SettingsDocument::LoadResult::Loaded);
    QCOMPARE(controller.soundAlarmElement().attribute(QStringLiteral("value")), sent);
}

// The elements have to come back unchanged, while the declaration is written afresh: double
// quotes, and UTF-8 wherever an encoding was given. A missing declaration or a missing encoding is
// not added.
void TestSettingsDocument::unchangedDocument_goesBackAsItCame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("declaration");  // what the sent text starts with
    const QByteArray utf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>");
    QTest::newRow("crafted") << crafted() << utf8;
    // The expected start ends in a blank because attributes follow the tag name, and their order
    // is not fixed.
    QTest::newRow("comments, instructions, CDATA, texts and foreign attributes")
        << richDocument() << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings ");
    QTest::newRow("no declaration") << replaced(crafted(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "")
                                    << QByteArray("<settings>");
    QTest::newRow("declaration without encoding")
        << replaced(crafted(), " encoding=\"UTF-8\"", "") << QByteArray("<?xml version=\"1.0\"?>\n<settings>");
    QTest::newRow("single quotes and standalone")
        << replaced(crafted(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<settings>");
    // The malformed version "1.0&" is not handed back; the declaration goes out with a plain
    // "1.0".
    QTest::newRow("a version the parser let through")
        << replaced(crafted(), "version=\"1.0\"", "version=\"1.0&amp;\"") << utf8;
}

void TestSettingsDocument::unchangedDocument_goesBackAsItCame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, declaration);
    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::Loaded);
    const QByteArray sent = document.toBytes();
    QVERIFY(sent.endsWith('\0'));
    // The closing zero has to be the only one, since a reader that stops at the first zero would
    // otherwise lose the rest.
    QCOMPARE(sent.count('\0'), 1);
    const QByteArray text = sentText(document);
    QVERIFY2(text.startsWith(declaration), text.left(80).constData());
    // Below the declaration the document is written with four blanks per level.
    QVERIFY(text.contains("\n    <signals>\n        <container key=\"network\">\n            <signal "));
    QDomDocument back;
    QVERIFY(back.setContent(text, false));
    // Only the root elements are compared here, because the declarations may rightly differ. They
    // are looked at separately below.
    const QString difference = domDifference(parsed(bytes).documentElement(), back.documentElement());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const QDomNode received = parsed(bytes).firstChild();
    // QDom keeps the declaration as a processing instruction in front of the root. Lower case
    // evens out "utf-8" and "UTF-8"; the row with the malformed version is left out because its
    // declaration is meant to change.
    if (received.isProcessingInstruction() && !bytes.contains("&amp;\""))
        QCOMPARE(back.firstChild().nodeValue().toLower(), received.nodeValue().toLower());
}

void TestSettingsDocument::editedDocument_changesOnlyTheBoundValues()
{
    const QByteArray received = richDocument();
    SettingsDocument document;
    QCOMPARE(document.load(received), SettingsDocument::LoadResult::Loaded);
    QStringList written;
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        // The values hold quotes, an ampersand and an angle bracket, so they come back intact only
        // if attribute values are escaped, and Cyrillic letters, so the encoding is tested too.
        // The id and key make each one different.
        written << QStringLiteral("новое \"%1\" & <%2>").arg(entry.id).arg(QString::fromLatin1(entry.key));
        document.setValue(entry.id, written.last());
    }
    document.setSoundAlarm(false);

    const QByteArray text = sentText(document);
    const QString difference = domDifference(parsed(received), parsed(text), boundKeys());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    SettingsDocument controller;
    QCOMPARE(controller.load(text), SettingsDocument::LoadResult::Loaded);
    for (const SettingsParamEntry &entry : settingsParamEntries())
        QCOMPARE(controller.value(entry.id), written.at(entry.id));
    QCOMPARE(controller.soundAlarmElement().attribute(QStringLiteral("value")), QStringLiteral("0"));
    // The signal the form does not edit keeps its value and its child.
    const QDomElement period = controller.element(SettingsParamId::BatblockVdown).nextSiblingElement(QStringLiteral("signal"));
    QCOMPARE(period.attribute(QStringLiteral("key")), QStringLiteral("batteryTestPeriod"));
    QCOMPARE(period.attribute(QStringLiteral("value")), QStringLiteral("180"));
    QCOMPARE(period.firstChildElement().attribute(QStringLiteral("low")), QStringLiteral("0"));
}

// What is received in windows-1251 goes back as UTF-8, so the declaration has to change along with
// the bytes; otherwise the controller would decode the text wrongly.
void TestSettingsDocument::otherEncoding_goesBackDeclaredAsUtf8_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::newRow("windows-1251") << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
    QTest::newRow("single quotes and blanks")
        << QByteArray("<?xml  version='1.0'  encoding = 'windows-1251' ?>");
}

void TestSettingsDocument::otherEncoding_goesBackDeclaredAsUtf8()
{
    QFETCH(QByteArray, declaration);
    QTextCodec *codec = QTextCodec::codecForName("windows-1251");
    QVERIFY(codec);
    QByteArray received = replaced(crafted(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", declaration);
    // The rest of the crafted text is ASCII and has the same bytes in both encodings, so this name
    // is the one place where the declared encoding matters.
    received.replace("v-virmaName", codec->fromUnicode(QStringLiteral("Подстанция")));
    SettingsDocument document;
    QCOMPARE(document.load(received), SettingsDocument::LoadResult::Loaded);
    QCOMPARE(document.value(SettingsParamId::VirmaName), QStringLiteral("Подстанция"));

    const QByteArray text = sentText(document);
    QVERIFY2(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), text.left(60).constData());
    QVERIFY(text.contains(QStringLiteral("Подстанция").toUtf8()));
    SettingsDocument controller;
    QCOMPARE(controller.load(text), SettingsDocument::LoadResult::Loaded);
    QCOMPARE(controller.value(SettingsParamId::VirmaName), QStringLiteral("Подстанция"));
    // parsed() decodes each side by its own declaration, so this compares characters rather than
    // bytes.
    const QString difference = domDifference(parsed(received).documentElement(), parsed(text).documentElement());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestSettingsDocument::sentBytes_readAgainToTheSameValuesOrAreNotMade_data()
{
    QTest::addColumn<QByteArray>("received");
    QTextCodec *codec = QTextCodec::codecForName("windows-1251");
    const QByteArray cyrillicName = codec->fromUnicode(QStringLiteral("Подстанция"));
    const QByteArray withoutDeclaration = replaced(crafted(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "");
    QTest::newRow("windows-1251 text") << replaced(
        replaced(crafted(), "encoding=\"UTF-8\"", "encoding=\"windows-1251\""), "v-virmaName",
        cyrillicName.constData());
    // Every seed of the settings fuzzer, the documents it found among them.
    const QDir seeds(QStringLiteral(ZARION_SOURCE_DIR "/fuzz/corpus/settings"));
    // The corpus folder is read at run time, so a new seed becomes a row without a change here. If
    // the folder is not there, the list is empty and just the row above runs.
    for (const QString &name : seeds.entryList(QDir::Files)) {
        QFile seed(seeds.filePath(name));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(QStringLiteral("seed ") + name)) << seed.readAll();
    }
}

void TestSettingsDocument::sentBytes_readAgainToTheSameValuesOrAreNotMade()
{
    QFETCH(QByteArray, received);
    SettingsDocument document;
    // Seeds need not be complete documents. The skip ends the current row, and the rows after it
    // still run.
    if (document.load(received) != SettingsDocument::LoadResult::Loaded)
        QSKIP("the document does not load whole; nothing is sent from it");
    const QByteArray text = sentText(document);
    if (text.isEmpty()) {
        // sentText() is also empty when the closing zero is absent. Asking toBytes() makes sure
        // that the document really declined to make bytes.
        QVERIFY(document.toBytes().isEmpty());
        return;
    }
    SettingsDocument again;
    QCOMPARE(again.load(text), SettingsDocument::LoadResult::Loaded);
    for (const SettingsParamEntry &entry : settingsParamEntries())
        QCOMPARE(again.value(entry.id), document.value(entry.id));
    // Equal parameter values are not enough: readsLike() has to accept the reread document as a
    // whole as well.
    QVERIFY(again.readsLike(document));
}

void TestSettingsDocument::instructionNamedLikeTheDeclaration_isRefusedWhereItStands_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("line");
    QTextCodec *codec = QTextCodec::codecForName("windows-1251");
    const QByteArray cyrillicName = codec->fromUnicode(QStringLiteral("Подстанция"));
    // Only the declaration is taken out, and the line break after it stays. The windows-1251 bytes
    // of the name make the text depend on whether the encoding named in the instruction is
    // applied.
    const QByteArray withoutDeclaration = replaced(replaced(crafted(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", ""),
                                                   "v-virmaName", cyrillicName.constData());
    // Puts the instruction in front of the text, where the declaration would stand. The number is
    // the line on which the error has to be reported.
    const auto row = [&](const char *name, const QByteArray &instruction, int line) {
        QTest::newRow(name) << instruction + withoutDeclaration << line;
    };
    row("name run on", "<?xmlx version=\"1.0\" encoding=\"windows-1251\"?>", 1);
    row("long name run on", "<?xml" + QByteArray(90, 'S') + " version=\"1.0\" encoding=\"windows-1251\"?>", 1);
    row("name and encoding run on", "<?xmlSSSS encodingSSSS=\"windows-1251\"?>", 1);
    row("capital letters", "<?XMLdecl version=\"1.0\" encoding=\"windows-1251\"?>", 1);
    row("after a blank line", "\n<?xmlSSSS version=\"1.0\" encoding=\"windows-1251\"?>\n", 2);
}

// Such an instruction is no declaration, yet the bytes would be decoded by it: what
// the text says is uncertain, and a document that cannot be written back as read is
// never taken.
void TestSettingsDocument::instructionNamedLikeTheDeclaration_isRefusedWhereItStands()
{
    QFETCH(QByteArray, received);
    QFETCH(int, line);
    SettingsDocument document;
    QCOMPARE(document.load(received), SettingsDocument::LoadResult::NotXml);
    QVERIFY(!document.isComplete());
    QVERIFY(document.document().documentElement().isNull());
    QVERIFY(document.toBytes().isEmpty());
    const DocumentError error = document.parseError();
    // Only the beginning is compared; the text after the opening quotation mark is left free.
    QVERIFY2(error.message.startsWith(QStringLiteral("Вместо объявления XML стоит инструкция обработки «")),
             qPrintable(error.message));
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, 1);
}

void TestSettingsDocument::receivedBytes_areKeptInTestSettings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("document") << crafted();
    QTest::newRow("not XML") << QByteArray("<settings><broken");
    // The length has to be given: without it the array would end at the zero in front and the row
    // would test empty bytes.
    QTest::newRow("binary") << QByteArray("\x00\xff\x01<", 4);
}

void TestSettingsDocument::receivedBytes_areKeptInTestSettings()
{
    QFETCH(QByteArray, bytes);
    QFile earlier(QStringLiteral("testsettings.xml"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // An earlier file longer than the new content: if it were overwritten without being cut, the
    // leftover 'x' bytes would show in the comparison below.
    earlier.write(QByteArray(10000, 'x'));
    earlier.close();

    QVERIFY(saveReceivedSettings(bytes));
    QFile kept(QStringLiteral("testsettings.xml"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    kept.close();

    // A folder in the way (as a read-only place would) is a failure the caller may ignore.
    QVERIFY(QFile::remove(QStringLiteral("testsettings.xml")));
    // A folder of the same name cannot be opened as a file for writing, whatever rights the test
    // runs with.
    QVERIFY(QDir().mkdir(QStringLiteral("testsettings.xml")));
    QVERIFY(!saveReceivedSettings(bytes));
    // The folder has to go again, or the next row could not open its earlier file under this name.
    QVERIFY(QDir().rmdir(QStringLiteral("testsettings.xml")));
}

void TestSettingsDocument::parseError_isReportedAndDumped_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("dump written") << false
        << QStringLiteral("Данные(\"data_error_read_sett.xml\") приема сохранены на диск в корневом каталог.");
    QTest::newRow("dump not written") << true << QStringLiteral("Не удалось сохранить данные с ошибкой на диск.");
}

void TestSettingsDocument::parseError_isReportedAndDumped()
{
    QFETCH(bool, blocked);
    QFETCH(QString, lastLine);
    // "signals" is still open when the closing tag of "settings" appears on the third line, which
    // is where the parser has to report the error.
    const QByteArray bytes("<settings>\n  <signals>\n</settings>");
    // The row without the obstacle leaves its dump behind, and the folder of the blocked row could
    // not be created under the same name.
    QFile::remove(QStringLiteral("data_error_read_sett.xml"));
    if (blocked)
        QVERIFY(QDir().mkdir(QStringLiteral("data_error_read_sett.xml")));

    SettingsDocument document;
    QCOMPARE(document.load(bytes), SettingsDocument::LoadResult::NotXml);
    QVERIFY(document.document().documentElement().isNull());
    const DocumentError error = document.parseError();
    QVERIFY(!error.message.isEmpty());
    QCOMPARE(error.line, 3);
    // This call does two things: it writes the received bytes to the dump file and builds the
    // message, whose last line tells whether the writing worked. It has to come before the dump is
    // opened below.
    const QString text = settingsParseErrorText(bytes, error);
    QCOMPARE(text, QStringLiteral("Ошибка разбора полученных данных.\nТип ошибки = ") + error.message
                       + QStringLiteral("\nстрока ошибки = 3\nстолбец ошибки = ") + QString::number(error.column)
                       + QLatin1Char('\n') + lastLine);
    if (blocked) {
        QVERIFY(QDir().rmdir(QStringLiteral("data_error_read_sett.xml")));
        return;
    }
    QFile dump(QStringLiteral("data_error_read_sett.xml"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // The dump holds the bytes as they were received, not the tree, which is empty after a failed
    // parse.
    QCOMPARE(dump.readAll(), bytes);
}

void TestSettingsDocument::missingKey_isNamed()
{
    SettingsDocument document;
    // Uses the reversed container order, where "epu.battery" is the first key not found, and
    // checks the sentence made from that key.
    QCOMPARE(document.load(crafted({"identification", "configuration", "epu.battery", "events"})),
             SettingsDocument::LoadResult::MissingKey);
    QCOMPARE(settingsMissingKeyText(document.missingKey()), QStringLiteral("Не найден параметр epu.battery"));
}

// Starts the tests with a QCoreApplication, so they run without a display. The include of the moc
// file below is needed because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSettingsDocument)
#include "tst_settingsdocument.moc"
