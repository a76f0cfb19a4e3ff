/*
 * Drives a WorkSerial that lives on another thread and brings its signals back to the test.
 * Requests are queued calls: they return before the worker has acted, and it takes them in the
 * order they were made. Each connected worker signal is passed on by a signal of the same name
 * here, and some are also noted as text, so a test must let its event loop run to see them.
 */
#include "helpers/workerharness.h"

#include "link/portinfo.h"
#include "link/workserial.h"

#include <QTimer>

#include <algorithm>

WorkerHarness::WorkerHarness(QObject *parent, const LinkTimings &timings)
    : QObject(parent)
{
    // Queued calls and signals between threads copy their arguments by registered type, so the
    // types must be known under these names before the first such call.
    qRegisterMetaType<Pack>("Pack");
    qRegisterMetaType<PortInfo>("PortInfo");
    qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    worker = new WorkSerial(&thread, timings);
    connect(worker, &WorkSerial::sigConnectCheak, this, &WorkerHarness::sigConnectCheak);
    connect(worker, &WorkSerial::sigStartCircleTalk, this, &WorkerHarness::sigStartCircleTalk);
    connect(worker, &WorkSerial::sigStopCircleTalk, this, &WorkerHarness::sigStopCircleTalk);
    connect(worker, &WorkSerial::sigWorkDo, this, &WorkerHarness::sigWorkDo);
    connect(worker, &WorkSerial::sigFailUpdateFW, this, &WorkerHarness::sigFailUpdateFW);
    connect(worker, &WorkSerial::sigFailGetSettings, this, &WorkerHarness::sigFailGetSettings);
    connect(worker, &WorkSerial::sigFailSendSettings, this, &WorkerHarness::sigFailSendSettings);
    connect(worker, &WorkSerial::sigFailSetDateTime, this, &WorkerHarness::sigFailSetDateTime);
    connect(worker, &WorkSerial::sigUploadProgress, this, &WorkerHarness::sigUploadProgress);
    connect(worker, &WorkSerial::sigLinkFailure, this, &WorkerHarness::sigLinkFailure);

    // Recording hangs on the harness's own signals, so an entry appears when the signal is passed
    // on here. Cycle start, upload progress and link failure are passed on without an entry from
    // these connections.
    connect(this, &WorkerHarness::sigConnectCheak, this,
            [this](StatusSendCommand status) { record(QStringLiteral("connectCheak %1").arg(status)); });
    connect(this, &WorkerHarness::sigStopCircleTalk, this, [this] { record(QStringLiteral("stop")); });
    connect(this, &WorkerHarness::sigWorkDo, this,
            [this](const Pack &pack) { record(QStringLiteral("workDo %1 %2").arg(pack.command).arg(pack.status)); });
    connect(this, &WorkerHarness::sigFailGetSettings, this, [this] { record(QStringLiteral("failGetSettings")); });
    connect(this, &WorkerHarness::sigFailSendSettings, this,
            [this](const QByteArray &document) { record(QStringLiteral("failSendSettings ") + QString::fromUtf8(document)); });
    connect(this, &WorkerHarness::sigFailSetDateTime, this, [this] { record(QStringLiteral("failSetDateTime")); });
    connect(this, &WorkerHarness::sigFailUpdateFW, this, [this] { record(QStringLiteral("failUpdateFW")); });
    thread.start();
}

WorkerHarness::~WorkerHarness()
{
    // The order matters. Interruption is requested first, so that work in progress can notice it;
    // the blocking stop needs the worker's event loop, so it comes before quit(). The worker is
    // deleted only after wait(), when its thread no longer runs, and is disconnected first so that
    // its destruction signals nothing to this half-destroyed object.
    thread.requestInterruption();
    QMetaObject::invokeMethod(worker, "slotStopCircleTalk", Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    worker->disconnect(this);
    delete worker;
}

void WorkerHarness::setPort(const QString &systemLocation)
{
    const PortInfo info(systemLocation, QStringLiteral("test"), systemLocation, true);
    // The slot is found by its name at run time, so renaming it in the worker still compiles here
    // but the call then fails.
    QMetaObject::invokeMethod(worker, "slotSetSerialPort", Qt::QueuedConnection, Q_ARG(PortInfo, info));
}

void WorkerHarness::connectCheck()
{
    QMetaObject::invokeMethod(worker, "slotConnectCheak", Qt::QueuedConnection);
}

void WorkerHarness::startCycle()
{
    QMetaObject::invokeMethod(worker, "slotStartCircleTalk", Qt::QueuedConnection);
}

void WorkerHarness::stopCycle()
{
    QMetaObject::invokeMethod(worker, "slotStopCircleTalk", Qt::QueuedConnection);
}

void WorkerHarness::addPack(const Pack &pack)
{
    QMetaObject::invokeMethod(worker, "slotAddPack", Qt::QueuedConnection, Q_ARG(Pack, pack));
}

bool WorkerHarness::turnScheduled()
{
    bool scheduled = false;
    // The timers are read on the worker's own thread. Blocking keeps the local variable alive for
    // the lambda and lets calls queued earlier run first, so the answer after startCycle() already
    // reflects it. Calling this from the worker's thread would deadlock.
    QMetaObject::invokeMethod(worker, [this, &scheduled] {
        const QList<QTimer *> timers = worker->findChildren<QTimer *>();
        scheduled = std::any_of(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->isActive(); });
    }, Qt::BlockingQueuedConnection);
    return scheduled;
}
