/*
 * Data rows pin how sizes and remaining time are worded, and one live run reports progress twice
 * to see the time left appear. The static text functions are checked apart from the clock; only
 * the last test depends on time really passing between reports.
 */
#include "link/archivereadprogress.h"

#include <QTest>

// The status bar's and zarionctl's line about an archive read: the sizes as an
// operator reads them and the time left at the pace seen.
class TestArchiveReadProgress : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("expected");
        // Received bytes round down and the total rounds up: 66036 bytes are 64.49 KB and read 64,
        // while 161782 bytes are 157.99 KB and read 158.
        QTest::newRow("small archive in KB") << qint64(64 * 1024 + 500) << qint64(158 * 1024 - 10) << QStringLiteral("64 из 158 КБ");
        QTest::newRow("from 1 MB on, MB with a decimal comma")
            << qint64(0.45 * 1048576) << qint64(2.05 * 1048576) << QStringLiteral("0,4 из 2,1 МБ");
        QTest::newRow("the end shows only when all is in")
            << qint64(2202000) << qint64(2202009) << QStringLiteral("2,0 из 2,1 МБ");
    }

    void sizeText()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, expected);
        QCOMPARE(ArchiveReadProgress::sizeText(received, total), expected);
    }

    void timeLeftText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        // Seconds round up, so 39.2 s reads 40, while the next row drops 10 s from 29 minutes.
        QTest::newRow("seconds") << qint64(39200) << QStringLiteral("≈ 40 с");
        QTest::newRow("minutes") << qint64(29 * 60000 + 10000) << QStringLiteral("≈ 29 мин");
        QTest::newRow("hours") << qint64(4 * 3600000 + 5 * 60000) << QStringLiteral("≈ 4 ч 05 мин");
    }

    void timeLeftText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(ArchiveReadProgress::timeLeftText(ms), expected);
    }

    // No pace is known at the first report; later the time left follows it.
    void text_addsTheTimeLeftOnceAPaceIsSeen()
    {
        ArchiveReadProgress progress;
        progress.note(1000, 100000);
        QCOMPARE(progress.text(), QStringLiteral("Чтение архива: 0 из 98 КБ"));
        // The comma expression reports again on every retry, so the pace is recomputed until
        // msLeft() stops being negative.
        QTRY_VERIFY_WITH_TIMEOUT((progress.note(2000, 100000), progress.msLeft() >= 0), 5000);
        QVERIFY2(progress.text().startsWith(QStringLiteral("Чтение архива: 1 из 98 КБ, осталось ≈ ")), qPrintable(progress.text()));
        progress.end();
        QVERIFY(!progress.running());
        QCOMPARE(progress.msLeft(), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestArchiveReadProgress)
#include "tst_archivereadprogress.moc"
