// The clock group of the settings form: the zone shown on opening, the zone byte sent
// with an edited date or with the PC's own time, and what the communication thread
// makes of it. The PC's zone is fixed for the run (Moscow, UTC+3).

#include "helpers/localtimetestmain.h"

#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/pack.h"
#include "settings/dialogsettings.h"

#include <QDateTimeEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <stdlib.h>
#include <time.h>

namespace {

// Another zone for the PC while it lives; Moscow comes back after.
class PcZone
{
public:
    // The initialiser reads TZ before the body overwrites it, so the destructor has the earlier
    // value to put back.
    explicit PcZone(const char *zone) : previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // Changing the variable alone is not enough: tzset() makes the C library reread TZ, so
        // that later local time conversions use the new zone.
        tzset();
    }
    ~PcZone()
    {
        qputenv("TZ", previous);
        tzset();
    }
    // A copy would restore TZ a second time from its own destructor, perhaps while another zone is
    // meant to be in force.
    PcZone(const PcZone &) = delete;
    PcZone &operator=(const PcZone &) = delete;

private:
    QByteArray previous;
};

// One raw byte for comparing with the zone byte. Negative values keep their two's complement
// pattern, so byte(-52) equals byte(0xCC) and byte(0xF2) stands for -14.
QByteArray byte(int value)
{
    return QByteArray(1, static_cast<char>(value));
}

} // namespace

class TestDialogSettingsClock : public QObject
{
    Q_OBJECT

private:
    DialogSettings *dialog = nullptr;

    // The widgets are found by object name, so renaming one in the form makes findChild return
    // null and the tests crash on it. The lookup is repeated on each call because the dialog is a
    // new one for each test.
    QSpinBox *hours() const { return dialog->findChild<QSpinBox *>(QStringLiteral("zoneHours")); }
    QSpinBox *minutes() const { return dialog->findChild<QSpinBox *>(QStringLiteral("zoneMinutes")); }
    QDateTimeEdit *dateTime() const { return dialog->findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit")); }
    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QLatin1String(name)); }

private slots:
    // Qt Test runs init() and cleanup() around each data row as well, so no row sees widget values
    // left by the one before.
    void init() { dialog = new DialogSettings; }
    void cleanup() { delete dialog; }

    void opening_showsTheZoneOfTheGivenTime_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<int>("shownHours");
        QTest::addColumn<int>("shownMinutes");
        QTest::newRow("UTC+3") << 3 * 3600 << 3 << 0;
        QTest::newRow("UTC+5:30") << 5 * 3600 + 1800 << 5 << 30;
        QTest::newRow("UTC+5:45") << 5 * 3600 + 2700 << 5 << 45;
        // The sign is carried by both boxes: -12600 seconds is shown as -3 and -30, not as -4 and
        // 30.
        QTest::newRow("UTC-3:30 both negative") << -(3 * 3600 + 1800) << -3 << -30;
        QTest::newRow("UTC-5") << -5 * 3600 << -5 << 0;
        QTest::newRow("UTC") << 0 << 0 << 0;
        QTest::newRow("seconds are dropped") << 3 * 3600 + 59 << 3 << 0;
    }

    void opening_showsTheZoneOfTheGivenTime()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(int, shownHours);
        QFETCH(int, shownMinutes);
        const QDateTime now(QDate(2024, 6, 1), QTime(12, 0, 0), Qt::OffsetFromUTC, offsetSeconds);
        dialog->setCurrentDateTime(now);
        QCOMPARE(hours()->value(), shownHours);
        QCOMPARE(minutes()->value(), shownMinutes);
        QCOMPARE(dialog->openedAtTime(), now);
        // The editor shows the date and time as the clock on the wall reads them.
        QCOMPARE(dateTime()->date(), now.date());
        // Date and time are compared apart because QDateTime equality compares instants: noon at
        // UTC+5:30 would not equal noon in the editor if that holds it as Moscow time.
        QCOMPARE(dateTime()->time(), now.time());
    }

    void opening_inThePCsOwnZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("shownHours");
        QTest::addColumn<int>("shownMinutes");
        QTest::addColumn<QByteArray>("synchronised");
        QTest::newRow("Moscow") << QByteArray("Europe/Moscow") << 3 << 0 << byte(0x0C);
        QTest::newRow("Newfoundland in winter") << QByteArray("America/St_Johns") << -3 << -30 << byte(0xF2);
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << 5 << 45 << byte(23);
    }

    void opening_inThePCsOwnZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, shownHours);
        QFETCH(int, shownMinutes);
        QFETCH(QByteArray, synchronised);
        // The zone has to change before the local time below is built, since its offset is taken
        // from the PC's zone. The destructor restores Moscow on every way out, including the early
        // return of a failed QCOMPARE.
        const PcZone pc(zone.constData());
        const QDateTime now(QDate(2024, 1, 15), QTime(12, 0, 0), Qt::LocalTime);
        dialog->setCurrentDateTime(now);
        QCOMPARE(hours()->value(), shownHours);
        QCOMPARE(minutes()->value(), shownMinutes);
        // The sync button sends the zone in force today, while the expected byte belongs to
        // January. St. John's is at -3:30 in winter but -2:30 in summer, so in summer the row ends
        // here with only the boxes checked.
        if (QDateTime::currentDateTime().offsetFromUtc() != now.offsetFromUtc())
            return;  // summer time today: the PC's present zone is another
        QSignalSpy sent(dialog, &DialogSettings::sigSetDateTime);
        button("syncButton")->click();
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(1).toByteArray(), synchronised);
    }

    // The byte counts quarter hours, (hours * 60 + minutes) / 15, as a signed value. For -3 and
    // -30 that is -210 / 15 = -14, or 0xF2; for 3 and -45 it is 135 / 15 = 9.
    void writeTime_sendsTheEditedDateAndTheZoneByte_data()
    {
        QTest::addColumn<int>("zoneHours");
        QTest::addColumn<int>("zoneMinutes");
        QTest::addColumn<QByteArray>("zoneByte");
        QTest::newRow("UTC+3") << 3 << 0 << byte(0x0C);
        QTest::newRow("UTC+5:30") << 5 << 30 << byte(0x16);
        QTest::newRow("UTC-5") << -5 << 0 << byte(0xEC);
        QTest::newRow("UTC-3:30") << -3 << -30 << byte(0xF2);
        QTest::newRow("5 and 45") << 5 << 45 << byte(23);
        QTest::newRow("0 and 60") << 0 << 60 << byte(4);
        QTest::newRow("mixed signs as the boxes allow") << 3 << -45 << byte(9);
        // The extremes are -780 / 15 = -52 and 840 / 15 = 56, so whatever the boxes allow fits in
        // a signed byte.
        QTest::newRow("lowest the boxes allow") << -12 << -60 << byte(-52);
        QTest::newRow("highest the boxes allow") << 13 << 60 << byte(56);
    }

    void writeTime_sendsTheEditedDateAndTheZoneByte()
    {
        QFETCH(int, zoneHours);
        QFETCH(int, zoneMinutes);
        QFETCH(QByteArray, zoneByte);
        // This fills the editor and the zone boxes, so it must come before the edits or it would
        // overwrite them.
        dialog->setCurrentDateTime(QDateTime::currentDateTime());
        const QDateTime chosen(QDate(2030, 5, 6), QTime(12, 0, 0));
        dateTime()->setDateTime(chosen);
        hours()->setValue(zoneHours);
        minutes()->setValue(zoneMinutes);
        QSignalSpy sent(dialog, &DialogSettings::sigSetDateTime);
        QVERIFY(sent.isValid());
        // A disabled button ignores click(), so the form is enabled first.
        dialog->setFormEnabled(true);
        button("writeTimeButton")->click();
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(0).toDateTime(), chosen);
        QCOMPARE(sent.first().at(1).toByteArray(), zoneByte);
        // Sending changes nothing in the group.
        QCOMPARE(hours()->value(), zoneHours);
        QCOMPARE(dateTime()->dateTime(), chosen);
    }

    void sync_sendsThePCsTimeAndZone_andLeavesTheWidgets()
    {
        const QDateTime opened(QDate(2024, 3, 1), QTime(8, 0, 0));
        dialog->setCurrentDateTime(opened);
        // A zone unlike the PC's: taken from the boxes, the byte would be -405 / 15 = -27 instead
        // of the 0x0C expected below.
        hours()->setValue(-7);
        minutes()->setValue(15);
        QSignalSpy sent(dialog, &DialogSettings::sigSetDateTime);
        const QDateTime before = QDateTime::currentDateTime();
        button("syncButton")->click();
        QCOMPARE(sent.count(), 1);
        const QDateTime sentTime = sent.first().at(0).toDateTime();
        // The time sent is the clock's at the click, so it can only be bracketed: not earlier than
        // the reading before it, and less than a minute old.
        QVERIFY(sentTime >= before && sentTime.secsTo(QDateTime::currentDateTime()) < 60);
        QCOMPARE(sent.first().at(1).toByteArray(), byte(0x0C));
        QCOMPARE(hours()->value(), -7);
        QCOMPARE(minutes()->value(), 15);
        QCOMPARE(dateTime()->dateTime(), opened);
    }

    void reset_putsBackTheTimeOfOpening_notTheCurrentTime()
    {
        const QDateTime opened(QDate(2024, 3, 1), QTime(8, 0, 0));
        dialog->setCurrentDateTime(opened);
        dateTime()->setDateTime(QDateTime(QDate(2031, 1, 1), QTime(1, 2, 3)));
        minutes()->setValue(45);
        dialog->slotBack();
        QCOMPARE(dateTime()->dateTime(), opened);
        // The reset leaves the minutes box alone: the edited 45 stays, although opening had set it
        // to 0.
        QCOMPARE(minutes()->value(), 45);
    }

    // The thread turns the pair into the clock command: the time in milliseconds, least
    // significant byte first, then the zone byte.
    void threadSends_millisecondsThenTheZoneByte()
    {
        ControllersThread thread;
        // The real signal and slot are joined here, and the thread is not started. The count is
        // read straight after the click, so the command must be queued within that call.
        QObject::connect(dialog, &DialogSettings::sigSetDateTime, &thread, &ControllersThread::slotSetTime);
        QSignalSpy queued(&thread, &ControllersThread::sigWorkerAddWork);
        QVERIFY(queued.isValid());
        dialog->setCurrentDateTime(QDateTime(QDate(2024, 1, 1), QTime(3, 0, 0)));
        dialog->setFormEnabled(true);
        button("writeTimeButton")->click();
        QCOMPARE(queued.count(), 1);
        const Pack pack = queued.first().first().value<Pack>();
        QCOMPARE(int(pack.command), int(SetDateTime));
        // 03:00 in Moscow is midnight UTC, 1704067200000 ms or 0x018CC251F400, which fills eight
        // bytes from the lowest up. The zone byte makes nine.
        QCOMPARE(pack.sendData, QByteArray::fromHex("00F451C28C010000") + byte(0x0C));
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestDialogSettingsClock)
#include "tst_dialogsettingsclock.moc"
