// Framing a firmware upload: header, the 1 MiB image, and the CRC over all of it.

#include "firmwareimage.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QTest>

class BenchRequest : public QObject
{
    Q_OBJECT

    const Pack pack{UpdateFirmware, firmwareImage()};

private slots:
    void request_firmwareImage1MiB()
    {
        QByteArray frame;
        QBENCHMARK {
            frame = Frame::request(pack);
        }
        QCOMPARE(frame.size(), Frame::kRequestHeaderSize + pack.sendData.size() + Frame::kCrcSize);
        QVERIFY(Frame::crcMatches(frame));
    }
};

QTEST_GUILESS_MAIN(BenchRequest)
#include "bench_request.moc"
