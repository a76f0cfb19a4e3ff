// The alarm banner and list, and the controller clock over the logo.

#include "helpers/localtimetestmain.h"
#include "helpers/screenshot.h"
#include "monitor/displayalarms.h"
#include "monitor/displaydatetime.h"

#include <QLabel>
#include <QtTest>


namespace {

// The tests compare banners character by character, so a change to the markup in DisplayAlarms has
// to be repeated here, including the non-breaking spaces around the words.
const QString green = QStringLiteral(
    "<br><center><table><tr bgcolor=green><th><h1>&nbsp;&nbsp;Нет аварий&nbsp;&nbsp;</h1></th></tr></table></center><br>");
const QString red = QStringLiteral(
    "<br><center><table><tr bgcolor=red><th><h1>&nbsp;&nbsp;Есть аварии&nbsp;&nbsp;</h1></th></tr></table></center><br>");

// Turns a string of zeros and ones into one newAlarms() call, character i becoming argument i. The
// string needs at least twelve characters, because QString::at() must not be asked for a position
// past the end. In "000000001001" positions 8 and 11 are set, which the list shows as the mains
// and the block alarm.
void raise(DisplayAlarms &alarms, const QString &bits)
{
    auto f = [&](int i) { return bits.at(i) == QLatin1Char('1'); };
    alarms.newAlarms(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11));
}

} // namespace

// Each test builds its own widgets, so no state passes from one to the next. The class is declared
// in a .cpp file, which is why the moc output is included at the end.
class TestDisplayAlarms : public QObject
{
    Q_OBJECT

private slots:
    void emptyBeforeFirstState();
    void listsRaisedFlags_data();
    void listsRaisedFlags();
    void showsControllerClockOverLogo();
    void linkLost_replacesTheBannerAndGreysTheAlarms_data();
    void linkLost_replacesTheBannerAndGreysTheAlarms();
    void ageLine_standsUnderTheClockOnTheLogo();
    void staleDuringAnArchiveRead_saysTheLineIsBusyNotLost();
};

void TestDisplayAlarms::emptyBeforeFirstState()
{
    DisplayAlarms alarms(566);
    QVERIFY(alarms.bannerText().isEmpty());
    QVERIFY(alarms.listText().isEmpty());
    // Equal minimum and maximum widths mean that a layout cannot stretch or squeeze the widget.
    // The value is the one given to the constructor.
    QCOMPARE(alarms.minimumWidth(), 566);
    QCOMPARE(alarms.maximumWidth(), 566);
    DisplayDateTime clock;
    QVERIFY(clock.findChild<QLabel *>()->text().isEmpty());
}

void TestDisplayAlarms::listsRaisedFlags_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("list");
    // With no flag raised the list keeps its empty tags and is not an empty string, unlike the
    // state before the first newAlarms() call.
    QTest::newRow("none") << "000000000000" << green << "<H3><OL></OL></H3><br>";
    QTest::newRow("charge is an event, still red") << "000100000000" << red
                                                   << "<H3><OL><LI>Заряд</LI></OL></H3><br>";
    QTest::newRow("mains and block") << "000000001001" << red
                                     << "<H3><OL><LI>Авария сети</LI><LI>Авар. бл./элем.</LI></OL></H3><br>";
    // This row ties every flag position to its label and fixes the order of the list. Swapping two
    // arguments of the same type would still compile, and would show up in the rows that raise
    // only some flags.
    QTest::newRow("all twelve") << "111111111111" << red
                                << "<H3><OL><LI>Авария МАК</LI><LI>Авария ВИРМА</LI><LI>Разряд</LI><LI>Заряд</LI>"
                                   "<LI>Ускоренный заряд</LI><LI>Перегрев батареи</LI><LI>АБ отключена</LI>"
                                   "<LI>Авария ВБВ</LI><LI>Авария сети</LI><LI>Авар. конт. темп</LI>"
                                   "<LI>Авария УПКБ</LI><LI>Авар. бл./элем.</LI></OL></H3><br>";
}

void TestDisplayAlarms::listsRaisedFlags()
{
    QFETCH(QString, flags);
    DisplayAlarms alarms(566);
    // All flags are raised first so that the second call has something to clear. If newAlarms()
    // added to the earlier state, the "none" row would still show a red banner and twelve entries.
    raise(alarms, QStringLiteral("111111111111"));
    raise(alarms, flags);
    QTEST(alarms.bannerText(), "banner");
    QTEST(alarms.listText(), "list");
    alarms.resize(566, 400);
    // The row name becomes part of the file name with its spaces replaced, so "mains and block" is
    // saved as alarms-mains_and_block.png.
    saveScreenshot(alarms, QStringLiteral("alarms-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
}

void TestDisplayAlarms::showsControllerClockOverLogo()
{
    DisplayDateTime clock;
    QCOMPARE(clock.logoWidth(), 566);
    QCOMPARE(clock.size(), QSize(566, 192));
    // The expected text reads 14:07:09, three hours later than UTC, so the test needs a local time
    // zone three hours ahead of UTC on that date.
    clock.newDateTime(QDateTime::fromSecsSinceEpoch(1614942429)); // 11:07:09 UTC
    const QLabel *text = clock.findChild<QLabel *>();
    QCOMPARE(text->text(), QStringLiteral("Дата и время контроллера: 05/03/2021 14:07:09"));
    QVERIFY2(text->sizeHint().width() <= clock.width(), "the whole date and time stay on the logo");
    saveScreenshot(clock, QStringLiteral("clock.png"));
}

void TestDisplayAlarms::linkLost_replacesTheBannerAndGreysTheAlarms_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("list");
    QTest::newRow("none") << "000000000000" << green << "<H3><OL></OL></H3><br>";
    QTest::newRow("mains and block") << "000000001001" << red
                                     << "<H3><OL><LI>Авария сети</LI><LI>Авар. бл./элем.</LI></OL></H3><br>";
}

void TestDisplayAlarms::linkLost_replacesTheBannerAndGreysTheAlarms()
{
    QFETCH(QString, flags);
    QFETCH(QString, banner);
    QFETCH(QString, list);
    DisplayAlarms alarms(566);
    raise(alarms, flags);
    // The loss comes after the flags, so the widget has to redraw what it already holds. The red
    // banner is expected even in the "none" row, where it was green a moment before.
    alarms.setLinkLost(true);
    QCOMPARE(alarms.bannerText(),
             QStringLiteral("<br><center><table><tr bgcolor=red><th><h1>&nbsp;&nbsp;Нет связи с контроллером&nbsp;&nbsp;"
                            "</h1></th></tr></table></center><br>"));
    // The list itself must stay as it was; only the grey font tags are put around it.
    QCOMPARE(alarms.listText(), QStringLiteral("<font color=gray>") + list + QStringLiteral("</font>"));
    alarms.resize(566, 400);
    saveScreenshot(alarms, QStringLiteral("alarms-link-lost-%1.png")
                               .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
    // No flags are sent again here, so the old banner and list can come back only if the widget
    // kept them through the loss.
    alarms.setLinkLost(false);
    QCOMPARE(alarms.bannerText(), banner);
    QCOMPARE(alarms.listText(), list);
}

void TestDisplayAlarms::staleDuringAnArchiveRead_saysTheLineIsBusyNotLost()
{
    DisplayAlarms alarms(566);
    raise(alarms, QStringLiteral("000000001001"));
    alarms.setReadingArchive(true);
    // Both conditions now hold at once, and the archive read decides the banner text while the
    // list turns grey as in a plain loss.
    alarms.setLinkLost(true);
    QVERIFY2(alarms.bannerText().contains(QStringLiteral("Линия занята чтением архива")), qPrintable(alarms.bannerText()));
    QVERIFY(!alarms.bannerText().contains(QStringLiteral("Нет связи")));
    QVERIFY(alarms.listText().startsWith(QStringLiteral("<font color=gray>")));
    alarms.resize(566, 400);
    saveScreenshot(alarms, QStringLiteral("alarms-reading-archive.png"));
    // The read ended without a fresh live state: now the link is what is missing.
    alarms.setReadingArchive(false);
    // The link was marked lost before the read ended and nobody sets it again, so
    // setReadingArchive(false) alone has to change the banner.
    QVERIFY(alarms.bannerText().contains(QStringLiteral("Нет связи с контроллером")));
}

void TestDisplayAlarms::ageLine_standsUnderTheClockOnTheLogo()
{
    DisplayDateTime clock;
    clock.newDateTime(QDateTime::fromSecsSinceEpoch(1614942429));
    QVERIFY(clock.ageText().isEmpty());
    // The age is printed as plain seconds: 3725 stays 3725 and is not split into 1 h 2 min 5 s.
    // The time of receipt is a separate argument, here one second later than the controller clock.
    clock.showDataAge(QDateTime(QDate(2021, 3, 5), QTime(14, 7, 10)), 3725);
    QCOMPARE(clock.ageText(), QStringLiteral("Данные получены в 14:07:10, нет новых данных 3725 с"));
    // The label positions compared below are settled by the layout, so the window has to be shown
    // first.
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    // The indexes rely on child order: the clock label comes first and the age label second.
    const QList<QLabel *> labels = clock.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QVERIFY(labels.at(1)->geometry().top() >= labels.at(0)->geometry().bottom());
    QVERIFY(clock.rect().contains(labels.at(1)->geometry()));
    // The age line has to fit into the logo's area; the widget must not grow to make room for it.
    QCOMPARE(clock.size(), QSize(566, 192));
    saveScreenshot(clock, QStringLiteral("clock-data-age.png"));
    clock.hideDataAge();
    QVERIFY(clock.ageText().isEmpty());
}

ZARION_LOCALTIME_TEST_MAIN(TestDisplayAlarms)

#include "tst_displayalarms.moc"
