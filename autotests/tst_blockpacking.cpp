// The packed blocks of a minute record and of an hour row: what is written comes back,
// and a blob damaged on disk is refused rather than read as nonsense or summed past an
// integer.

#include "history/blockpacking.h"
#include "history/hoursummary.h"

#include <QtTest>

#include <limits>

namespace {

const qint32 kLowest = std::numeric_limits<qint32>::min();
const qint32 kHighest = std::numeric_limits<qint32>::max();

QByteArray varints(std::initializer_list<quint64> values)
{
    QByteArray out;
    for (quint64 v : values)
        BlockPacking::putVarint(out, v);
    return out;
}

}  // namespace

class TestBlockPacking : public QObject
{
    Q_OBJECT

private slots:
    void packedBlocksComeBackAsWritten_data();
    void packedBlocksComeBackAsWritten();
    void damagedBlobIsRefusedByEveryReader_data();
    void damagedBlobIsRefusedByEveryReader();
    void hourRowWhoseSumsRunPastAnIntegerIsRefused();
};

void TestBlockPacking::packedBlocksComeBackAsWritten_data()
{
    QTest::addColumn<QVector<qint32>>("voltages");
    QTest::addColumn<QVector<qint32>>("temperatures");
    QTest::newRow("no blocks") << QVector<qint32>{} << QVector<qint32>{};
    QTest::newRow("one block") << QVector<qint32>{12650} << QVector<qint32>{235};
    QTest::newRow("a group of four") << QVector<qint32>{13510, 13498, 13522, 13477} << QVector<qint32>{231, 233, 230, 236};
    QTest::newRow("widest steps a reading allows")
        << QVector<qint32>{kLowest, kHighest, kLowest, 0} << QVector<qint32>{kHighest, kLowest, kHighest, -1};
}

void TestBlockPacking::packedBlocksComeBackAsWritten()
{
    QFETCH(QVector<qint32>, voltages);
    QFETCH(QVector<qint32>, temperatures);
    const QByteArray blob = BlockPacking::pack(voltages, temperatures);
    QVector<qint32> v, t;
    QVERIFY(BlockPacking::unpack(blob, &v, &t));
    QCOMPARE(v, voltages);
    QCOMPARE(t, temperatures);
    QVector<qint32> quick(4096);
    const auto *data = reinterpret_cast<const unsigned char *>(blob.constData());
    QCOMPARE(BlockPacking::voltages(data, blob.size(), quick.data(), quick.size()), voltages.size());
    for (int b = 0; b < voltages.size(); ++b) {
        qint32 one = 0;
        QVERIFY(BlockPacking::value(data, blob.size(), b, 1, &one));
        QCOMPARE(one, temperatures.at(b));
    }
}

void TestBlockPacking::damagedBlobIsRefusedByEveryReader_data()
{
    QTest::addColumn<QByteArray>("blob");
    // The quick voltage reader stops after the voltages, so damage beyond them is the
    // full reader's alone to see.
    QTest::addColumn<bool>("voltagesReadable");
    // As the fuzzer found it: a difference near 2^63 whose sum with the next overflowed.
    QTest::newRow("difference past any integer") << QByteArray::fromHex("039000ffffffffffffffffff012f34") << false;
    QTest::newRow("value past a 32-bit reading") << varints({1, quint64(kHighest) * 2 + 2, 0}) << false;
    QTest::newRow("step wider than two readings can differ") << varints({2, 0, quint64(1) << 33, 0, 0}) << false;
    QTest::newRow("temperature past a 32-bit reading") << varints({1, 0, quint64(kHighest) * 2 + 2}) << true;
    QTest::newRow("cut short") << varints({3, 2, 2}) << false;
    QTest::newRow("a byte too many") << varints({1, 2, 2, 0}) << true;
    QTest::newRow("more blocks than a controller has") << varints({4097}) << false;
}

void TestBlockPacking::damagedBlobIsRefusedByEveryReader()
{
    QFETCH(QByteArray, blob);
    QFETCH(bool, voltagesReadable);
    QVector<qint32> v, t;
    QVERIFY(!BlockPacking::unpack(blob, &v, &t));
    const auto *data = reinterpret_cast<const unsigned char *>(blob.constData());
    QVector<qint32> quick(4096);
    QCOMPARE(BlockPacking::voltages(data, blob.size(), quick.data(), quick.size()) >= 0, voltagesReadable);
    // The last block's voltage, read alone, takes every voltage difference before it.
    int pos = 0;
    quint64 count = 0;
    QVERIFY(BlockPacking::getVarint(data, blob.size(), &pos, &count));
    qint32 last = 0;
    QCOMPARE(BlockPacking::value(data, blob.size(), int(qMin<quint64>(count, 5000)) - 1, 0, &last), voltagesReadable);
}

void TestBlockPacking::hourRowWhoseSumsRunPastAnIntegerIsRefused()
{
    // One block: its voltage part with a minimum at the top of the range, then its
    // temperature part one above that.
    QByteArray blob;
    BlockPacking::putVarint(blob, 1);
    for (qint64 delta : {std::numeric_limits<qint64>::max(), qint64(0), qint64(0), qint64(1), qint64(0), qint64(0)})
        BlockPacking::putDelta(blob, delta);
    HourSummary hour;
    QVERIFY(!hour.unpackBlocks(blob));

    HourSummary sound;
    QByteArray good;
    BlockPacking::putVarint(good, 1);
    for (qint64 delta : {qint64(13500), qint64(810000), qint64(13520), qint64(-13270), qint64(-796000), qint64(-13280)})
        BlockPacking::putDelta(good, delta);
    QVERIFY(sound.unpackBlocks(good));
    QCOMPARE(sound.block(0, 1).maximum, qint64(240));
}

QTEST_GUILESS_MAIN(TestBlockPacking)
#include "tst_blockpacking.moc"
