#pragma once

#include "link/linktimings.h"
#include "link/pack.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class WorkSerial;

// Runs a real WorkSerial in a thread of its own, drives it only through queued
// calls as the communication thread does, and brings its signals back into the
// test's thread so that QSignalSpy can watch them safely.
class WorkerHarness : public QObject
{
    Q_OBJECT

public:
    explicit WorkerHarness(QObject *parent = nullptr, const LinkTimings &timings = LinkTimings());
    ~WorkerHarness() override;

    void setPort(const QString &systemLocation);
    void connectCheck();
    void startCycle();
    void stopCycle();
    void addPack(const Pack &pack);

    // True while the worker has a next turn of its cycle scheduled; asked in its thread.
    bool turnScheduled();

    // Signal names in the order the worker emitted them, failures with their command.
    QStringList events() const { return log; }

signals:
    void sigConnectCheak(StatusSendCommand status);
    void sigStartCircleTalk();
    void sigStopCircleTalk();
    void sigWorkDo(Pack pack);
    void sigFailUpdateFW();
    void sigFailGetSettings();
    void sigFailSendSettings(QByteArray document);
    void sigFailSetDateTime();
    void sigUploadProgress(qint64 sent, qint64 total);
    void sigLinkFailure(QString text);

private:
    void record(const QString &event) { log.append(event); }

    QThread thread;
    WorkSerial *worker = nullptr;
    QStringList log;
};
