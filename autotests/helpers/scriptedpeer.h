#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// A controller played by the test itself on the master side of a real
// pseudo-terminal: it parses every request frame and answers with whatever the
// test's responder returns (an empty answer means silence).
class ScriptedPeer : public QObject
{
    Q_OBJECT

public:
    struct Request {
        quint8 command = 0;
        QByteArray data;
        QByteArray frame;
        qint64 atMs = 0;
        // Whether the watched process held the line when the request came.
        bool fromWatched = false;
    };
    using Responder = std::function<QByteArray(const Request &request, int index)>;

    explicit ScriptedPeer(QObject *parent = nullptr);
    ~ScriptedPeer() override;

    bool isOpen() const { return masterFd >= 0; }
    QString slavePath() const { return path; }

    void setResponder(Responder responder) { respond = std::move(responder); }
    // Holds every answer back this long, as a slow controller would.
    void setAnswerDelay(int ms) { delayMs = ms; }
    // Puts bytes on the line that answer nothing, as a line that adds noise late.
    void sendUnasked(const QByteArray &bytes) { writeAll(bytes); }

    QList<Request> requests() const { return received; }
    QList<quint8> commands() const;
    int count(quint8 command) const;
    // A program of another test that still knows a pseudo-terminal's old name may open
    // this one when the system hands the name out again: only the requests of the
    // process under test then count.
    void watchProcess(qint64 pid) { watchedPid = pid; }
    int countFromWatched(quint8 command) const;
    qint64 elapsedMs() const { return clock.elapsed(); }
    // Waits until `command` has come at least `times` times; true when it has. The log
    // of requests is what shows that a worker has moved on, instead of a fixed pause.
    bool waitForCommand(quint8 command, int times = 1, int timeoutMs = 10000);

    // A correct answer with a data block: the document followed by one extra byte.
    static QByteArray documentAnswer(quint8 command, const QByteArray &document);

signals:
    void requestReceived(int index);

private:
    void readAvailable();
    void parseFrames();
    void answer(const Request &request, int index);
    void writeAll(const QByteArray &bytes);
    bool watchedHoldsTheLine() const;

    int masterFd = -1;
    int slaveFd = -1;
    QString path;
    QSocketNotifier *notifier = nullptr;
    QByteArray buffer;
    QList<Request> received;
    Responder respond;
    int delayMs = 0;
    qint64 watchedPid = 0;
    QElapsedTimer clock;
};
