// How zarionctl shows a firmware upload going: the terminal's bar and the plain lines.

#include "ctl/uploadprogress.h"

#include <QtTest>

class TestUploadProgress : public QObject
{
    Q_OBJECT

private slots:
    void barShowsPercentSpeedAndTimeLeft_data();
    void barShowsPercentSpeedAndTimeLeft();
    void lineCountsWholeKilobytes_data();
    void lineCountsWholeKilobytes();
};

// The sizes are cast to qint64 because the type put in a row must be the type of its column.
void TestUploadProgress::barShowsPercentSpeedAndTimeLeft_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("bar");
    // With a speed of zero no time can be worked out, so dashes stand in for it.
    QTest::newRow("start, no speed yet") << qint64(0) << qint64(1000) << 0.0
                                         << "[..............................]   0% 0.0 КБ/с, осталось --:--";
    // 51200 bytes are left at 1024 bytes a second, which is 50 s. Half of the bar's 30 cells are
    // filled.
    QTest::newRow("half at 1 KB/s") << qint64(51200) << qint64(102400) << 1024.0
                                    << "[###############...............]  50% 1.0 КБ/с, осталось 0:50";
    QTest::newRow("done") << qint64(4096) << qint64(4096) << 2048.0
                          << "[##############################] 100% 2.0 КБ/с, осталось 0:00";
    // A total of zero counts as done and must not lead to a division by zero. The time stays
    // unknown because the speed is zero, unlike the row above.
    QTest::newRow("empty image") << qint64(0) << qint64(0) << 0.0
                                 << "[##############################] 100% 0.0 КБ/с, осталось --:--";
}

void TestUploadProgress::barShowsPercentSpeedAndTimeLeft()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, bar);
    QCOMPARE(UploadProgress::barText(sent, total, bytesPerSecond), bar);
}

// The total is rounded up, so 3000 bytes are 3 KB. The sent part is rounded down until everything
// has gone.
void TestUploadProgress::lineCountsWholeKilobytes_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("line");
    QTest::newRow("nothing yet") << qint64(0) << qint64(3000) << "Отправлено 0 из 3 КБ (0%)";
    // 1500 bytes are one whole kilobyte, yet the percentage comes from the bytes: 1500 of 3000 is
    // 50%, where 1 of 3 KB would give 33%.
    QTest::newRow("part of a kilobyte") << qint64(1500) << qint64(3000) << "Отправлено 1 из 3 КБ (50%)";
    // Rounding down would leave the last line at 2 of 3 KB, so a finished upload shows the full
    // total.
    QTest::newRow("all of a partial last kilobyte") << qint64(3000) << qint64(3000) << "Отправлено 3 из 3 КБ (100%)";
}

void TestUploadProgress::lineCountsWholeKilobytes()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(QString, line);
    QCOMPARE(UploadProgress::lineText(sent, total), line);
}

QTEST_GUILESS_MAIN(TestUploadProgress)
#include "tst_uploadprogress.moc"
