/*
 * Each test saves a small archive into its own temporary folder through ArchiveStore and reads it
 * back by serial number or by port. Between the two steps some tests alter, copy or omit the file,
 * and the load must then fail with a message instead of giving a document. The tests share only
 * the constant archive and read time, so they can run in any order.
 */
#include "history/archivestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The text 3600 occurs once here, which lets a test make a newer archive by replacing it.
const QByteArray kArchive =
    "<?xml version=\"1.0\"?><archive><tests><test><common begin_datetime=\"1700000000\" duration=\"3600\" "
    "end_code=\"0\"/><points><point n=\"1\" datetime=\"1700000010\" voltage=\"52.1\"/></points></test></tests></archive>";
// The odd 123 ms matter: a store that kept whole seconds would fail the comparison of read times.
const QDateTime kReadAt = QDateTime::fromMSecsSinceEpoch(1767520800123LL, Qt::UTC);

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when this returns, so a following load sees all the bytes.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The kept archive comes back as it was kept, or not at all.
class TestArchiveStore : public QObject
{
    Q_OBJECT

private slots:
    void keptArchive_comesBackWithItsSerialPortAndReadTime()
    {
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        // An empty string from save() means success; comparing with it shows any other answer in
        // the test log.
        QCOMPARE(store.save(QStringLiteral("1234"), QStringLiteral("/dev/ttyUSB0"), kArchive, kReadAt), QString());
        const KeptArchive kept = store.load(QStringLiteral("1234"));
        QVERIFY2(kept.ok, qPrintable(kept.error));
        QCOMPARE(kept.document, kArchive);
        QCOMPARE(kept.serial, QStringLiteral("1234"));
        QCOMPARE(kept.port, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(kept.readAt, kReadAt);
        // Nothing of the write is left beside the file.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("1234.archive")});
    }

    void aNewerRead_replacesTheKeptOne()
    {
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        QCOMPARE(store.save(QStringLiteral("1234"), QString(), kArchive, kReadAt), QString());
        QByteArray newer = kArchive;
        // The replacement has the same length, so the two archives differ in content and not in
        // size.
        newer.replace("3600", "7200");
        QCOMPARE(store.save(QStringLiteral("1234"), QString(), newer, kReadAt.addSecs(60)), QString());
        QCOMPARE(store.load(QStringLiteral("1234")).document, newer);
    }

    void damagedCopy_isNeverShown_data()
    {
        // A negative cutAt drops that many bytes from the end, and 1 is a flag for emptying the
        // file. A positive flipAt counts from the start, a negative one from the end. Zero leaves
        // that kind of damage out.
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<int>("flipAt");
        QTest::newRow("cut short") << -40 << 0;
        QTest::newRow("a byte of the document changed") << 0 << -30;
        QTest::newRow("a byte of the header changed") << 0 << 24;
        QTest::newRow("empty file") << 1 << 0;
    }

    void damagedCopy_isNeverShown()
    {
        QFETCH(int, cutAt);
        QFETCH(int, flipAt);
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        QCOMPARE(store.save(QStringLiteral("1234"), QString(), kArchive, kReadAt), QString());
        QByteArray bytes = fileBytes(store.path(QStringLiteral("1234")));
        if (cutAt < 0)
            bytes.chop(-cutAt);
        if (cutAt == 1)
            bytes.clear();
        if (flipAt != 0) {
            const int at = flipAt < 0 ? bytes.size() + flipAt : flipAt;
            // Flipping the lowest bit always changes the byte and keeps the file size, so a check
            // of the length alone would not notice it.
            bytes[at] = char(bytes.at(at) ^ 0x01);
        }
        writeBytes(store.path(QStringLiteral("1234")), bytes);
        const KeptArchive kept = store.load(QStringLiteral("1234"));
        QVERIFY(!kept.ok);
        // A refused copy must hand over no part of the document, even if most of it is readable.
        QVERIFY(kept.document.isEmpty());
        QVERIFY(!kept.error.isEmpty());
    }

    // A copy put in another controller's place (by hand, by a restore) is that one's.
    void copyOfAnotherSerial_isNeverShown()
    {
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        QCOMPARE(store.save(QStringLiteral("1234"), QString(), kArchive, kReadAt), QString());
        // The copy is intact byte for byte, so only the serial kept inside it can show that it
        // belongs elsewhere.
        QVERIFY(QFile::copy(store.path(QStringLiteral("1234")), store.path(QStringLiteral("5678"))));
        const KeptArchive kept = store.load(QStringLiteral("5678"));
        QVERIFY(!kept.ok);
        // The wording is checked so that a refusal for some other reason does not pass.
        QVERIFY2(kept.error.contains(QStringLiteral("другого контроллера")), qPrintable(kept.error));
    }

    void missingCopy_saysSo()
    {
        QTemporaryDir folder;
        const KeptArchive kept = ArchiveStore(folder.path()).load(QStringLiteral("1234"));
        QVERIFY(!kept.ok);
        QVERIFY(!kept.error.isEmpty());
    }

    void byPort_theNewestReadThroughItIsFound()
    {
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        QCOMPARE(store.save(QStringLiteral("1"), QStringLiteral("/dev/ttyS0"), kArchive, kReadAt), QString());
        QCOMPARE(store.save(QStringLiteral("2"), QStringLiteral("/dev/ttyS0"), kArchive, kReadAt.addSecs(10)), QString());
        // Serial 3 is the newest read of all but came through another port, so the search must
        // filter by port before it compares times.
        QCOMPARE(store.save(QStringLiteral("3"), QStringLiteral("/dev/ttyS1"), kArchive, kReadAt.addSecs(20)), QString());
        QCOMPARE(store.loadForPort(QStringLiteral("/dev/ttyS0")).serial, QStringLiteral("2"));
        QVERIFY(!store.loadForPort(QStringLiteral("/dev/ttyS9")).ok);
    }

    // A serial number is the controller's answer: it never leads the file elsewhere.
    void serialWithPathCharacters_staysInTheFolder()
    {
        QTemporaryDir folder;
        const ArchiveStore store(folder.path());
        const QString serial = QStringLiteral("../../etc/x");
        QVERIFY(QFileInfo(store.path(serial)).absolutePath() == QDir(folder.path()).absolutePath());
        QCOMPARE(store.save(serial, QString(), kArchive, kReadAt), QString());
        // The serial comes back with its slashes, which a single file name can't hold, so it can't
        // simply be taken from the name.
        QCOMPARE(store.load(serial).serial, serial);
    }
};

QTEST_GUILESS_MAIN(TestArchiveStore)
#include "tst_archivestore.moc"
