// A firmware upload of 1 MiB over a real pseudo-terminal to a controller that reads as
// fast as the pty goes and answers at once: the serial worker (writing a piece at a
// time and reporting its progress, received or not) against the same frame written
// with plain POSIX calls in one go. Reporting must not slow the upload.

#include "firmwareimage.h"
#include "link/commandcode.h"
#include "link/frame.h"
#include "link/portinfo.h"
#include "link/workserial.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The controller's side: cuts request frames from the master side of a pty without
// keeping their data, and answers each with an empty acknowledgement.
class FastController
{
public:
    FastController()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        termios settings{};
        ::tcgetattr(master, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(master, TCSANOW, &settings);
        slavePath = QString::fromLocal8Bit(::ptsname(master));
        // Held open so that the line survives the program closing its side.
        holder = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        reader = std::thread([this] { serve(); });
    }

    ~FastController()
    {
        stop = true;
        reader.join();
        ::close(holder);
        ::close(master);
    }

    QString slavePath;

private:
    void serve()
    {
        QByteArray header;
        qint64 toSkip = -1;   // data and CRC bytes of the current frame still to come
        quint8 command = 0;
        char buffer[65536];
        while (!stop) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0)
                continue;
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < count;) {
                if (toSkip < 0) {
                    header.append(buffer[i++]);
                    if (header.size() == Frame::kRequestHeaderSize) {
                        command = static_cast<quint8>(header[2]);
                        toSkip = qint64(Frame::readLength(header, 4)) + Frame::kCrcSize;
                        header.clear();
                    }
                    continue;
                }
                const qint64 step = qMin<qint64>(toSkip, count - i);
                toSkip -= step;
                i += step;
                if (toSkip == 0) {
                    const QByteArray answer = Frame::answer(command, QByteArray());
                    ssize_t written = ::write(master, answer.constData(), static_cast<size_t>(answer.size()));
                    static_cast<void>(written);
                    toSkip = -1;
                }
            }
        }
    }

    int master = -1;
    int holder = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
};

// The same frame written by plain POSIX calls, then the answer read.
bool rawUpload(const QString &path, const QByteArray &frame)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    qint64 done = 0;
    while (done < frame.size()) {
        const ssize_t count = ::write(fd, frame.constData() + done, static_cast<size_t>(frame.size() - done));
        if (count < 0 && errno != EINTR)
            break;
        done += qMax<ssize_t>(count, 0);
    }
    char answer[64];
    qint64 received = 0;
    while (received < Frame::kHeaderSize + Frame::kCrcSize) {
        const ssize_t count = ::read(fd, answer, sizeof answer);
        if (count <= 0)
            break;
        received += count;
    }
    ::close(fd);
    return done == frame.size() && received == Frame::kHeaderSize + Frame::kCrcSize;
}

} // namespace

class BenchUpload : public QObject
{
    Q_OBJECT

    const QByteArray image = firmwareImage();

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Pack>("Pack");
        qRegisterMetaType<PortInfo>("PortInfo");
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void rawPosixWrite_1MiB()
    {
        FastController controller;
        const QByteArray frame = Frame::request(Pack(UpdateFirmware, image));
        bool ok = true;
        QBENCHMARK {
            ok = ok && rawUpload(controller.slavePath, frame);
        }
        QVERIFY(ok);
    }

    void workerUpload_1MiB_data()
    {
        QTest::addColumn<bool>("listened");
        QTest::newRow("progress received") << true;
        QTest::newRow("progress not listened to") << false;
    }

    void workerUpload_1MiB()
    {
        QFETCH(bool, listened);
        FastController controller;
        QThread thread;
        auto *worker = new WorkSerial(&thread);
        QSignalSpy done(worker, &WorkSerial::sigWorkDo);
        qint64 reports = 0;
        if (listened)
            connect(worker, &WorkSerial::sigUploadProgress, this, [&reports](qint64, qint64) { ++reports; });
        thread.start();
        QMetaObject::invokeMethod(worker, "slotSetSerialPort", Qt::QueuedConnection,
                                  Q_ARG(PortInfo, PortInfo(controller.slavePath, QString(), controller.slavePath, true)));
        // The first exchange on a port checks the link first; that is not the upload.
        QMetaObject::invokeMethod(worker, "slotAddPack", Qt::QueuedConnection, Q_ARG(Pack, Pack(UpdateFirmware)));
        bool ok = done.wait(10000);
        QBENCHMARK {
            const int before = done.count();
            QMetaObject::invokeMethod(worker, "slotAddPack", Qt::QueuedConnection,
                                      Q_ARG(Pack, Pack(UpdateFirmware, image)));
            ok = ok && done.wait(30000) && done.count() == before + 1
                 && done.last().at(0).value<Pack>().status == LinkOk;
        }
        QCoreApplication::processEvents();
        thread.requestInterruption();
        thread.quit();
        thread.wait();
        delete worker;
        QVERIFY(ok);
        QVERIFY(!listened || reports >= 2);
    }
};

QTEST_GUILESS_MAIN(BenchUpload)
#include "bench_upload.moc"
