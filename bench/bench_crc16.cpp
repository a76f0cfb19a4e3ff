// CRC-16 over a whole firmware image: the PC computes it once per upload and the
// controller's answers of similar size are checked with the same routine.

#include "firmwareimage.h"
#include "link/crc16.h"

#include <QTest>

class BenchCrc16 : public QObject
{
    Q_OBJECT

    const QByteArray image = firmwareImage();

private slots:
    void crc16_firmwareImage1MiB()
    {
        quint16 crc = 0;
        QBENCHMARK {
            crc = crc16(image);
        }
        // Keeps the result alive so the loop is not optimised away.
        QVERIFY(crc != 0 || image.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BenchCrc16)
#include "bench_crc16.moc"
