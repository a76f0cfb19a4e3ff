// Reading the operator's firmware file: whole and unchanged, or refused with a reason.

#include "link/firmwarefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the test puts at the path before reading it.
enum class Prepared { Content, Missing, Directory, SparseOfSize };

} // namespace

// Qt needs this to carry the enum in a QVariant, which is how addColumn and QFETCH pass it from a
// row to the test. It stands outside the namespace because the macro specialises a template of
// Qt's at global scope.
Q_DECLARE_METATYPE(Prepared)

class TestFirmwareFile : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows and deleted with its contents when the test object goes, so a row that
    // fails halfway leaves nothing behind.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
    }

    void read_data()
    {
        QTest::addColumn<Prepared>("prepared");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("sparseSize");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("reasonStart");

        QByteArray everyByte;
        // Three rounds of 0 to 255, 768 bytes in all: i = 256 wraps to 0 again. Zero bytes and
        // line ends are among them, so a read that stopped at a zero or translated line ends would
        // fail the comparison.
        for (int i = 0; i < 3 * 256; ++i)
            everyByte.append(static_cast<char>(i & 0xFF));
        QTest::newRow("every byte value, unchanged") << Prepared::Content << everyByte << qint64(0) << true << QString();
        // An empty file holds no firmware: nothing to send the controller.
        QTest::newRow("empty file") << Prepared::Content << QByteArray() << qint64(0) << false
                                    << QStringLiteral("Файл пуст");
        QTest::newRow("missing file") << Prepared::Missing << QByteArray() << qint64(0) << false
                                      << QStringLiteral("No such file or directory");
        QTest::newRow("a folder") << Prepared::Directory << QByteArray() << qint64(0) << false
            << QStringLiteral("Это не обычный файл");
        // Cut to 32 bits, 4294967297 would become 1 and pass for a one-byte file. The size is over
        // both limits, so the expected text also fixes that the length field's limit is the one
        // reported.
        QTest::newRow("beyond the 32-bit length field")
            << Prepared::SparseOfSize << QByteArray() << qint64(4294967296LL + 1) << false
            << QStringLiteral("Файл слишком велик для отправки контроллеру: 4294967297 байт, "
                              "в запросе помещается не более 4294967295 байт.");
        // 2^31 is one more than the largest int but still fits the length field, so only the
        // memory limit can refuse it.
        QTest::newRow("beyond what one buffer holds")
            << Prepared::SparseOfSize << QByteArray() << qint64(2147483648LL) << false
            << QStringLiteral("Файл слишком велик, чтобы держать его в памяти целиком: 2147483648 байт");
    }

    void read()
    {
        QFETCH(Prepared, prepared);
        QFETCH(QByteArray, content);
        QFETCH(qint64, sparseSize);
        QFETCH(bool, readable);
        QFETCH(QString, reasonStart);

        // The row's tag is the file name, so tags must be unique and hold no slash.
        const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile file(path);
        switch (prepared) {
        case Prepared::Content:
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
            file.close();
            break;
        case Prepared::Directory:
            QVERIFY(QDir().mkpath(path));
            break;
        case Prepared::SparseOfSize:
            // Holes take no room on the disk: the size is what the refusal looks at.
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(sparseSize));
            file.close();
            break;
        case Prepared::Missing:
            break;
        }

        // Filled beforehand, so that the emptiness check after a refusal proves that read()
        // cleared it.
        QByteArray image("left over");
        QString reason;
        QCOMPARE(FirmwareFile::read(path, &image, &reason), readable);
        if (readable) {
            QCOMPARE(image, content);
            QVERIFY(reason.isEmpty());
        } else {
            QVERIFY(image.isEmpty());
            QVERIFY2(reason.startsWith(reasonStart), qPrintable(reason));
        }
        if (prepared == Prepared::SparseOfSize)
            QFile::remove(path);
    }

    void limits_leaveRoomForTheFrameInOneBuffer()
    {
        QCOMPARE(FirmwareFile::largestForFrame(), qint64(4294967295LL));
        // The frame around the image (8 + image + 2 bytes) must still fit a Qt 5 byte array.
        QVERIFY(FirmwareFile::largestInMemory() + 10 < qint64(std::numeric_limits<int>::max()));
        // With the check above, this keeps the limit between 2097152001 and 2147483636 bytes.
        QVERIFY(FirmwareFile::largestInMemory() > qint64(2000) * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "tst_firmwarefile.moc"
