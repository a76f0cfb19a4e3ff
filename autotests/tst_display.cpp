// The monitor panel: an accepted document reaches every panel; a document
// that is not XML is reported with the parser's words, dumped byte for byte,
// and leaves every panel as it was; the diagram's buttons come out of the panel.

#include "archive/displaytests.h"
#include "helpers/localtimetestmain.h"
#include "helpers/screenshot.h"
#include "helpers/temporaryworkdir.h"
#include "monitor/display.h"
#include "monitor/displayalarms.h"
#include "monitor/displaydatetime.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"

#include <QDomDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

// Relative, so it names a file in the current directory. The same name appears inside the expected
// error text below, so a change here must be made there too.
const char *const dumpName = "data_error_read_param.xml";

// One good state with known results: 1614942429 is 11:07:09 UTC on 5 March 2021, and discharge is
// the single mask set, so the alarm list has one entry. Other cases search this text for 51.80 and
// for currentCur="-24.6"; keep those spellings when editing it.
const QByteArray fullDocument(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><state>"
    "<values currentDateTime=\"1614942429\" currentStatus=\"2\" currentMode=\"0\" currentMains=\"0\""
    " currentVol=\"51.80\" currentCur=\"-24.6\" currentCap=\"12.4\" currentDur=\"00:31:12\""
    " closeKey=\"0\" contactorState=\"1\" vbvCurrent=\"0\" vbvState=\"0\" batteryTemperature=\"23\"/>"
    "<UPKBs><upkb upkbVoltage=\"12.9\" upkbTemperature=\"23\" upkbState=\"0\"/></UPKBs>"
    "<EventsMasks controller=\"0\" virma=\"0\" discharge=\"1\" charge=\"0\" fast_charge=\"0\" bat_overheat=\"0\""
    " noBattery=\"0\" vbv=\"0\" mains=\"0\" temperature=\"0\" upkbs=\"0\" block=\"0\"/></state>");

// Takes the first label found in the panel, which must be the clock and not the line with the
// data's age. There is no null check, so a panel without labels would crash the test.
QString clockText(const Display &display)
{
    return display.dateTimePanel()->findChild<QLabel *>()->text();
}

// Parses the same bytes with QDomDocument and puts its message, line and column into the expected
// text. The cases thus hold whatever wording the installed Qt uses for an error.
QString expectedParseError(const QByteArray &bytes)
{
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument().setContent(bytes, false, &message, &line, &column);
    return QStringLiteral("Ошибка разбора структуры полученных данных.\nТип ошибки = %1\nстрока ошибки = %2"
                          "\nстолбец ошибки = %3")
        .arg(message)
        .arg(line)
        .arg(column);
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and again around each data row, so a
    // dump or a blocking directory made by one row is not met by the next.
    void init();
    void cleanup();
    void acceptsDocumentWithoutElements();
    void showsFullDocument();
    void reportsDocumentThatIsNotXml_data();
    void reportsDocumentThatIsNotXml();
    void reportsDumpThatCannotBeWritten_data();
    void reportsDumpThatCannotBeWritten();
    void passesButtonsAndTestListErrorsOn();
    void repeatedLiveState_paintsNothingAgain();
    void stoppedPolling_showsTheDataAsOldUntilAFreshState();

private:
    // Owned here and not in a test function, so that it outlives the function body and is released
    // in cleanup even when a check returns early.
    QScopedPointer<TemporaryWorkDir> workDir;
};

void TestDisplay::init()
{
    // Dumps land in the current directory; keep each case's apart.
    workDir.reset(new TemporaryWorkDir);
    // A failed check here makes Qt Test skip the case, so nothing is written outside a temporary
    // directory.
    QVERIFY(workDir->isValid());
}

void TestDisplay::cleanup()
{
    // Destroys the old directory before init builds the next. With the reset in init alone, the
    // new object would be constructed first and the old one destroyed after it.
    workDir.reset();
}

// Well-formed XML with none of the expected elements counts as a state whose values are zero. No
// error is signalled and no dump is written, yet the clock, alarms, plot and diagram are all
// filled.
void TestDisplay::acceptsDocumentWithoutElements()
{
    Display display;
    // The layout widths are set by construction, before a document arrives.
    QCOMPARE(display.alarmsPanel()->width(), display.dateTimePanel()->logoWidth());
    QCOMPARE(display.testsPanel()->maximumWidth(), 566);
    QSignalSpy errors(&display, &Display::sigReadDataError);
    display.slotControlDisplay("<live/>");
    QCOMPARE(errors.count(), 0);
    QCOMPARE(display.lastControllerDateTime(), QDateTime::fromSecsSinceEpoch(0));
    // A missing time reads as epoch second 0, which is 03:00:00 at a local time three hours ahead
    // of UTC. The plot sample below falls at 3 * 3600 = 10800 for the same reason: its axis counts
    // seconds from local midnight.
    QCOMPARE(clockText(display), QStringLiteral("Дата и время контроллера: 01/01/1970 03:00:00"));
    QVERIFY(display.alarmsPanel()->bannerText().contains(QStringLiteral("Нет аварий")));
    QCOMPARE(display.plotPanel()->sampleTimes(), QVector<double>{3 * 3600});
    QCOMPARE(display.plotPanel()->sampleAmps(), QVector<double>{0});
    QVERIFY(display.shemaPanel()->hasValues());
    QVERIFY(!QFile::exists(dumpName));
}

// Polling stopped: what is shown is old at once; the next live state is current again.
void TestDisplay::stoppedPolling_showsTheDataAsOldUntilAFreshState()
{
    Display display;
    display.resize(1400, 820);
    // A good state has to come first, otherwise there would be nothing on show to turn old.
    display.slotControlDisplay(fullDocument);
    QVERIFY(!display.showsOldData());
    display.slotPollingStopped();
    QVERIFY(display.showsOldData());
    QVERIFY(display.alarmsPanel()->bannerText().contains(QStringLiteral("Нет связи с контроллером")));
    // The alarm stays listed and is wrapped in grey; losing the link does not clear it.
    QCOMPARE(display.alarmsPanel()->listText(), QStringLiteral("<font color=gray><H3><OL><LI>Разряд</LI></OL></H3><br></font>"));
    QVERIFY(display.shemaPanel()->isStale());
    // The start of the age line holds the time of receipt, which differs from run to run, so just
    // the end is compared.
    QVERIFY2(display.dateTimePanel()->ageText().endsWith(QStringLiteral(", нет новых данных 0 с")),
             qPrintable(display.dateTimePanel()->ageText()));
    // The controller's clock keeps its last value, since the age line is what tells that it is
    // old.
    QCOMPARE(clockText(display), QStringLiteral("Дата и время контроллера: 05/03/2021 14:07:09"));
    saveScreenshot(display, QStringLiteral("display-old-data.png"));
    // The bytes are identical to the first document on purpose: a state that brings no new values
    // must still lift the old-data marks.
    display.slotControlDisplay(fullDocument);
    QVERIFY(!display.showsOldData());
    QVERIFY(display.alarmsPanel()->bannerText().contains(QStringLiteral("Есть аварии")));
    QVERIFY(!display.shemaPanel()->isStale());
    QVERIFY(display.dateTimePanel()->ageText().isEmpty());
}

// Follows one document into the clock, the alarm list and both plot curves.
void TestDisplay::showsFullDocument()
{
    Display display;
    display.resize(1400, 820);
    display.slotControlDisplay(fullDocument);
    QCOMPARE(clockText(display), QStringLiteral("Дата и время контроллера: 05/03/2021 14:07:09"));
    QCOMPARE(display.alarmsPanel()->listText(), QStringLiteral("<H3><OL><LI>Разряд</LI></OL></H3><br>"));
    // The expected values pass through float because the readings do: -24.6f widened to double is
    // about -24.60000038, and the vectors are compared exactly, so a plain -24.6 would not match.
    QCOMPARE(display.plotPanel()->sampleAmps(), QVector<double>{double(-24.6f)});
    QCOMPARE(display.plotPanel()->sampleVolts(), QVector<double>{double(51.8f)});
    saveScreenshot(display, QStringLiteral("display-full.png"));
}

void TestDisplay::reportsDocumentThatIsNotXml_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Keeps the text up to and including "51.", so the input ends inside an open attribute value.
    QTest::newRow("cut inside an attribute value") << fullDocument.left(fullDocument.indexOf("51.80") + 3);
    // The error lies past the first line, so a line number fixed at 1 would be noticed.
    QTest::newRow("cut on the second line") << QByteArray("<state>\n<values currentVol=\"5");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the first byte is zero; without it the array would end there and
    // repeat the empty row.
    QTest::newRow("binary noise") << QByteArray("\x00\xff<\x01", 4);
}

// Shows a good state, records its picture and time, then sends the bad bytes and checks that the
// error is reported, the dump is exact and nothing on show has moved.
void TestDisplay::reportsDocumentThatIsNotXml()
{
    QFETCH(QByteArray, bytes);
    Display display;
    display.resize(1400, 820);
    display.slotControlDisplay(fullDocument);
    const QImage before = display.grab().toImage();
    const QDateTime lastBefore = display.lastControllerDateTime();
    {
        // An older, longer dump is put in place first. Were it not truncated, its tail of x would
        // remain after the new bytes and the comparison with the input would fail. The inner scope
        // closes the file before the display writes to it.
        QFile old(dumpName);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }
    QSignalSpy errors(&display, &Display::sigReadDataError);
    display.slotControlDisplay(bytes);

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ошибка разбора."));
    QCOMPARE(errors.at(0).at(1).toString(),
             expectedParseError(bytes)
                 + QStringLiteral("\nДанные(\"data_error_read_param.xml\") приема сохранены на диск в корневом каталог."));
    QFile dump(dumpName);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // For the empty row this means a dump of zero bytes, which still has to replace the old 4096.
    QCOMPARE(dump.readAll(), bytes);
    QCOMPARE(display.lastControllerDateTime(), lastBefore);
    // The one sample comes from the good document; the rejected one must not add another.
    QCOMPARE(display.plotPanel()->sampleTimes().size(), 1);
    QVERIFY(display.grab().toImage() == before);
}

// Two ways to make the write fail. The first works for the superuser as well, because a directory
// cannot be opened as a file for writing.
void TestDisplay::reportsDumpThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("readOnlyDirectory");
    QTest::newRow("dump name taken by a directory") << false;
    QTest::newRow("read-only directory") << true;
}

void TestDisplay::reportsDumpThatCannotBeWritten()
{
    QFETCH(bool, readOnlyDirectory);
    if (readOnlyDirectory) {
        if (geteuid() == 0)
            QSKIP("the superuser writes into read-only directories");
        // Without the write bit no file can be created inside. The execute bit stays, so that
        // paths through the directory can still be resolved.
        QVERIFY(QFile::setPermissions(workDir->path(), QFile::ReadOwner | QFile::ExeOwner));
    } else {
        QVERIFY(QDir().mkdir(dumpName));
    }
    Display display;
    QSignalSpy errors(&display, &Display::sigReadDataError);
    const QByteArray bytes("<state><values currentVol=\"5");
    display.slotControlDisplay(bytes);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(),
             expectedParseError(bytes) + QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск."));
    // No good document came before, so the diagram must still be without values.
    QVERIFY(!display.shemaPanel()->hasValues());
}

void TestDisplay::passesButtonsAndTestListErrorsOn()
{
    Display display;
    display.resize(1566, 900);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    display.slotControlDisplay(fullDocument);
    DisplayShema *shema = display.shemaPanel();
    // Renders the diagram at its laid-out size before the scale factors are read.
    shema->grab();
    const QPointF scale = shema->scaleFactors();
    // Turns an area in design coordinates into a click position in widget pixels: a centre at
    // (200, 100) with scales of 0.5 and 0.5 gives (100, 50).
    const auto centre = [&](const QRectF &area) {
        return QPoint(int(area.center().x() * scale.x()), int(area.center().y() * scale.y()));
    };
    // The spies listen on Display and not on the diagram, so a click counts only if the signal is
    // passed on.
    QSignalSpy start(&display, &Display::sigSendStartTest);
    QSignalSpy startAfter(&display, &Display::sigSendStartTestAfter);
    QSignalSpy stop(&display, &Display::sigSendStopTest);
    QTest::mouseClick(shema, Qt::LeftButton, Qt::NoModifier, centre(shema->geometryInDesign().startArea));
    QTest::mouseClick(shema, Qt::LeftButton, Qt::NoModifier, centre(shema->geometryInDesign().startAfterArea));
    QTest::mouseClick(shema, Qt::LeftButton, Qt::NoModifier, centre(shema->geometryInDesign().stopArea));
    QCOMPARE(start.count(), 1);
    QCOMPARE(startAfter.count(), 1);
    QCOMPARE(stop.count(), 1);

    QSignalSpy errors(&display, &Display::sigReadDataError);
    // Emitted straight from the tests panel, so forwarding is checked without needing an archive
    // that fails to load.
    emit display.testsPanel()->sigReadDataError(QStringLiteral("Ошибка разбора."), QStringLiteral("архив"));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("архив"));
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget, so counting does not stop it from painting.
        return false;
    }
};

// A widget's update() merely queues a paint. Without this delivery the counters would stay at zero
// even if a repaint had been asked for.
void deliverPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// The controller is polled three times a second and measures once: the same
// document again leaves the diagram and the plot as they are drawn.
void TestDisplay::repeatedLiveState_paintsNothingAgain()
{
    Display display;
    display.resize(1400, 820);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    display.slotControlDisplay(fullDocument);
    // Paints owed to the first showing are used up before the counters are attached, or they would
    // be counted as repeats.
    deliverPaints();
    PaintCounter shemaPaints(display.shemaPanel());
    // The filter sees events of the one widget it is installed on, so the canvas is watched
    // directly and not the plot around it.
    PaintCounter plotPaints(display.plotPanel()->canvas());
    for (int i = 0; i < 3; ++i) {
        display.slotControlDisplay(fullDocument);
        deliverPaints();
    }
    QCOMPARE(shemaPaints.count, 0);
    QCOMPARE(plotPaints.count, 0);
    // Equal readings of one second fold into the same value, so the buffer still holds one sample.
    QCOMPARE(display.plotPanel()->sampleAmps(), QVector<double>{double(-24.6f)});

    QByteArray changed = fullDocument;
    // If the attribute's spelling in the full document changed, this replacement would do nothing
    // and the repaint checks below would fail.
    changed.replace("currentCur=\"-24.6\"", "currentCur=\"-24.8\"");
    display.slotControlDisplay(changed);
    deliverPaints();
    QVERIFY(shemaPaints.count > 0);
    // The plot draws a reading folded into the same second within a second.
    QTRY_VERIFY(plotPaints.count > 0);
}

// The expected clock texts need a local time three hours ahead of UTC, so a main that leaves the
// machine's own zone in force would break them.
ZARION_LOCALTIME_TEST_MAIN(TestDisplay)

#include "tst_display.moc"
