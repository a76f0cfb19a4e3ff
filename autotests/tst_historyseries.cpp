// Several quantities read from the minute records in one pass give, step for step, what
// reading each of them alone gives: the same steps, minima, weighted means, maxima and
// minute counts, with the minutes that lack a block left out of that block's steps.

#include "history/historydatabase.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const qint64 kFirst = 29000000;

// Three days with an hour missing each day, six blocks, and from the second day a
// seventh block that the minutes of the first day do not have.
MinuteRecord minute(qint64 m)
{
    MinuteRecord r;
    r.minute = kFirst + m;
    r.samples = 1 + int(m % 4);
    r.voltageMean = 5400 + qint32(m % 37);
    r.voltageMin = r.voltageMean - qint32(m % 5);
    r.voltageMax = r.voltageMean + qint32(m % 7);
    r.currentMean = qint32(m % 300) - 150;
    r.currentMin = r.currentMean - 3;
    r.currentMax = r.currentMean + 9;
    r.temperature = 200 + qint32(m % 50);
    const int blocks = m < 1440 ? 6 : 7;
    for (int b = 0; b < blocks; ++b) {
        r.blockVoltages.append(2250 + qint32((m * (b + 3)) % 41));
        r.blockTemperatures.append(210 + b);
    }
    return r;
}

}  // namespace

class TestHistorySeries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(db.open(dir.filePath(QStringLiteral("s.sqlite")), true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (qint64 m = 0; m < 3 * 1440; ++m)
            if (m % 1440 < 600 || m % 1440 >= 660)
                QVERIFY(db.insertMinute(minute(m)));
        QVERIFY(db.commit());
    }

    void oneReadingOfManyEqualsEachReadAlone_data()
    {
        QTest::addColumn<qint64>("since");
        QTest::addColumn<qint64>("until");
        QTest::addColumn<qint64>("step");
        const qint64 start = kFirst * 60;
        QTest::newRow("whole, hours") << start << start + 3 * 86400 << qint64(3600);
        QTest::newRow("whole, minutes") << start << start + 3 * 86400 << qint64(60);
        QTest::newRow("from before the first minute, 6 h") << start - 7 * 3600 << start + 3 * 86400 << qint64(21600);
        QTest::newRow("odd bounds and step") << start + 4321 << start + 2 * 86400 + 77 << qint64(700);
        QTest::newRow("the missing hour alone") << start + 600 * 60 << start + 659 * 60 << qint64(600);
        QTest::newRow("after the last minute") << start + 4 * 86400 << start + 5 * 86400 << qint64(3600);
    }

    void oneReadingOfManyEqualsEachReadAlone()
    {
        QFETCH(qint64, since);
        QFETCH(qint64, until);
        QFETCH(qint64, step);
        const QStringList names{QStringLiteral("battery_voltage"), QStringLiteral("battery_current"),
                                QStringLiteral("battery_temperature"), QStringLiteral("block_1_voltage"),
                                QStringLiteral("block_6_voltage"), QStringLiteral("block_7_voltage"),
                                QStringLiteral("block_3_temperature")};
        QVector<HistoryQuantity> quantities;
        for (const QString &name : names)
            quantities << HistoryQuantity::fromName(name);
        const QVector<QVector<HistoryStep>> many = db.seriesOfMany(quantities, since, until, step);
        QCOMPARE(many.size(), quantities.size());
        for (int q = 0; q < quantities.size(); ++q) {
            const QVector<HistoryStep> alone = db.series(quantities.at(q), since, until, step);
            QCOMPARE(many.at(q).size(), alone.size());
            for (int i = 0; i < alone.size(); ++i) {
                const HistoryStep &a = alone.at(i);
                const HistoryStep &m = many.at(q).at(i);
                QCOMPARE(m.start, a.start);
                QCOMPARE(m.minutes, a.minutes);
                QCOMPARE(m.minimum, a.minimum);
                QCOMPARE(m.maximum, a.maximum);
                QVERIFY2(qAbs(m.mean - a.mean) < 1e-9, qPrintable(names.at(q)));
            }
        }
    }

private:
    QTemporaryDir dir;
    HistoryDatabase db;
};

QTEST_GUILESS_MAIN(TestHistorySeries)
#include "tst_historyseries.moc"
