// The settings form against real documents: the simulator's own and small crafted ones
// that show one fault each; the form is a real dialog under the offscreen platform.

#include "helpers/boxanswerer.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/privateruntime.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/settingsdocument.h"
#include "settings/dialogsettings.h"
#include "settings/minmaxvalidator.h"
#include "settings/qqlineedit.h"
#include "settings/str1validator.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

// Drives one DialogSettings form through the steps an operator and a controller would take, and
// compares widgets, boxes, signals and files with expected values. Input is either the XML text
// fetched once from a simulator process or a small document built from a table of signal
// attributes in which a test replaces a few entries. A document goes in through slotLoadSettings,
// edits go in as key events and clicks, and the result comes out as the argument of
// sigSaveSettings, which is parsed again and read by parameter. Message boxes are answered by
// helpers that have to be armed before the call that may open a box. The fetched document is
// shared by the tests, while the dialog is built anew for each test row.
Q_DECLARE_METATYPE(QList<QMessageBox::StandardButton>)

namespace {

// Attributes of each signal of a crafted document, by key; a test replaces some.
QMap<QString, QString> defaultSignals()
{
    // Each value is the raw attribute text that is pasted into a signal element. The e attribute
    // gives the resolution as a power of ten: with -1 a value has one decimal (54.0), with -2 two
    // (0.20), with 0 it is a whole number, and with 1 it moves in tens (300, 310). The trailing
    // blank in the batteryParams value is the form in which the dialog writes it back.
    return {
        {"events.params.soundAlarm", R"(type="number" value="1" min="0" max="1" e="0")"},
        {"batteryGroupNumber", R"(type="number" value="1" min="0" max="4" e="0")"},
        {"batteryParams", R"(type="string" value="1:1 4:1 " lenMax="16" letters="any")"},
        {"batteryGroup2VCount", R"(type="number" value="24" min="11" max="30" e="0")"},
        {"batteryGrpCapacity", R"(type="number" value="100" min="5" max="600" e="0")"},
        {"batteryChargeLimCurrent", R"(type="number" value="0.20" min="0.10" max="1.00" e="-2" measure="C10")"},
        {"floatVoltage", R"(type="number" value="54.0" min="43.2" max="70.2" e="-1")"},
        {"boostVoltage", R"(type="number" value="57.6" min="57.6" max="72.0" e="-1")"},
        {"equalVoltage", R"(type="number" value="58.8" min="57.6" max="72.0" e="-1")"},
        {"maxTemperature", R"(type="number" value="45" min="30" max="60" e="0")"},
        {"testEndVoltage", R"(type="number" value="45.6" min="39.6" max="60.0" e="-1")"},
        {"upkbMode", R"(type="number" value="0" min="0" max="1" e="0")"},
        {"batblockConfig", R"(type="number" value="2" min="0" max="2" e="0")"},
        {"batblockVup", R"(type="number" value="300" min="50" max="1800" e="1")"},
        {"batblockVdown", R"(type="number" value="300" min="50" max="1800" e="0")"},
        {"batblockUPKB.0.msd", R"(type="number" value="1" min="0" max="15" e="0")"},
        {"batblockUPKB.0.mkp", R"(type="number" value="0" min="0" max="7" e="0")"},
        {"mode", R"(type="number" value="100" min="100" max="200" e="0")"},
        {"temperatureSensorExist", R"(type="number" value="1" min="0" max="1" e="0")"},
        {"virmaSerialNum", R"(type="number" value="555" min="0" max="4294967295" e="0")"},
        {"virmaName", R"(type="string" value="Plant 7" lenMax="32" letters="any")"},
    };
}

// Builds one signal element per key, in the order of the keys, so the caller's list decides what
// appears in the document and where. A key absent from the map still gives an element, but one
// without attributes, because value() then returns an empty string.
QString signalsOf(const QMap<QString, QString> &attributes, const QStringList &keys)
{
    QString text;
    // The two-argument form of arg() replaces both markers in a single pass, so a percent sign
    // followed by a digit inside the attribute text would not be taken for a marker.
    for (const QString &key : keys)
        text += QStringLiteral("<signal key=\"%1\" %2/>\n").arg(key, attributes.value(key));
    return text;
}

// A whole settings document with every parameter of the form; changes replace the
// attributes of the signals they name.
QByteArray craftedDocument(const QMap<QString, QString> &changes = {})
{
    // A change replaces the complete attribute text of its signal and is not merged with the
    // default. Passing just type and value for upkbMode therefore drops its min, max and e. A
    // changed key that is in none of the key lists below lands in the map but is never written to
    // the document.
    QMap<QString, QString> attributes = defaultSignals();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        attributes[it.key()] = it.value();
    // The order here is the order of the signals inside the epu.battery container. The two
    // batblockUPKB signals are left out because they go into a container of their own nested in
    // this one.
    const QStringList battery{"batteryGroupNumber", "batteryParams", "batteryGroup2VCount", "batteryGrpCapacity",
                              "batteryChargeLimCurrent", "floatVoltage", "boostVoltage", "equalVoltage",
                              "maxTemperature", "testEndVoltage", "upkbMode", "batblockConfig", "batblockVup",
                              "batblockVdown"};
    // The containers are written as events, epu.battery, configuration, identification, with
    // epu.upkbStartAddresses closed inside epu.battery. The order matters: the failed-load test
    // swaps the names of the first and last container and expects the load to be rejected.
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n"
                       "<symbols symbols_latin=\"1\" symbols_any=\"2\" symbols_phone=\"3\"/>\n<signals>\n"
                       "<container key=\"events\">\n")
        + signalsOf(attributes, {"events.params.soundAlarm"})
        + QStringLiteral("</container>\n<container key=\"epu.battery\">\n") + signalsOf(attributes, battery)
        + QStringLiteral("<container key=\"epu.upkbStartAddresses\">\n")
        + signalsOf(attributes, {"batblockUPKB.0.msd", "batblockUPKB.0.mkp"})
        + QStringLiteral("</container>\n</container>\n<container key=\"configuration\">\n")
        + signalsOf(attributes, {"mode", "temperatureSensorExist"})
        + QStringLiteral("</container>\n<container key=\"identification\">\n")
        + signalsOf(attributes, {"virmaSerialNum", "virmaName"})
        + QStringLiteral("</container>\n</signals>\n</settings>\n");
    return text.toUtf8();
}

// A crafted document that also carries a container the form does not show.
QByteArray withNetworkContainer(const QByteArray &document, const QString &modbusAddress)
{
    // Works on a copy, so the same base document can serve several rows. The new container goes in
    // right before the closing tag of signals and so becomes the last one there, which is where
    // networkAddress looks for it.
    QByteArray result = document;
    result.replace("</signals>", QStringLiteral("<container key=\"network\"><signal key=\"network.modbusAddress\" "
                                                "type=\"number\" value=\"%1\"/></container>\n</signals>")
                                     .arg(modbusAddress)
                                     .toUtf8());
    return result;
}

// Reads the value that withNetworkContainer put in, from the bytes the form sent. It goes to the
// last container under signals and takes its first signal, so it fits documents extended by that
// helper. When a step finds nothing, QDom hands on a null element and the result is an empty
// string.
QString networkAddress(const QByteArray &sent)
{
    QDomDocument document;
    // The closing zero byte is cut off without a check, as it is not part of the XML. The caller
    // must pass bytes that were really sent.
    document.setContent(sent.left(sent.size() - 1));
    QDomElement signal = document.documentElement().firstChildElement(QStringLiteral("signals"))
                             .lastChildElement(QStringLiteral("container"))
                             .firstChildElement(QStringLiteral("signal"));
    return signal.attribute(QStringLiteral("value"));
}

// The sent bytes without their closing zero byte, as a document.
SettingsDocument sentDocument(const QByteArray &sent)
{
    // Bytes that do not end in a zero byte are not loaded at all, so a write without the
    // terminator, or a refused write with empty bytes, yields an unloaded document.
    SettingsDocument document;
    if (sent.endsWith('\0'))
        document.load(sent.left(sent.size() - 1));
    return document;
}

// A tree as text with each element's attributes sorted: the DOM lists attributes in no
// fixed order, so equal trees may serialise differently.
QString canonical(const QDomNode &node)
{
    // Walks the tree depth first. Sorting covers attributes alone; child elements keep their
    // document order, so two trees with swapped containers still differ. Texts are trimmed so that
    // indentation around them does not count. Each node ends with the same closing mark, which
    // keeps a child distinguishable from a following sibling.
    QString text;
    if (node.isElement()) {
        const QDomElement element = node.toElement();
        QStringList attributes;
        const QDomNamedNodeMap map = element.attributes();
        // QDomNamedNodeMap gives no dependable order, hence the name=value strings are collected
        // first and sorted before they are joined.
        for (int i = 0; i < map.count(); ++i)
            attributes << map.item(i).nodeName() + QStringLiteral("=") + map.item(i).nodeValue();
        attributes.sort();
        text += QStringLiteral("<") + element.tagName() + QLatin1Char(' ') + attributes.join(QLatin1Char(' '))
                + QStringLiteral(">");
    } else if (node.isText() || node.isComment()) {
        text += node.nodeValue().trimmed();
    }
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        text += canonical(child);
    return text + QStringLiteral("</>");
}

// Bytes that do not parse give a fixed text instead of a tree. Two unparsable inputs would thus
// compare equal, so a test should make sure that at least one side holds real content.
QString canonicalTree(const QByteArray &bytes)
{
    QDomDocument document;
    if (!document.setContent(bytes))
        return QStringLiteral("not XML");
    return canonical(document.documentElement());
}

// Base is the palette role a line edit paints behind its text, which is where the form shows red
// or white. The group has to be chosen because Qt keeps separate colours for active, inactive and
// disabled widgets.
QColor baseColour(const QWidget *field, QPalette::ColorGroup group = QPalette::Active)
{
    return field->palette().color(group, QPalette::Base);
}

// First part of the limits text beside a numeric row. With limits 43.2 and 70.2 the prefix is
// followed by 43.2, a line break element, the caption for the maximum and 70.2.
const QString limitsPrefix = QStringLiteral("Минимум: ");

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test function and each of its
// data rows. A row thus starts with a fresh, unloaded form, and nothing typed in one row reaches
// the next. The helpers below hide the two halves of most tests, loading and writing, and differ
// in whether a message box is expected on the way.
class TestDialogSettings : public QObject
{
    Q_OBJECT

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
    // Filled once in initTestCase and just read after that. Tests compare sent or saved trees with
    // it, so changing it in one test would alter the expectations of those that follow.
    QByteArray simulatorDocument;
    // The form under test, owned here without a parent widget. It exists from init to cleanup and
    // is null outside that span.
    std::unique_ptr<DialogSettings> dialog;

    // Looks through the whole widget tree by object name and by type, so a widget with the right
    // name but another class is not found either. Callers mostly use the pointer at once, so the
    // name has to exist in the form; the warning tells which one was asked for.
    template<typename T>
    T *child(const QString &name) const
    {
        T *found = dialog->findChild<T *>(name);
        if (!found)
            qWarning("no child %s", qPrintable(name));
        return found;
    }
    // The object name of a row's editor is the signal key itself, so a key leads straight to its
    // widget. This fits rows edited as text; rows shown as check boxes or radio buttons, such as
    // batteryParams or mode, have an editor of another class and are reached through box() or
    // radio().
    QQLineEdit *field(const QString &key) const { return child<QQLineEdit>(key); }
    QPushButton *button(const char *name) const { return child<QPushButton>(QLatin1String(name)); }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(QLatin1String(name)); }
    QRadioButton *radio(const QString &name) const { return child<QRadioButton>(name); }

    // A box where none belongs is a fault of the form: it is closed at once and fails
    // the test, which would otherwise wait on it until CTest gives up.
    static void failOnBox(const BoxAnswerer &stray, const char *where)
    {
        // qFail records the failure but does not leave the running test, so the steps after it
        // still execute. The file and line reported are those of this helper, which is why the
        // message carries a word on where the box came up.
        if (stray.answered())
            QTest::qFail(qPrintable(QStringLiteral("unexpected box %1: «%2»").arg(QLatin1String(where), stray.text())),
                         __FILE__, __LINE__);
    }

    // Loads a document whose load shows no box.
    void load(const QByteArray &bytes)
    {
        // The answerer is armed before the load because a modal box runs its own event loop inside
        // the call, and nothing after the call would get a chance to close it.
        BoxAnswerer stray;
        // Four answers are queued so that several boxes in a row are also closed and do not stop
        // the run.
        stray.pressInTurn({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        // The form shows the time it is given as its time of opening, so it is set before the load
        // that fills the fields. A test that needs a known time calls slotLoadSettings itself,
        // since this helper overwrites the time with the present one.
        dialog->setCurrentDateTime(QDateTime::currentDateTime());
        dialog->slotLoadSettings(bytes);
        failOnBox(stray, "on load");
    }

    // Loads a document that is reported with one box; returns that box's title and text.
    QPair<QString, QString> loadReported(const QByteArray &bytes)
    {
        // One answer is prepared, for the single box a faulty document is expected to raise. It
        // must be in place before slotLoadSettings, which would otherwise wait in the box.
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        dialog->slotLoadSettings(bytes);
        // Without a box the pair stays empty, so a comparison with the expected title and text
        // fails in the test and needs no separate check here.
        if (!answerer.answered())
            return {};
        return {answerer.title(), answerer.text()};
    }

    // Types into a field as the operator does and leaves it with Return.
    void retype(const QString &key, const QString &text)
    {
        // Goes through key events because setText would pass by the validator and emit no
        // editingFinished, and the checks under test depend on both. Selecting all and pressing
        // Backspace empties the field first, so an empty text argument means a field that was
        // cleared and then left.
        QQLineEdit *edit = field(key);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Each character travels as the text of the event with an unknown key code. That way a
        // character needs no key of its own, which a decimal point, a digit or a Cyrillic letter
        // would otherwise each have to be mapped to.
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character), Qt::NoModifier);
        // Return ends the edit: this is the moment at which the form checks the value, completes
        // missing decimals and colours the field.
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Presses "Записать"; returns the bytes sent, empty when the form refused.
    QByteArray pressWrite()
    {
        // The spy is created before the click because it records just the emissions that follow
        // its construction. The signal has to be emitted during the click itself, as the count is
        // read directly afterwards.
        QSignalSpy sent(dialog.get(), &DialogSettings::sigSaveSettings);
        BoxAnswerer stray;
        stray.pressNext(QMessageBox::Ok);
        button("writeButton")->click();
        failOnBox(stray, "on writing");
        // Takes the first argument of the first emission. A disabled button ignores click(), so
        // that case too ends in an empty array, the same as a refusal.
        return sent.isEmpty() ? QByteArray() : sent.first().first().toByteArray();
    }

    // Presses "Записать" expecting a refusal box; returns its title and text.
    QPair<QString, QString> pressWriteRefused()
    {
        // A refusal needs both halves: no signal and an answered box. If the form sent anything,
        // or stayed silent, the empty pair makes the caller's comparison fail.
        QSignalSpy sent(dialog.get(), &DialogSettings::sigSaveSettings);
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        button("writeButton")->click();
        if (!sent.isEmpty() || !answerer.answered())
            return {};
        return {answerer.title(), answerer.text()};
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_hasEveryCaptionAndLimitsText_data();
    void form_hasEveryCaptionAndLimitsText();
    void form_hasItsGroupsButtonsAndChoices();
    void form_isDisabledUntilALoad_butZoneAndSyncStayUsable();
    void simulatorDocument_fillsEveryControl_data();
    void simulatorDocument_fillsEveryControl();
    void simulatorDocument_everyNumericFieldIsWhiteAndValid();
    void leavingAField_checksColoursAndCounts_data();
    void leavingAField_checksColoursAndCounts();
    void redField_turnsWhiteOnceCorrected_andWritingFollows();
    void nameField_isNeverColouredNorCounted();
    void returnInAField_pressesNoButton();
    void valueOutOfRangeInTheDocument_isRedAtOnce();
    void numericRowTypedAsText_isCheckedByItsTextRule_data();
    void numericRowTypedAsText_isCheckedByItsTextRule();
    void unusableType_isReportedOnce_andCountsValidWhenNotEmpty();
    void batteryFlags_readByPosition_andDriveTheirRows_data();
    void batteryFlags_readByPosition_andDriveTheirRows();
    void fastChargeAndUpkbClicks_greyTheirRows_greyedValuesStillWritten();
    void radioValues_checkTheirButtonOrLeaveThem_data();
    void radioValues_checkTheirButtonOrLeaveThem();
    void write_sendsTheFormIntoTheDocument();
    void write_unchangedFormSendsTheReceivedTree();
    void reset_restoresTheDocumentAndTheTimeOfOpening();
    void unitOfChargeCurrent_isAppendedOnce();
    void failedLoad_clearsTheFormAndRefusesWriting_data();
    void failedLoad_clearsTheFormAndRefusesWriting();
    void wholeLoadAfterAFailedOne_writesAgain();
    void receivedBytes_areKeptInTestsettings();
    void results_overTheVisibleDialogOrToTheMainWindow_data();
    void results_overTheVisibleDialogOrToTheMainWindow();
    void failedWrite_keepsTheSentBytes();
    void saveToFile_keepsTheDocument_andLoadFromFileFillsTheForm();
    void loadFromFile_notXml_isReportedWithoutADump_andChangesNothing();
    void loadFromFile_namedPipe_isRefusedAtOnce_andChangesNothing();
    void loadFromFile_fillsTheFormsFieldsOnly_data();
    void loadFromFile_fillsTheFormsFieldsOnly();
    void saveToFile_refusedBeforeAWholeLoad();
    void cancelledFileChoice_changesNothing();
    void screenshot_filledFromTheSimulator_withOneRedField();
};

// Fetches the simulator's settings once for the whole run. When a check fails here, Qt Test does
// not go on to the test functions, which depend on the document.
void TestDialogSettings::initTestCase()
{
    QVERIFY(runtime.isValid() && workDir.isValid());
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The reply is a list of lines: the document followed by a closing line that reads ok. That
    // last line is checked and removed before the rest is joined, as it would otherwise stand as
    // stray text after the root element.
    QStringList lines = sim.command(QStringLiteral("settings"));
    QVERIFY(!lines.isEmpty() && lines.last() == QLatin1String("ok"));
    lines.removeLast();
    simulatorDocument = lines.join(QLatin1Char('\n')).toUtf8();
    sim.stop();
    // A cheap look for one known key, so that a reply without settings stops the run here and does
    // not surface later as a row of unrelated failures.
    QVERIFY(simulatorDocument.contains("virmaSerialNum"));
}

// The chooser replaces the file dialog for saving and opening. By default it returns an empty
// name, which the form treats as a cancelled choice, so a click on a file button cannot open a
// dialog that waits for an operator. Tests that need a file install their own.
void TestDialogSettings::init()
{
    dialog = std::make_unique<DialogSettings>();
    dialog->setFileNameChooser([](QWidget *, DialogSettings::FileChoice) { return QString(); });
}

// Runs after failed tests as well, so a dialog left open by an early return from a test is
// destroyed before the next one is made.
void TestDialogSettings::cleanup()
{
    dialog.reset();
}

// One row per parameter of the form. The minimum column also selects the kind of limits text:
// empty means the label beside the field is blank, the word help means the list of permitted
// symbols, and a number means the minimum and maximum text.
void TestDialogSettings::form_hasEveryCaptionAndLimitsText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    // Uses the key both as the row name and as the first column, so a failure report names the
    // parameter directly.
    const auto row = [](const char *key, const QString &caption, const char *minimum, const char *maximum) {
        QTest::newRow(key) << QString::fromLatin1(key) << caption << QString::fromLatin1(minimum)
                           << QString::fromLatin1(maximum);
    };
    row("batteryGroupNumber", QStringLiteral("Номер тестируемой группы"), "0", "4");
    row("batteryParams", QStringLiteral("Параметры"), "", "");
    row("batteryGroup2VCount", QStringLiteral("Колличество 2В элементов"), "11", "30");
    row("batteryGrpCapacity", QStringLiteral("Ёмкость одной группы, А*ч"), "5", "600");
    // The caption ends in a comma and a blank because the unit is missing until a load: the
    // document's measure attribute, such as C10, is appended to it then.
    row("batteryChargeLimCurrent", QStringLiteral("Ограничения тока заряда, "), "0.10", "1.00");
    row("floatVoltage", QStringLiteral("Напряжение содержания, В"), "43.2", "70.2");
    row("boostVoltage", QStringLiteral("Напряжение ускоренного заряда, В"), "57.6", "72.0");
    row("equalVoltage", QStringLiteral("Напряжение выравнивающего заряда, В"), "57.6", "72.0");
    row("maxTemperature", QStringLiteral("Максимальная температура АБ, °C"), "30", "60");
    row("testEndVoltage", QStringLiteral("Напряжение завершения теста, В"), "39.6", "60.0");
    row("upkbMode", QStringLiteral("Режим работы УПКБ"), "", "");
    row("batblockConfig", QStringLiteral("Количество 2В элементов в блоке"), "", "");
    row("batblockVup", QStringLiteral("Максимальное отклонение напряжения на блоке «вверх» (ΔU ↑), мВ"), "50", "1800");
    row("batblockVdown", QStringLiteral("Максимальное отклонение напряжения на блоке «вниз» (ΔU ↓), мВ"), "50", "1800");
    row("batblockUPKB.0.msd", QStringLiteral("МСД"), "0", "15");
    row("batblockUPKB.0.mkp", QStringLiteral("МКП"), "", "");
    row("mode", QStringLiteral("Режим"), "", "");
    row("temperatureSensorExist", QStringLiteral("Датчик температуры"), "0", "1");
    row("virmaSerialNum", QStringLiteral("Серийный номер ВИРМА-В"), "0", "4294967295");
    // The name is free text, so both columns carry the marker for the symbol list in place of
    // limits.
    row("virmaName", QStringLiteral("Название ВИРМА-В"), "help", "help");
}

// Runs on a form that has loaded nothing, which shows that captions and limits come from the form
// itself and not from a document. It then checks that the key, the table of parameters and the
// widget agree on one id.
void TestDialogSettings::form_hasEveryCaptionAndLimitsText()
{
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QCOMPARE(child<QLabel>(key + QStringLiteral("Label"))->text(), caption);
    QString limits;
    if (minimum == QLatin1String("help"))
        limits = QStringLiteral("<br>Разрешённые символы:<ul><li>Пробел</li><li>Десятичные цифры</li><li>Латинские "
                                "буквы</li><li>Русские буквы</li><li>Знаки препинания, скобки и т.д.</li></ul>");
    else if (!minimum.isEmpty())
        limits = limitsPrefix + minimum + QStringLiteral("<br>Максимум: ") + maximum;
    QCOMPARE(child<QLabel>(key + QStringLiteral("Limits"))->text(), limits);

    // Each row's three widgets stand side by side in one grid row.
    QWidget *editor = child<QWidget>(key);
    QVERIFY(editor);
    // Finds the entry whose key equals the row's key and takes its id. The iterator is used
    // without a check, so a key added to the data function must also be in settingsParamEntries.
    const int id = int(std::find_if(settingsParamEntries().begin(), settingsParamEntries().end(),
                                    [&](const SettingsParamEntry &entry) { return key == QLatin1String(entry.key); })
                       ->id);
    QCOMPARE(dialog->paramById(quint8(id))->editor, editor);
    QCOMPARE(dialog->paramById(quint8(id))->key, key);
    auto *lineEdit = qobject_cast<QQLineEdit *>(editor);
    // Here the id serves as an index into the table, so the entries have to stand in the order of
    // their ids, starting at 0. An entry placed elsewhere would be compared with the wrong widget
    // kind.
    QCOMPARE(lineEdit != nullptr, settingsParamEntries().at(id).lineEdit);
    if (lineEdit)
        QCOMPARE(int(lineEdit->id), id);
}

// Checks the fixed parts of the form that need no document: titles, captions, nesting and the
// ranges of the zone boxes. The lists of names and titles are parallel, so a new group has to be
// added at the same position in both.
void TestDialogSettings::form_hasItsGroupsButtonsAndChoices()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Настройки контроллера"));
    const QStringList groups{QStringLiteral("settingsGroup"), QStringLiteral("clockGroup"), QStringLiteral("eventsGroup"),
                             QStringLiteral("batteryGroup"), QStringLiteral("upkbGroup"),
                             QStringLiteral("configurationGroup"), QStringLiteral("identificationGroup")};
    const QStringList titles{QStringLiteral("Настройки"), QStringLiteral("Дата и время"), QStringLiteral("События"),
                             QStringLiteral("Батарея"), QStringLiteral("Начальные адреса УПКБ"),
                             QStringLiteral("Конфигурация"), QStringLiteral("Идентификация")};
    for (int i = 0; i < groups.size(); ++i)
        QCOMPARE(child<QGroupBox>(groups.at(i))->title(), titles.at(i));
    // The nesting matters for behaviour as well as for looks: disabling upkbGroup disables the
    // widgets inside it, which is how one check box greys the address rows together.
    QVERIFY(child<QGroupBox>(QStringLiteral("batteryGroup"))->isAncestorOf(child<QGroupBox>(QStringLiteral("upkbGroup"))));
    QVERIFY(child<QGroupBox>(QStringLiteral("upkbGroup"))->isAncestorOf(field(QStringLiteral("batblockUPKB.0.msd"))));
    QVERIFY(child<QGroupBox>(QStringLiteral("upkbGroup"))->isAncestorOf(radio(QStringLiteral("mkpRadio8"))));

    const QList<QPair<const char *, QString>> buttons{
        {"writeButton", QStringLiteral("Записать")}, {"closeButton", QStringLiteral("Закрыть")},
        {"resetButton", QStringLiteral("Сбросить")}, {"writeTimeButton", QStringLiteral("Записать: дату/время")},
        {"syncButton", QStringLiteral("Синхронизировать время")},
        {"saveFileButton", QStringLiteral("Сохранить в файл...")},
        {"loadFileButton", QStringLiteral("Загрузить из файла...")}};
    for (const auto &pair : buttons)
        QCOMPARE(button(pair.first)->text(), pair.second);
    QCOMPARE(box("fastChargeBox")->text(), QStringLiteral("Ускоренный заряд"));
    QCOMPARE(box("upkbBox")->text(), QStringLiteral("УПКБ"));
    QCOMPARE(box("soundAlarmBox")->text(), QStringLiteral("Звуковая сигнализация разрешена"));
    const QList<QPair<QString, QString>> radios{
        {QStringLiteral("pollRadio"), QStringLiteral("Опрос")}, {QStringLiteral("interceptRadio"), QStringLiteral("Перехват")},
        {QStringLiteral("cellsRadio1"), QStringLiteral("1")}, {QStringLiteral("cellsRadio3"), QStringLiteral("3")},
        {QStringLiteral("cellsRadio6"), QStringLiteral("6")}, {QStringLiteral("modeVirmaRadio"), QStringLiteral("ВИРМА")},
        {QStringLiteral("modeEpuRadio"), QStringLiteral("ЭПУ")}};
    for (const auto &pair : radios)
        QCOMPARE(radio(pair.first)->text(), pair.second);
    // Buttons count from 1 while the document's value counts from 0, so value 0 belongs to
    // mkpRadio1 and value 7 to mkpRadio8.
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(radio(QStringLiteral("mkpRadio%1").arg(i))->text(), QString::number(i));

    auto *hours = child<QSpinBox>(QStringLiteral("zoneHours"));
    auto *minutes = child<QSpinBox>(QStringLiteral("zoneMinutes"));
    // Minimum, maximum and step are compared as one list, so a failure shows at which of the three
    // positions the values differ.
    QCOMPARE(QList<int>({hours->minimum(), hours->maximum(), hours->singleStep()}), QList<int>({-12, 13, 1}));
    QCOMPARE(QList<int>({minutes->minimum(), minutes->maximum(), minutes->singleStep()}), QList<int>({-60, 60, 15}));
    QCOMPARE(hours->suffix(), QStringLiteral(" Ч."));
    QCOMPARE(minutes->suffix(), QStringLiteral(" М."));
    QCOMPARE(hours->buttonSymbols(), QAbstractSpinBox::PlusMinus);
    QCOMPARE(child<QDateTimeEdit>(QStringLiteral("dateTimeEdit"))->displayFormat(), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    auto *scroll = child<QScrollArea>(QStringLiteral("scrollArea"));
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The same widgets are looked at before and after a load. The zone boxes and the sync button are
// usable from the start, as the zone is not taken from the document; the rows, the clock and the
// write, close and reset buttons wait for one.
void TestDialogSettings::form_isDisabledUntilALoad_butZoneAndSyncStayUsable()
{
    for (const char *key : {"virmaSerialNum", "boostVoltage", "batteryParams", "mode"})
        QVERIFY2(!child<QWidget>(QLatin1String(key))->isEnabled(), key);
    QVERIFY(!child<QLabel>(QStringLiteral("floatVoltageLabel"))->isEnabled());
    for (const char *name : {"writeButton", "closeButton", "resetButton", "writeTimeButton"})
        QVERIFY2(!button(name)->isEnabled(), name);
    QVERIFY(!box("soundAlarmBox")->isEnabled());
    QVERIFY(!child<QDateTimeEdit>(QStringLiteral("dateTimeEdit"))->isEnabled());
    QVERIFY(button("syncButton")->isEnabled());
    QVERIFY(child<QSpinBox>(QStringLiteral("zoneHours"))->isEnabled());
    QVERIFY(child<QSpinBox>(QStringLiteral("zoneMinutes"))->isEnabled());

    load(simulatorDocument);
    for (const char *key : {"virmaSerialNum", "boostVoltage", "batteryParams", "mode"})
        QVERIFY2(child<QWidget>(QLatin1String(key))->isEnabled(), key);
    for (const char *name : {"writeButton", "closeButton", "resetButton", "writeTimeButton"})
        QVERIFY2(button(name)->isEnabled(), name);
    QVERIFY(child<QDateTimeEdit>(QStringLiteral("dateTimeEdit"))->isEnabled());
}

// The expected texts are those of the simulator's document, not of the crafted one. The two differ
// in places: the charge current is 0.10 here and 0.20 in the crafted defaults, and the serial
// number is 20231107 against 555.
void TestDialogSettings::simulatorDocument_fillsEveryControl_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("group number") << "batteryGroupNumber" << "1";
    QTest::newRow("cells") << "batteryGroup2VCount" << "24";
    QTest::newRow("capacity") << "batteryGrpCapacity" << "100";
    QTest::newRow("charge current") << "batteryChargeLimCurrent" << "0.10";
    QTest::newRow("float") << "floatVoltage" << "54.0";
    QTest::newRow("boost") << "boostVoltage" << "57.6";
    QTest::newRow("equalizing") << "equalVoltage" << "58.8";
    QTest::newRow("temperature") << "maxTemperature" << "45";
    QTest::newRow("test end") << "testEndVoltage" << "45.6";
    QTest::newRow("up") << "batblockVup" << "300";
    QTest::newRow("down") << "batblockVdown" << "300";
    QTest::newRow("msd") << "batblockUPKB.0.msd" << "1";
    QTest::newRow("sensor") << "temperatureSensorExist" << "1";
    QTest::newRow("serial") << "virmaSerialNum" << "20231107";
    QTest::newRow("name") << "virmaName" << "ВИРМА-В имитатор";
}

// Each row loads the document into a new form and compares one text field. The boxes, radio
// buttons and unit label below are checked again with each row, since a load fills the whole form.
void TestDialogSettings::simulatorDocument_fillsEveryControl()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    load(simulatorDocument);
    QCOMPARE(field(key)->text(), text);
    QVERIFY(box("fastChargeBox")->isChecked());
    QVERIFY(box("upkbBox")->isChecked());
    QVERIFY(box("soundAlarmBox")->isChecked());
    // Both buttons of a pair are read, because a checked button alone would not show that the
    // other one was released.
    QVERIFY(radio(QStringLiteral("pollRadio"))->isChecked() && !radio(QStringLiteral("interceptRadio"))->isChecked());
    QVERIFY(radio(QStringLiteral("cellsRadio6"))->isChecked() && !radio(QStringLiteral("cellsRadio1"))->isChecked());
    QVERIFY(radio(QStringLiteral("mkpRadio1"))->isChecked());
    QVERIFY(radio(QStringLiteral("modeVirmaRadio"))->isChecked() && !radio(QStringLiteral("modeEpuRadio"))->isChecked());
    QCOMPARE(child<QLabel>(QStringLiteral("batteryChargeLimCurrentLabel"))->text(),
             QStringLiteral("Ограничения тока заряда, C10"));
    QVERIFY(dialog->settingsDocument().isComplete());
}

// A clean load must leave no field counted as invalid. This is the starting point the later tests
// rely on when they expect exactly one invalid field after one bad entry.
void TestDialogSettings::simulatorDocument_everyNumericFieldIsWhiteAndValid()
{
    load(simulatorDocument);
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        // Rows without a text field have no colour to check, and the name is skipped because it is
        // never coloured.
        if (!entry.lineEdit || entry.id == SettingsParamId::VirmaName)
            continue;
        QQLineEdit *edit = field(QLatin1String(entry.key));
        // Qt picks the colour group by the state of the widget and its window. A colour set for
        // the active group alone would change as soon as the window lost focus or the field was
        // greyed, so all three are compared.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(baseColour(edit, group), QColor(Qt::white));
        // The cast tells the numeric validator from a validator for text, so a numeric row that
        // got the wrong rule fails even though its colour is right.
        QVERIFY2(qobject_cast<const MinMaxValidator *>(edit->validator()), entry.key);
    }
    // The simulator names a character rule for the name and a length limit.
    QCOMPARE(field(QStringLiteral("virmaName"))->maxLength(), 32);
    QVERIFY(field(QStringLiteral("virmaName"))->validator());
}

// The shown column holds the text after the field has been left. It differs from the typed one
// just where missing decimals are added; a rejected text stays as it was typed, so the operator
// can correct it.
void TestDialogSettings::leavingAField_checksColoursAndCounts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("valid");
    QTest::newRow("emptied") << "floatVoltage" << "" << "" << false;
    // The lower limit is 43.2, so 5 is too small, yet it is also how an operator begins to type
    // 54.0. It therefore has to be typable and is judged when the field is left.
    QTest::newRow("below a positive minimum") << "floatVoltage" << "5" << "5" << false;
    QTest::newRow("one decimal completed") << "boostVoltage" << "60" << "60.0" << true;
    // The limits belong to the range: 57.6 is the minimum itself and counts as valid.
    QTest::newRow("the minimum's own text") << "boostVoltage" << "57.6" << "57.6" << true;
    QTest::newRow("too many decimals") << "boostVoltage" << "57.65" << "57.65" << false;
    QTest::newRow("two decimals completed") << "batteryChargeLimCurrent" << "0.5" << "0.50" << true;
    // A whole-number field does not take a point even when the value is whole, so 12.0 is rejected
    // while 12 passes.
    QTest::newRow("whole number with a point") << "batteryGroup2VCount" << "12.0" << "12.0" << false;
    QTest::newRow("whole number") << "batteryGroup2VCount" << "12" << "12" << true;
    // With a resolution of tens the value must divide by ten: 350 passes and 355 does not, though
    // both lie between 50 and 1800.
    QTest::newRow("tens: a multiple") << "batblockVup" << "350" << "350" << true;
    QTest::newRow("tens: not a multiple") << "batblockVup" << "355" << "355" << false;
    // 4294967295 is the largest unsigned 32-bit number and the upper limit of this row. It does
    // not fit a signed 32-bit integer, so the row would fail if the value were compared as one.
    QTest::newRow("no resolution: any number in range") << "virmaSerialNum" << "4294967295" << "4294967295" << true;
}

// Each row starts from a valid load and edits one field, so the set of invalid ids must hold
// exactly that field or nothing. The count check after the membership check shows that no other
// field was touched.
void TestDialogSettings::leavingAField_checksColoursAndCounts()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, valid);
    load(simulatorDocument);
    dialog->show();
    // The window has to be up before typing, as moving the focus between fields is part of leaving
    // one.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    retype(key, typed);
    QQLineEdit *edit = field(key);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(baseColour(edit), QColor(valid ? Qt::white : Qt::red));
    QCOMPARE(baseColour(edit, QPalette::Inactive), QColor(valid ? Qt::white : Qt::red));
    QCOMPARE(dialog->invalidFieldIds().contains(edit->id), !valid);
    QCOMPARE(dialog->invalidFieldIds().size(), valid ? 0 : 1);
}

// Follows one field from good to bad and back. While it is empty the write button brings a refusal
// and sends nothing; after 55 is typed and completed to 55.0, the id leaves the set and the same
// button sends the value.
void TestDialogSettings::redField_turnsWhiteOnceCorrected_andWritingFollows()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    retype(QStringLiteral("floatVoltage"), QString());
    QCOMPARE(pressWriteRefused(), qMakePair(QStringLiteral("Ошибка"), QStringLiteral("Не корректно заполнены поля.")));
    retype(QStringLiteral("floatVoltage"), QStringLiteral("55"));
    QCOMPARE(field(QStringLiteral("floatVoltage"))->text(), QStringLiteral("55.0"));
    QCOMPARE(baseColour(field(QStringLiteral("floatVoltage"))), QColor(Qt::white));
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    QCOMPARE(sentDocument(pressWrite()).value(SettingsParamId::FloatVoltage), QStringLiteral("55.0"));
}

void TestDialogSettings::nameField_isNeverColouredNorCounted()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The colour is compared with what the field had before the edit and not with white, because
    // the form sets no colour of its own here.
    const QColor before = baseColour(field(QStringLiteral("virmaName")));
    retype(QStringLiteral("virmaName"), QString());
    QCOMPARE(baseColour(field(QStringLiteral("virmaName"))), before);
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    // An empty name is a legal value: the write goes through and the document carries an empty
    // string.
    QCOMPARE(sentDocument(pressWrite()).value(SettingsParamId::VirmaName), QString());
}

// In a Qt dialog Return activates the default button, and a QPushButton placed in a dialog becomes
// an autoDefault one unless told otherwise. Ending an edit with Return would then write the
// settings or the clock, or close the form.
void TestDialogSettings::returnInAField_pressesNoButton()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QSignalSpy clock(dialog.get(), &DialogSettings::sigSetDateTime);
    QSignalSpy written(dialog.get(), &DialogSettings::sigSaveSettings);
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("7"));
    retype(QStringLiteral("virmaName"), QStringLiteral("Plant"));
    QCOMPARE(clock.count(), 0);
    QCOMPARE(written.count(), 0);
    QVERIFY(dialog->isVisible());
    // Covers the buttons found in the dialog one by one, so a button added later without
    // autoDefault switched off is caught here as well.
    for (QPushButton *pushButton : dialog->findChildren<QPushButton *>())
        QVERIFY2(!pushButton->isDefault() && !pushButton->autoDefault(), qPrintable(pushButton->text()));
}

void TestDialogSettings::valueOutOfRangeInTheDocument_isRedAtOnce()
{
    // The voltage of 80.0 lies above its maximum of 70.2. The cell count is given one decimal by
    // e, so its 12 must come out as 12.0; it lies between 11 and 30 and is not counted as invalid.
    load(craftedDocument({{"floatVoltage", R"(type="number" value="80.0" min="43.2" max="70.2" e="-1")"},
                          {"batteryGroup2VCount", R"(type="number" value="12" min="11" max="30" e="-1")"}}));
    QCOMPARE(baseColour(field(QStringLiteral("floatVoltage"))), QColor(Qt::red));
    // A value short of its decimals is completed at once, as leaving the field would.
    QCOMPARE(field(QStringLiteral("batteryGroup2VCount"))->text(), QStringLiteral("12.0"));
    // Compares the whole set and not just its size, which shows that the completed value stayed
    // valid while the voltage did not.
    QCOMPARE(dialog->invalidFieldIds(), QSet<quint8>{SettingsParamId::FloatVoltage});
    QCOMPARE(pressWriteRefused().second, QStringLiteral("Не корректно заполнены поля."));
}

// The type in the document, and not the row, decides which check applies: a row that normally
// holds a number is given as a string here. The letters attribute names the rule; latin matches
// the symbols_latin attribute of the crafted document, while nowhere matches none, and text is
// then accepted as it stands.
void TestDialogSettings::numericRowTypedAsText_isCheckedByItsTextRule_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("latin rule, latin text") << R"(type="string" value="A1" letters="latin")" << "A1" << true;
    QTest::newRow("latin rule, a blank from the document") << R"(type="string" value="A 1" letters="latin")"
                                                           << "A 1" << false;
    // Under a named rule an empty text is rejected.
    QTest::newRow("latin rule, empty") << R"(type="string" value="" letters="latin")" << "" << false;
    QTest::newRow("no rule named") << R"(type="string" value="x y" letters="nowhere")" << "x y" << true;
}

void TestDialogSettings::numericRowTypedAsText_isCheckedByItsTextRule()
{
    QFETCH(QString, attributes);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // A value from the document is put into the field even if the operator could not have typed
    // it. The blank in A 1 is thus shown unchanged and marked red, and not silently dropped.
    load(craftedDocument({{"batteryGroupNumber", attributes}}));
    QQLineEdit *edit = field(QStringLiteral("batteryGroupNumber"));
    QCOMPARE(edit->text(), text);
    // The numeric validator must not be left on the field when the document declares text, as it
    // would reject letters.
    QVERIFY(!qobject_cast<const MinMaxValidator *>(edit->validator()));
    QCOMPARE(baseColour(edit), QColor(valid ? Qt::white : Qt::red));
    QCOMPARE(dialog->invalidFieldIds().contains(SettingsParamId::BatteryGroupNumber), !valid);
}

// A type the form does not know raises one box whose text is the type's name, and the load goes
// on. With no rule to apply the field gets no validator, and the sole condition left is that it is
// not empty.
void TestDialogSettings::unusableType_isReportedOnce_andCountsValidWhenNotEmpty()
{
    const QPair<QString, QString> shown = loadReported(
        craftedDocument({{"temperatureSensorExist", R"(type="bool" value="1")"}}));
    QCOMPARE(shown, qMakePair(QStringLiteral("Ошибка обработки данных"), QStringLiteral("bool")));
    QQLineEdit *edit = field(QStringLiteral("temperatureSensorExist"));
    QVERIFY(!edit->validator());
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QCOMPARE(baseColour(edit), QColor(Qt::white));
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    edit->setText(QString());
    // setText does not emit editingFinished, so the signal is raised by hand to make the form
    // check the field as if it had been left.
    emit edit->editingFinished();
    QCOMPARE(baseColour(edit), QColor(Qt::red));
    QCOMPARE(dialog->invalidFieldIds(), QSet<quint8>{SettingsParamId::TemperatureSensorExist});
}

// The value is a list of number:state items separated by blanks. The item's position decides what
// it controls, the first the fast charge and the second the UPKB, and the number before the colon
// is not looked at.
void TestDialogSettings::batteryFlags_readByPosition_andDriveTheirRows_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fastCharge");
    QTest::addColumn<bool>("upkb");
    QTest::newRow("both on") << "1:1 4:1 " << true << true;
    QTest::newRow("fast charge off") << "1:0 4:1 " << false << true;
    QTest::newRow("upkb off") << "1:1 4:0 " << true << false;
    // With one item there is no second to read, and the first one's state is used for both boxes.
    QTest::newRow("one item sets both") << "1:1" << true << true;
    // The second item is 7:1, so the UPKB box is on, although a later item numbered 4 says 0.
    QTest::newRow("three items: upkb from the second") << "1:0 7:1 4:0" << false << true;
    QTest::newRow("empty") << "" << false << false;
}

// Checks that a load applies the flags to the rows they drive and not just to the boxes. The
// equalizing voltage serves as the control: it stays enabled whichever flags are set.
void TestDialogSettings::batteryFlags_readByPosition_andDriveTheirRows()
{
    QFETCH(QString, value);
    QFETCH(bool, fastCharge);
    QFETCH(bool, upkb);
    load(craftedDocument({{"batteryParams", QStringLiteral("type=\"string\" value=\"%1\"").arg(value)}}));
    QCOMPARE(box("fastChargeBox")->isChecked(), fastCharge);
    QCOMPARE(box("upkbBox")->isChecked(), upkb);
    // The row is greyed as a whole: editor, caption and limits text are separate widgets, and each
    // has to follow the flag.
    QCOMPARE(field(QStringLiteral("boostVoltage"))->isEnabled(), fastCharge);
    QCOMPARE(child<QLabel>(QStringLiteral("boostVoltageLabel"))->isEnabled(), fastCharge);
    QCOMPARE(child<QLabel>(QStringLiteral("boostVoltageLimits"))->isEnabled(), fastCharge);
    QCOMPARE(child<QGroupBox>(QStringLiteral("upkbGroup"))->isEnabled(), upkb);
    QCOMPARE(field(QStringLiteral("batblockUPKB.0.msd"))->isEnabled(), upkb);
    QVERIFY(field(QStringLiteral("equalVoltage"))->isEnabled());
}

// Greying is a matter of display. After both boxes are switched off, the boost voltage 57.6 and
// the address 1 are still sent, so the controller does not lose them while the functions are off.
void TestDialogSettings::fastChargeAndUpkbClicks_greyTheirRows_greyedValuesStillWritten()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::mouseClick(box("fastChargeBox"), Qt::LeftButton);
    QTest::mouseClick(box("upkbBox"), Qt::LeftButton);
    QVERIFY(!field(QStringLiteral("boostVoltage"))->isEnabled());
    QVERIFY(!child<QGroupBox>(QStringLiteral("upkbGroup"))->isEnabled());
    const SettingsDocument sent = sentDocument(pressWrite());
    // The form writes the list with the numbers 1 and 4 and a blank after each item, so both boxes
    // off give 1:0 4:0 and a closing blank.
    QCOMPARE(sent.value(SettingsParamId::BatteryParams), QStringLiteral("1:0 4:0 "));
    QCOMPARE(sent.value(SettingsParamId::BoostVoltage), QStringLiteral("57.6"));
    QCOMPARE(sent.value(SettingsParamId::UpkbMsd), QStringLiteral("1"));

    QTest::mouseClick(box("fastChargeBox"), Qt::LeftButton);
    QVERIFY(field(QStringLiteral("boostVoltage"))->isEnabled());
}

// Each row describes the second of two loads. The first sets interceptRadio, cellsRadio1,
// mkpRadio3 and modeEpuRadio, so a value that fits no button must leave the one of these in its
// group checked.
void TestDialogSettings::radioValues_checkTheirButtonOrLeaveThem_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("checked");  // the one checked after the second load
    QTest::newRow("upkb mode 1") << "upkbMode" << "1" << "interceptRadio";
    // A text that is not a number is read as 0 and therefore selects the first button, unlike a
    // number without a button, which changes nothing.
    QTest::newRow("upkb mode x reads as 0") << "upkbMode" << "x" << "pollRadio";
    QTest::newRow("upkb mode 5 leaves it") << "upkbMode" << "5" << "interceptRadio";
    QTest::newRow("three cells") << "batblockConfig" << "1" << "cellsRadio3";
    QTest::newRow("cells 3 leaves it") << "batblockConfig" << "3" << "cellsRadio1";
    QTest::newRow("mkp 7 is the eighth") << "batblockUPKB.0.mkp" << "7" << "mkpRadio8";
    // The buttons cover the values 0 to 7. The value 8 lies just past them, so mkpRadio3 from the
    // first load stays.
    QTest::newRow("mkp 8 leaves it") << "batblockUPKB.0.mkp" << "8" << "mkpRadio3";
    QTest::newRow("epu") << "mode" << "200" << "modeEpuRadio";
    QTest::newRow("mode 150 leaves it") << "mode" << "150" << "modeEpuRadio";
}

void TestDialogSettings::radioValues_checkTheirButtonOrLeaveThem()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, checked);
    // First a document that sets other buttons than the crafted defaults.
    load(craftedDocument({{"upkbMode", R"(type="number" value="1")"},
                          {"batblockConfig", R"(type="number" value="0")"},
                          {"batblockUPKB.0.mkp", R"(type="number" value="2")"},
                          {"mode", R"(type="number" value="200")"}}));
    // Just the key under test is changed here. The other signals return to the crafted defaults,
    // which does not matter, since the test looks at one group.
    load(craftedDocument({{key, QStringLiteral("type=\"number\" value=\"%1\"").arg(value)}}));
    QVERIFY(radio(checked)->isChecked());
    // The sent value follows the button shown.
    const SettingsDocument sent = sentDocument(pressWrite());
    // Maps a checked button to the value it stands for when written. An unmatched value is
    // therefore replaced on writing: upkbMode 5 leaves interceptRadio checked, and 1 is sent.
    const QMap<QString, QString> sentValue{
        {"interceptRadio", "1"}, {"pollRadio", "0"}, {"cellsRadio3", "1"}, {"cellsRadio1", "0"},
        {"mkpRadio8", "7"}, {"mkpRadio3", "2"}, {"modeEpuRadio", "200"}};
    // Turns the key into the id by which a parsed document is read. The key must exist in the
    // table, as the iterator is used directly.
    const quint8 id = std::find_if(settingsParamEntries().begin(), settingsParamEntries().end(),
                                   [&](const SettingsParamEntry &entry) { return key == QLatin1String(entry.key); })
                          ->id;
    QCOMPARE(sent.value(id), sentValue.value(checked));
}

// Changes one control of each kind, writes once and reads the sent document back. It also covers
// the wire format: an XML declaration at the start, four-blank indentation and one zero byte at
// the end.
void TestDialogSettings::write_sendsTheFormIntoTheDocument()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("424242"));
    retype(QStringLiteral("equalVoltage"), QStringLiteral("60"));
    QTest::mouseClick(box("soundAlarmBox"), Qt::LeftButton);
    // click() acts on the button itself wherever the form is scrolled, and a radio button that
    // becomes checked releases the others of its group.
    radio(QStringLiteral("interceptRadio"))->click();
    radio(QStringLiteral("cellsRadio3"))->click();
    radio(QStringLiteral("mkpRadio5"))->click();
    radio(QStringLiteral("modeEpuRadio"))->click();

    const QByteArray bytes = pressWrite();
    QVERIFY(bytes.endsWith('\0'));
    // The receiver can take the zero byte as the end of the document just as long as none occurs
    // earlier, so the count is checked along with the position.
    QCOMPARE(bytes.count('\0'), 1);
    const SettingsDocument sent = sentDocument(bytes);
    QVERIFY(sent.isComplete());
    QCOMPARE(sent.value(SettingsParamId::VirmaSerialNum), QStringLiteral("424242"));
    QCOMPARE(sent.value(SettingsParamId::EqualVoltage), QStringLiteral("60.0"));
    QCOMPARE(sent.value(SettingsParamId::UpkbMode), QStringLiteral("1"));
    QCOMPARE(sent.value(SettingsParamId::BatblockConfig), QStringLiteral("1"));
    // mkpRadio5 is the fifth button, which gives 4 because the stored value starts at 0.
    QCOMPARE(sent.value(SettingsParamId::UpkbMkp), QStringLiteral("4"));
    QCOMPARE(sent.value(SettingsParamId::Mode), QStringLiteral("200"));
    QCOMPARE(sent.value(SettingsParamId::BatteryParams), QStringLiteral("1:1 4:1 "));
    // The operator's sound alarm choice goes to the controller too.
    QCOMPARE(sent.soundAlarmElement().attribute(QStringLiteral("value")), QStringLiteral("0"));
    QVERIFY(bytes.startsWith("<?xml"));
    QVERIFY(bytes.contains("\n    <symbols"));  // four-blank indentation
    // This signal has no row in the form. Finding it in the sent bytes shows that the write
    // updates the received document and does not build a new one from the fields.
    QVERIFY(bytes.contains("service.hoursRun"));
}

// Writing without an edit must return the received content. Trees are compared and not bytes, as
// indentation and the order of attributes may change on the way.
void TestDialogSettings::write_unchangedFormSendsTheReceivedTree()
{
    load(simulatorDocument);
    const QByteArray bytes = pressWrite();
    QVERIFY(bytes.endsWith('\0'));
    const QString received = canonicalTree(simulatorDocument);
    // Makes sure that the received side is a real tree with its attributes; two texts that both
    // failed to parse would otherwise compare equal.
    QVERIFY(received.contains(QStringLiteral("<journal size=512>")));
    QCOMPARE(canonicalTree(bytes.left(bytes.size() - 1)), received);
}

void TestDialogSettings::reset_restoresTheDocumentAndTheTimeOfOpening()
{
    const QDateTime opened(QDate(2024, 3, 1), QTime(10, 20, 30));
    dialog->setCurrentDateTime(opened);
    // Calls the slot directly, because the load() helper would replace the fixed time with the
    // present one.
    dialog->slotLoadSettings(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *dateTime = child<QDateTimeEdit>(QStringLiteral("dateTimeEdit"));
    QCOMPARE(dateTime->dateTime(), opened);
    // From here a text, a clock, a flag and a radio button are changed, one of them to an invalid
    // value, so that the reset has each kind of control to bring back.
    dateTime->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("1"));
    retype(QStringLiteral("floatVoltage"), QString());
    QTest::mouseClick(box("fastChargeBox"), Qt::LeftButton);
    radio(QStringLiteral("modeEpuRadio"))->click();
    child<QSpinBox>(QStringLiteral("zoneHours"))->setValue(7);

    // The reset goes back to the document the form holds and to the time given before the load,
    // and it clears the red colour and the invalid id along with the text.
    button("resetButton")->click();
    QCOMPARE(dateTime->dateTime(), opened);
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("20231107"));
    QCOMPARE(field(QStringLiteral("floatVoltage"))->text(), QStringLiteral("54.0"));
    QCOMPARE(baseColour(field(QStringLiteral("floatVoltage"))), QColor(Qt::white));
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    QVERIFY(box("fastChargeBox")->isChecked());
    QVERIFY(field(QStringLiteral("boostVoltage"))->isEnabled());
    QVERIFY(radio(QStringLiteral("modeVirmaRadio"))->isChecked());
    // The zone is not the form's: it stays as the operator left it.
    QCOMPARE(child<QSpinBox>(QStringLiteral("zoneHours"))->value(), 7);

    // After a write, the reset shows what was written.
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("77"));
    // The write stores 77 in the form's own document, so that document becomes the new state to
    // return to. The later 78 is typed but not written, and the reset takes it back to 77, not to
    // the 20231107 of the load.
    QVERIFY(!pressWrite().isEmpty());
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("78"));
    button("resetButton")->click();
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("77"));
}

// The unit is taken from the first load that names one. A second load with another measure leaves
// the label as it is, which shows that units do not pile up in the caption when settings are
// loaded again.
void TestDialogSettings::unitOfChargeCurrent_isAppendedOnce()
{
    load(craftedDocument());
    QCOMPARE(child<QLabel>(QStringLiteral("batteryChargeLimCurrentLabel"))->text(),
             QStringLiteral("Ограничения тока заряда, C10"));
    load(craftedDocument({{"batteryChargeLimCurrent",
                           R"(type="number" value="0.20" min="0.10" max="1.00" e="-2" measure="A")"}}));
    QCOMPARE(child<QLabel>(QStringLiteral("batteryChargeLimCurrentLabel"))->text(),
             QStringLiteral("Ограничения тока заряда, C10"));
}

// Two kinds of failure are covered: bytes that are no XML, and well-formed documents in which a
// container or a signal is not found. The refusal column is the text shown when writing is tried
// afterwards, and it names the missing parameter where there is one.
void TestDialogSettings::failedLoad_clearsTheFormAndRefusesWriting_data()
{
    QTest::addColumn<bool>("wholeFirst");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textStart");
    QTest::addColumn<QString>("refusal");
    const QString notXml = QStringLiteral("Ошибка разбора полученных данных.\nТип ошибки = ");
    const QString notParsed = QStringLiteral("Настройки не записаны: документ настроек не разобран.\n"
                                             "Загрузите настройки с контроллера ещё раз.");
    // Swaps the names of the events and identification containers by way of a temporary third
    // name. Without it the second replacement would leave two containers called events. The
    // signals stay where they were; with events now last, no epu.battery follows it, and that is
    // the name reported.
    QByteArray reordered = craftedDocument();
    reordered.replace("<container key=\"events\">", "<container key=\"identificationX\">");
    reordered.replace("<container key=\"identification\">", "<container key=\"events\">");
    reordered.replace("<container key=\"identificationX\">", "<container key=\"identification\">");
    // Keys are compared with regard to letter case, so a capital V is enough to make the serial
    // number count as missing.
    QByteArray missingSignal = craftedDocument();
    missingSignal.replace("key=\"virmaSerialNum\"", "key=\"VirmaSerialNum\"");
    QTest::newRow("first load not XML") << false << QByteArray("<settings><signals>") << "Ошибка разбора."
                                        << notXml << notParsed;
    QTest::newRow("not XML after a whole load") << true << QByteArray("\x01\x02garbage") << "Ошибка разбора."
                                                << notXml << notParsed;
    QTest::newRow("containers out of order") << true << reordered << "Ошибка обработки данных"
                                             << "Не найден параметр epu.battery"
                                             << "Настройки не записаны: в документе настроек не найден параметр "
                                                "epu.battery.\nЗагрузите настройки с контроллера ещё раз.";
    QTest::newRow("key in another letter case") << true << missingSignal << "Ошибка обработки данных"
                                                << "Не найден параметр virmaSerialNum"
                                                << "Настройки не записаны: в документе настроек не найден параметр "
                                                   "virmaSerialNum.\nЗагрузите настройки с контроллера ещё раз.";
}

// Rows that start with a whole load show that a failed one does not leave the earlier controller's
// values in the form, where they could be taken for the new controller's and written to it.
void TestDialogSettings::failedLoad_clearsTheFormAndRefusesWriting()
{
    QFETCH(bool, wholeFirst);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QFETCH(QString, textStart);
    QFETCH(QString, refusal);
    if (wholeFirst)
        load(simulatorDocument);
    const QPair<QString, QString> shown = loadReported(bytes);
    QCOMPARE(shown.first, title);
    QVERIFY2(shown.second.startsWith(textStart), qPrintable(shown.second));

    // Nothing of the earlier document stays in the form.
    QVERIFY(!dialog->settingsDocument().isComplete());
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QString());
    QCOMPARE(field(QStringLiteral("floatVoltage"))->text(), QString());
    QCOMPARE(baseColour(field(QStringLiteral("floatVoltage"))), QColor(Qt::red));
    // The form has fifteen text fields. The name is never counted, so fourteen empty fields remain
    // invalid.
    QCOMPARE(dialog->invalidFieldIds().size(), 14);
    // The link from the parameter to its XML element must be dropped together with the document it
    // pointed into.
    QVERIFY(dialog->paramById(SettingsParamId::VirmaSerialNum)->element.isNull());
    QVERIFY(button("writeButton")->isEnabled());
    // The button stays enabled and the refusal comes as a box. Its text speaks of the document
    // although fourteen fields are invalid too, so the check of the document comes before the
    // check of the fields.
    QCOMPARE(pressWriteRefused(), qMakePair(QStringLiteral("Ошибка"), refusal));
}

// A failure must not stick: the next whole document makes the fields valid and writing possible
// again in the same dialog.
void TestDialogSettings::wholeLoadAfterAFailedOne_writesAgain()
{
    loadReported(QByteArray("not a document"));
    load(craftedDocument());
    QVERIFY(dialog->invalidFieldIds().isEmpty());
    QCOMPARE(sentDocument(pressWrite()).value(SettingsParamId::VirmaSerialNum), QStringLiteral("555"));
}

void TestDialogSettings::receivedBytes_areKeptInTestsettings()
{
    // Removes a dump left by an earlier test, so the file read below can come from this load
    // alone.
    QFile::remove(QStringLiteral("data_error_read_sett.xml"));
    // The entity is not defined and the root element is not closed, so the parser rejects the
    // text.
    const QByteArray garbage("<settings>&broken;");
    const QPair<QString, QString> shown = loadReported(garbage);
    QVERIFY(shown.second.endsWith(
        QStringLiteral("\nДанные(\"data_error_read_sett.xml\") приема сохранены на диск в корневом каталог.")));
    // Two files hold the same bytes after a failed load: testsettings.xml, and the dump that the
    // message mentions. Both are compared byte for byte, since the point is to see exactly what
    // arrived.
    QFile kept(QStringLiteral("testsettings.xml"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), garbage);
    QFile dump(QStringLiteral("data_error_read_sett.xml"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll(), garbage);
}

// Builds four outcomes, each with the dialog visible and hidden. Title and text are the same in
// both cases; what changes is the route, a box over the dialog or a signal for the main window.
void TestDialogSettings::results_overTheVisibleDialogOrToTheMainWindow_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString sendFailed = QStringLiteral("Ошибка отправки.\nДанные(\"settings_data_error_send.xml\") отправки "
                                              "сохранены на диске в корневом каталоге.");
    for (const bool visible : {true, false}) {
        const char *where = visible ? "over the dialog" : "to the main window";
        QTest::addRow("written, %s", where) << "good" << visible << "Настройки" << "Настройки успешко записаны.";
        QTest::addRow("write failed, %s", where) << "fail" << visible << "Ошибка разбора." << sendFailed;
        QTest::addRow("clock set, %s", where) << "timeGood" << visible << "Установка времени"
                                              << "Успешно установлено время.";
        QTest::addRow("clock failed, %s", where) << "timeFail" << visible << "Установка времени"
                                                 << "Ошибка устанки время.";
    }
}

void TestDialogSettings::results_overTheVisibleDialogOrToTheMainWindow()
{
    QFETCH(QString, slot);
    QFETCH(bool, visible);
    QFETCH(QString, title);
    QFETCH(QString, text);
    load(simulatorDocument);
    if (visible) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Created after the load, so it counts just what the result slot emits.
    QSignalSpy toWindow(dialog.get(), &DialogSettings::sigTextToMWindow);
    QVERIFY(toWindow.isValid());
    BoxAnswerer answerer;
    answerer.pressNext(QMessageBox::Ok);
    if (slot == QLatin1String("good"))
        dialog->slotSendSettingsGood();
    else if (slot == QLatin1String("fail"))
        dialog->slotFailSendSettings(QByteArray("<sent/>"));
    else if (slot == QLatin1String("timeGood"))
        dialog->slotSetTimeGood();
    else
        dialog->slotFailSetTime();
    if (visible) {
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), title);
        QCOMPARE(answerer.text(), text);
        // The same icon is expected for good and bad results, so the outcome is told by the title
        // and text alone.
        QCOMPARE(answerer.icon(), QMessageBox::Critical);
        QCOMPARE(answerer.parentWidget(), dialog.get());
        QVERIFY(toWindow.isEmpty());
    } else {
        // Gives a box that would open with a delay time to appear, as the absence of one cannot be
        // seen directly after the call.
        QTest::qWait(100);
        QVERIFY(!answerer.answered());
        QCOMPARE(toWindow.count(), 1);
        QCOMPARE(toWindow.first().at(0).toString(), title);
        QCOMPARE(toWindow.first().at(1).toString(), text);
    }
}

// The zero byte is added as a character, since one inside the literal would end the string. The
// file must hold the text and that byte, twelve bytes in all, because it records what was sent and
// not the bare XML.
void TestDialogSettings::failedWrite_keepsTheSentBytes()
{
    const QByteArray sent = QByteArray("<settings/>") + '\0';
    dialog->slotFailSendSettings(sent);
    QFile dump(QStringLiteral("settings_data_error_send.xml"));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll(), sent);
}

// Takes one settings file through its whole use: saved from one controller's form, then loaded
// into a form that holds another controller's document. The serial numbers 20231107 and 555 tell
// the two apart at each step.
void TestDialogSettings::saveToFile_keepsTheDocument_andLoadFromFileFillsTheForm()
{
    const QString path = workDir.filePath(QStringLiteral("plant-a.xml"));
    QList<DialogSettings::FileChoice> asked;
    // The chooser returns the same path for both buttons and notes what it was asked for. It holds
    // references to local variables, so it must not be called once this test has returned.
    dialog->setFileNameChooser([&](QWidget *, DialogSettings::FileChoice choice) {
        asked.append(choice);
        return path;
    });
    load(simulatorDocument);
    BoxAnswerer saved;
    saved.pressNext();
    button("saveFileButton")->click();
    QVERIFY(saved.answered());
    QCOMPARE(saved.text(), QStringLiteral("Настройки сохранены в файл ") + path + QLatin1Char('.'));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    file.close();
    // The file holds the plain document: the zero byte belongs to the transfer to the controller
    // and would stop the file from being read as XML.
    QVERIFY(!kept.contains('\0'));
    QCOMPARE(canonicalTree(kept), canonicalTree(simulatorDocument));

    // Another plant's form is filled from the file and, the operator agreeing, writes
    // the file's serial number too.
    load(craftedDocument());
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("555"));
    BoxAnswerer loaded;
    // The answers follow the order of the boxes: first the question whether to take the number and
    // name from the file, then the report that the file was loaded.
    loaded.pressInTurn({QMessageBox::Yes, QMessageBox::Ok});
    button("loadFileButton")->click();
    QVERIFY(loaded.answered());
    QCOMPARE(loaded.texts().size(), 2);
    QVERIFY(loaded.texts().at(0).startsWith(QStringLiteral("Заводской номер или имя в файле не те")));
    QCOMPARE(loaded.title(), QStringLiteral("Настройки"));
    QVERIFY(loaded.text().startsWith(QStringLiteral("Настройки загружены из файла ") + path));
    // Checks that each click asked once, and with the right purpose, as the file dialog has to
    // differ between saving and opening.
    QCOMPARE(asked, (QList<DialogSettings::FileChoice>{DialogSettings::FileChoice::SaveSettings,
                                                       DialogSettings::FileChoice::OpenSettings}));
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("20231107"));
    QCOMPARE(field(QStringLiteral("floatVoltage"))->text(), QStringLiteral("54.0"));
    // Filling from a file must leave the numeric rule on the field, so that later edits are still
    // checked.
    QVERIFY(qobject_cast<const MinMaxValidator *>(field(QStringLiteral("floatVoltage"))->validator()));
    QCOMPARE(sentDocument(pressWrite()).value(SettingsParamId::VirmaSerialNum), QStringLiteral("20231107"));
}

// A bad file is the operator's choice and not a fault in the transfer, so it is reported with its
// path and leaves no dump. The values of the controller's document stay in the form and can still
// be written.
void TestDialogSettings::loadFromFile_notXml_isReportedWithoutADump_andChangesNothing()
{
    const QString path = workDir.filePath(QStringLiteral("broken.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<settings><signals>");
    file.close();
    QFile::remove(QStringLiteral("data_error_read_sett.xml"));
    QFile::remove(QStringLiteral("testsettings.xml"));
    dialog->setFileNameChooser([&](QWidget *, DialogSettings::FileChoice) { return path; });
    load(craftedDocument());
    // The load of the crafted document has just written this file. It is removed once more so that
    // its absence at the end speaks for the file button alone.
    QFile::remove(QStringLiteral("testsettings.xml"));
    ModalAnswerer answerer;
    answerer.pressNext(QMessageBox::Ok);
    button("loadFileButton")->click();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.title(), QStringLiteral("Ошибка разбора."));
    QVERIFY2(answerer.text().startsWith(QStringLiteral("Ошибка разбора файла настроек ") + path
                                        + QStringLiteral(".\nТип ошибки = ")),
             qPrintable(answerer.text()));
    QVERIFY(!QFile::exists(QStringLiteral("data_error_read_sett.xml")));
    QVERIFY(!QFile::exists(QStringLiteral("testsettings.xml")));
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("555"));
    QCOMPARE(sentDocument(pressWrite()).value(SettingsParamId::VirmaSerialNum), QStringLiteral("555"));
}

// A named pipe nobody writes to would hold the window in its opening: it is refused at once.
void TestDialogSettings::loadFromFile_namedPipe_isRefusedAtOnce_andChangesNothing()
{
    const QString path = workDir.filePath(QStringLiteral("pipe.xml"));
    // Creates the pipe with read and write rights for its owner. The path goes through encodeName
    // because mkfifo takes bytes in the file system's encoding and not a QString.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    dialog->setFileNameChooser([&](QWidget *, DialogSettings::FileChoice) { return path; });
    load(craftedDocument());
    ModalAnswerer answerer;
    answerer.pressNext(QMessageBox::Ok);
    button("loadFileButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY2(answerer.text().startsWith(QStringLiteral("Не удалось загрузить настройки из файла ") + path),
             qPrintable(answerer.text()));
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("555"));
}

void TestDialogSettings::loadFromFile_fillsTheFormsFieldsOnly_data()
{
    // The controller's document: serial 555, "Plant 7", float 54.0, Modbus address 7
    // (a signal the form does not show); the operator has typed 55.0 without writing.
    QTest::addColumn<QByteArray>("file");
    // The list type is declared to the meta type system near the top, which lets Qt Test store it
    // in a column. The answers must match the boxes in number and order.
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QStringList>("boxStarts");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("floatVoltage");
    // The file differs from the controller's document in serial number, name, voltage and Modbus
    // address. The first two depend on the operator's answer, the voltage is taken over, and the
    // address 9 must not reach the controller.
    const QByteArray otherPlant = withNetworkContainer(
        craftedDocument({{"virmaSerialNum", R"(type="number" value="20231107" min="0" max="4294967295" e="0")"},
                         {"virmaName", R"(type="string" value="Plant 9" lenMax="32" letters="any")"},
                         {"floatVoltage", R"(type="number" value="53.0" min="43.2" max="70.2" e="-1")"}}),
        QStringLiteral("9"));
    const QString question = QStringLiteral("Заводской номер или имя в файле не те, что у этого контроллера.\n"
                                            "Контроллер: номер «555», имя «Plant 7».\n"
                                            "Файл: номер «20231107», имя «Plant 9».\n"
                                            "Взять номер и имя из файла?");
    const QString loaded = QStringLiteral("Настройки загружены из файла ");
    QTest::newRow("another plant, identity kept")
        << otherPlant << QList<QMessageBox::StandardButton>{QMessageBox::No, QMessageBox::Ok}
        << QStringList{question, loaded} << "555" << "Plant 7" << "53.0";
    QTest::newRow("another plant, identity taken")
        << otherPlant << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Ok}
        << QStringList{question, loaded} << "20231107" << "Plant 9" << "53.0";
    // Number and name equal the controller's, so the question is left out and one box remains. The
    // file also lacks the network container, which does not hinder the load.
    QTest::newRow("the same plant, no question")
        << craftedDocument({{"floatVoltage", R"(type="number" value="53.0" min="43.2" max="70.2" e="-1")"}})
        << QList<QMessageBox::StandardButton>{QMessageBox::Ok} << QStringList{loaded} << "555" << "Plant 7"
        << "53.0";
    QTest::newRow("not XML") << QByteArray("<settings><signals>")
                             << QList<QMessageBox::StandardButton>{QMessageBox::Ok}
                             << QStringList{QStringLiteral("Ошибка разбора файла настроек ")} << "555" << "Plant 7"
                             << "55.0";
    // The document is well formed but has no floatVoltage. The file is refused as a whole, so the
    // typed 55.0 stays and no other value is taken from it.
    QByteArray missing = craftedDocument();
    missing.replace("key=\"floatVoltage\"", "key=\"floatVoltageX\"");
    QTest::newRow("a parameter missing") << missing << QList<QMessageBox::StandardButton>{QMessageBox::Ok}
                                         << QStringList{QStringLiteral("В файле настроек ")} << "555" << "Plant 7"
                                         << "55.0";
    // A comment of 1024 * 1024 bytes makes the file larger than one mebibyte while leaving it
    // well-formed and complete, so its size is the one reason for the refusal.
    QByteArray large = otherPlant;
    large.replace("<settings>", "<settings><!--" + QByteArray(1024 * 1024, 'x') + "-->");
    QTest::newRow("larger than any settings document")
        << large << QList<QMessageBox::StandardButton>{QMessageBox::Ok}
        << QStringList{QStringLiteral("Не удалось загрузить настройки из файла ")} << "555" << "Plant 7" << "55.0";
}

// Loads the controller's document, types a value, then loads the file, and follows the outcome as
// far as the sent bytes. The expected values are checked twice, in the fields and in the written
// document, since a value could be shown and still not be written.
void TestDialogSettings::loadFromFile_fillsTheFormsFieldsOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QStringList, boxStarts);
    QFETCH(QString, serial);
    QFETCH(QString, name);
    QFETCH(QString, floatVoltage);
    const QString path = workDir.filePath(QStringLiteral("other-plant.xml"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    dialog->setFileNameChooser([&](QWidget *, DialogSettings::FileChoice) { return path; });
    load(withNetworkContainer(craftedDocument(), QStringLiteral("7")));
    // This edit is not written, so it tells the outcomes apart: a loaded file replaces it with
    // 53.0, while a refused one must leave 55.0 in the field.
    retype(QStringLiteral("floatVoltage"), QStringLiteral("55.0"));

    BoxAnswerer boxes;
    boxes.pressInTurn(answers);
    button("loadFileButton")->click();
    // The number of boxes is compared before their texts, which catches an extra question and
    // keeps the index below within the list.
    QCOMPARE(boxes.texts().size(), boxStarts.size());
    for (int i = 0; i < boxStarts.size(); ++i)
        QVERIFY2(boxes.texts().at(i).startsWith(boxStarts.at(i)), qPrintable(boxes.texts().at(i)));
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), serial);
    QCOMPARE(field(QStringLiteral("virmaName"))->text(), name);
    QCOMPARE(field(QStringLiteral("floatVoltage"))->text(), floatVoltage);

    // Writing must work after a refused file too, as the form still holds the controller's whole
    // document.
    const QByteArray sent = pressWrite();
    QVERIFY(!sent.isEmpty());
    const SettingsDocument written = sentDocument(sent);
    QCOMPARE(written.value(SettingsParamId::VirmaSerialNum), serial);
    QCOMPARE(written.value(SettingsParamId::VirmaName), name);
    QCOMPARE(written.value(SettingsParamId::FloatVoltage), floatVoltage);
    // What the form does not show stays the controller's.
    QCOMPARE(networkAddress(sent), QStringLiteral("7"));
}

// The form checks its document before it asks for a file name, so the operator is not led through
// a file dialog in vain. The chooser records any call, and the path it would return must not exist
// afterwards.
void TestDialogSettings::saveToFile_refusedBeforeAWholeLoad()
{
    bool asked = false;
    dialog->setFileNameChooser([&](QWidget *, DialogSettings::FileChoice) {
        asked = true;
        return workDir.filePath(QStringLiteral("never.xml"));
    });
    loadReported(QByteArray("no"));
    ModalAnswerer answerer;
    answerer.pressNext(QMessageBox::Ok);
    button("saveFileButton")->click();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.text(), QStringLiteral("Настройки не сохранены: документ настроек не разобран.\n"
                                             "Загрузите настройки с контроллера ещё раз."));
    QVERIFY(!asked);
    QVERIFY(!QFile::exists(workDir.filePath(QStringLiteral("never.xml"))));
}

// The chooser installed in init returns an empty name for both buttons. The typed 99 must survive,
// and no box may appear, as a cancelled choice is neither a success nor an error.
void TestDialogSettings::cancelledFileChoice_changesNothing()
{
    load(simulatorDocument);
    retype(QStringLiteral("virmaSerialNum"), QStringLiteral("99"));
    BoxAnswerer answerer;
    answerer.pressNext();
    button("loadFileButton")->click();
    button("saveFileButton")->click();
    // A box that opened late would be missed by a check made at once, hence the short wait.
    QTest::qWait(100);
    QVERIFY(!answerer.answered());
    QCOMPARE(field(QStringLiteral("virmaSerialNum"))->text(), QStringLiteral("99"));
}

// Keeps three pictures of the form for a person to look at: as opened, scrolled to a red field,
// and in full height. The one comparison makes sure that the second picture really shows the red
// field.
void TestDialogSettings::screenshot_filledFromTheSimulator_withOneRedField()
{
    load(simulatorDocument);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    saveScreenshot(*dialog, QStringLiteral("settings-dialog-opened.png"));
    retype(QStringLiteral("floatVoltage"), QStringLiteral("5"));
    QCOMPARE(baseColour(field(QStringLiteral("floatVoltage"))), QColor(Qt::red));
    auto *scroll = child<QScrollArea>(QStringLiteral("scrollArea"));
    // The margins of 50 and 150 pixels keep the neighbouring rows in view, so the red field is
    // seen among white ones.
    scroll->ensureWidgetVisible(field(QStringLiteral("floatVoltage")), 50, 150);
    saveScreenshot(*dialog, QStringLiteral("settings-dialog-red-field.png"));
    // The whole form at once, as on a tall screen.
    dialog->resize(dialog->width(), scroll->widget()->sizeHint().height() + 120);
    // Taken after the dialog has been made as tall as the scrolled contents plus 120 pixels, so
    // the rows are in view without scrolling.
    saveScreenshot(*dialog, QStringLiteral("settings-dialog-whole.png"));
}

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the code generated by
// moc has to be included after it; without it the meta object of the class would be undefined at
// link time.
ZARION_LOCALTIME_TEST_MAIN(TestDialogSettings)
#include "tst_dialogsettings.moc"
