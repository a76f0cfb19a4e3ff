// The worker's cadence and timeout rules, each as a table of times in milliseconds: when
// the archive is read, when the next poll and a queued request go out, how often a
// request is tried, and how long an answer is waited for.
#include "link/commandcode.h"
#include "link/pollschedule.h"

#include <QtTest>

// Checks the timing rules of PollSchedule by arithmetic alone: the times are plain numbers passed
// in, so a row can ask about ten hours ahead and pin a limit to one millisecond. A slot replays
// the events that a row describes, such as a cycle's start, a poll, an archive read or an answer's
// header, and then asks the schedule one question. Where a slot has a partner of the same name
// ending in _data, Qt Test runs it once for each row of that table. QFETCH looks columns up by
// name and type, so a changed column has to change in both.
class TestPollSchedule : public QObject
{
    Q_OBJECT

private slots:
    // In this table -1 or 0 often means that an event is left out: readMs of -1 means no archive
    // read in this cycle, and liveBytesPerSecond of 0 means no live state read yet. keptBytes and
    // keptReadMs describe a copy on hand before the cycle starts.
    void archiveDue_data()
    {
        QTest::addColumn<int>("intervalMs");
        // Row values must have exactly the column's type, which is why the qint64 columns are
        // filled with LL literals; a plain 0 is an int and would stop the test with a type
        // mismatch.
        QTest::addColumn<qint64>("keptBytes");
        QTest::addColumn<qint64>("keptReadMs");
        QTest::addColumn<qint64>("liveBytesPerSecond");
        QTest::addColumn<qint64>("readMs");
        QTest::addColumn<bool>("received");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<qint64>("askMs");
        QTest::addColumn<bool>("due");

        // askMs counts from the cycle's start, or from the end of the archive read if one is given.
        QTest::newRow("fast line: not at the first turn") << 300 << 0LL << -1LL << 0LL << -1LL << false << false << 50LL << false;
        QTest::newRow("fast line: three seconds after the start") << 300 << 0LL << -1LL << 0LL << -1LL << false << false << 3000LL << true;
        // Three times 500 ms is only 1500 ms, so the three-second minimum decides here.
        QTest::newRow("quick read: due again after 2999 ms, not at it") << 300 << 0LL << -1LL << 0LL << 500LL << true << false << 2999LL << false;
        QTest::newRow("quick read: due at 3000 ms") << 300 << 0LL << -1LL << 0LL << 500LL << true << false << 3000LL << true;
        // Three times 1800 ms is 5400 ms, which exceeds the minimum of 3000 ms. This limit is
        // exclusive: not due at 5400, due at 5401, whereas the three-second one is already met at
        // 3000.
        QTest::newRow("1.8 s read: three of its lengths of live polling") << 300 << 0LL << -1LL << 0LL << 1800LL << true << false << 5400LL << false;
        QTest::newRow("1.8 s read: due after three lengths") << 300 << 0LL << -1LL << 0LL << 1800LL << true << false << 5401LL << true;
        // 2001 ms is just over the two-second limit, and after a successful read that long no
        // lapse of time makes the archive due, here not even ten hours.
        QTest::newRow("read over 2 s: a slow line, never by the clock") << 300 << 0LL << -1LL << 0LL << 2001LL << true << false << 10LL * 3600 * 1000 << false;
        QTest::newRow("slow line: a test's end reads it next") << 300 << 0LL << -1LL << 0LL << 2001LL << true << true << 10LL << true;
        // The slow-line rule holds for successful reads only. A failed one leaves the archive
        // owed, so the clock still applies, at three times 30 000 ms.
        QTest::newRow("failed 30 s read: tried again 90 s later") << 300 << 0LL << -1LL << 0LL << 30000LL << false << false << 90001LL << true;
        QTest::newRow("failed 30 s read: not before") << 300 << 0LL << -1LL << 0LL << 30000LL << false << false << 90000LL << false;
        // Three lengths would be 180 000 ms, yet the read is due by 120 001 ms: the pause after a
        // long failure is capped.
        QTest::newRow("failed minute read: within two minutes") << 300 << 0LL << -1LL << 0LL << 60000LL << false << false << 120001LL << true;
        QTest::newRow("unattended: an hour after a read") << 60000 << 0LL << -1LL << 0LL << 500LL << true << false << 3600000LL << false;
        QTest::newRow("unattended: past the hour") << 60000 << 0LL << -1LL << 0LL << 500LL << true << false << 3600001LL << true;
        // The hour's spacing of a long poll interval follows a successful read; after a failure
        // the three-second minimum applies again.
        QTest::newRow("unattended: a failed read soon again") << 60000 << 0LL << -1LL << 0LL << 500LL << false << false << 3000LL << true;
        // With a kept copy the clock alone is not enough: until a live state has shown the line's
        // speed, the archive is not due even after an hour.
        QTest::newRow("kept copy: a live state goes first") << 300 << 100000LL << -1LL << 0LL << -1LL << false << false << 3600000LL << false;
        // 100 000 bytes at 960 B/s would take about 104 s, far over two seconds, so the copy
        // stands in for a read.
        QTest::newRow("kept copy at 960 B/s: not read again") << 300 << 100000LL << -1LL << 960LL << -1LL << false << false << 3600000LL << false;
        QTest::newRow("kept copy, fast line: read as usual") << 300 << 100000LL << -1LL << 1000000LL << -1LL << false << false << 3000LL << true;
        // At 100 000 B/s the copy's size suggests a one-second read, but it really took 5000 ms,
        // and that measurement outweighs a modest gain in speed. In the next row the estimate
        // drops to 0.1 s and the read is allowed.
        QTest::newRow("kept copy, read long, line a little faster: kept") << 300 << 100000LL << 5000LL << 100000LL << -1LL << false << false << 3000LL << false;
        QTest::newRow("kept copy, read long, line far faster now: read") << 300 << 100000LL << 5000LL << 1000000LL << -1LL << false << false << 3000LL << true;
        QTest::newRow("kept copy, slow line: a test's end reads it") << 300 << 100000LL << -1LL << 960LL << -1LL << false << true << 10LL << true;
        QTest::newRow("kept copy, after a read of its own: the clock again") << 300 << 100000LL << -1LL << 1000000LL << 500LL << true << false << 3000LL << true;
    }

    // Replays the row in the order of a real cycle: settings and kept copy, cycle start, live
    // state, archive read, then the wish for another.
    void archiveDue()
    {
        QFETCH(int, intervalMs);
        QFETCH(qint64, keptBytes);
        QFETCH(qint64, keptReadMs);
        QFETCH(qint64, liveBytesPerSecond);
        QFETCH(qint64, readMs);
        QFETCH(bool, received);
        QFETCH(bool, wanted);
        QFETCH(qint64, askMs);
        QFETCH(bool, due);

        PollSchedule schedule;
        schedule.setPollInterval(intervalMs);
        schedule.setArchiveOnHand(keptBytes, keptReadMs);
        schedule.startCycle(1000);
        qint64 from = 1000;
        // The live state is placed at the very start of the cycle, so that it supplies a speed
        // without shifting the moment askMs counts from.
        if (liveBytesPerSecond > 0)
            schedule.liveStateRead(liveBytesPerSecond, 1000);
        if (readMs >= 0) {
            schedule.archiveReadSent();
            // The read is taken to begin at 2000 and to end readMs later; askMs then counts from
            // that end, for failed reads too.
            from = 2000 + readMs;
            schedule.archiveReadEnded(from, readMs, received);
        }
        // The wish has to come after the replayed read, because archiveReadSent() clears it and
        // the rows that expect an early read would fail.
        if (wanted)
            schedule.wantArchive();
        QCOMPARE(schedule.archiveDue(from + askMs), due);
    }

    // A successful read of 5000 ms rules out reading by the clock, so the wish alone can make the
    // archive due at 10 001. Sending the read uses the wish up; if it lasted, one test's end would
    // cause read after read.
    void archiveReadSent_meetsTheWishForOne()
    {
        PollSchedule schedule;
        schedule.startCycle(0);
        schedule.archiveReadEnded(10000, 5000, true);
        schedule.wantArchive();
        QVERIFY(schedule.archiveDue(10001));
        schedule.archiveReadSent();
        QVERIFY(!schedule.archiveDue(10001));
    }

    void pollWait_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<qint64>("polledAtMs");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("waitMs");

        QTest::newRow("controller's pace: no wait") << 300 << 1000LL << 1000LL << 0LL;
        // Intervals up to 300 ms add no wait of their own. The last row shows the other side of
        // that limit: 301 ms after a poll at 1000 is 1301, which leaves 201 ms at 1100.
        QTest::newRow("shorter than the controller's pace: its pace") << 100 << 1000LL << 1000LL << 0LL;
        QTest::newRow("unattended: first poll at once") << 60000 << -1LL << 1000LL << 0LL;
        QTest::newRow("unattended: just polled") << 60000 << 1000LL << 1000LL << 60000LL;
        QTest::newRow("unattended: half way") << 60000 << 1000LL << 31000LL << 30000LL;
        QTest::newRow("unattended: due") << 60000 << 1000LL << 61000LL << 0LL;
        // The poll was due at 61 000, so the plain difference would be -29 000 ms; the wait never
        // goes below zero in these rows.
        QTest::newRow("unattended: overdue") << 60000 << 1000LL << 90000LL << 0LL;
        QTest::newRow("301 ms: unattended") << 301 << 1000LL << 1100LL << 201LL;
    }

    void pollWait()
    {
        QFETCH(int, intervalMs);
        QFETCH(qint64, polledAtMs);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, waitMs);

        PollSchedule schedule;
        schedule.setPollInterval(intervalMs);
        schedule.startCycle(0);
        // A negative polledAtMs means that no poll has been sent in this cycle, which makes the
        // first one due at once.
        if (polledAtMs >= 0)
            schedule.pollSent(polledAtMs);
        QCOMPARE(schedule.pollWaitMs(nowMs), waitMs);
    }

    // If the poll at 1000 were still remembered, the wait at 2000 would be 59 000 ms, and
    // restarted polling would seem dead for most of a minute.
    void pollWait_startOfTheCycleForgetsTheLastPoll()
    {
        PollSchedule schedule;
        schedule.setPollInterval(60000);
        schedule.pollSent(1000);
        schedule.startCycle(2000);
        QCOMPARE(schedule.pollWaitMs(2000), 0LL);
    }

    void pauseLeft_data()
    {
        QTest::addColumn<qint64>("endedAtMs");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("pauseMs");

        QTest::newRow("no exchange yet") << -1LL << 5000LL << 0LL;
        QTest::newRow("just ended: the whole pause") << 1000LL << 1000LL << 300LL;
        QTest::newRow("100 ms after") << 1000LL << 1100LL << 200LL;
        QTest::newRow("pause over") << 1000LL << 1300LL << 0LL;
        QTest::newRow("long after") << 1000LL << 9000LL << 0LL;
    }

    // The pause runs from the end of the last exchange, not from its start, so a long exchange
    // does not use it up. With none ended yet there is nothing to wait for.
    void pauseLeft()
    {
        QFETCH(qint64, endedAtMs);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, pauseMs);

        PollSchedule schedule;
        if (endedAtMs >= 0)
            schedule.exchangeEnded(endedAtMs);
        QCOMPARE(schedule.pauseLeftMs(nowMs), pauseMs);
    }

    // Pins the pauses as literal numbers, so that changing a constant fails here instead of
    // silently changing the pace. The one-shot timings drop only the pause checked here, the one
    // before the first turn.
    void controllerPauses_areTheFirmwares()
    {
        QCOMPARE(PollSchedule().firstTurnMs(), 50);
        QCOMPARE(PollSchedule(LinkTimings::oneShot()).firstTurnMs(), 0);
        QCOMPARE(PollSchedule::kNextTurnMs, 300);
        QCOMPARE(PollSchedule::kRetryTurnMs, 100);
    }

    void retries_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("attempts");

        QTest::newRow("live state: the first and five retries") << int(ReadValues) << 6;
        QTest::newRow("settings: the same") << int(WriteSettings) << 6;
        QTest::newRow("firmware image: the first and one retry") << int(UpdateFirmware) << 2;
    }

    void retries()
    {
        QFETCH(int, command);
        QFETCH(int, attempts);

        quint8 count = 0;
        // Starts at 1 for the first sending, which is not a retry. retryLeft() is not told the
        // command, so the shorter limit for a firmware image has to come from how far
        // nextRetryCount() moves the count.
        int sent = 1;
        while (PollSchedule::retryLeft(count)) {
            count = PollSchedule::nextRetryCount(count, quint8(command));
            ++sent;
        }
        QCOMPARE(sent, attempts);
    }

    void waitForBytes_data()
    {
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("waitMs");

        // The live state's header is due within 5 × (1 s + 2 × 1 s) and its CRC at 960 B/s: 15 003 ms.
        QTest::newRow("at the request") << 0LL << 1000LL;
        QTest::newRow("500 ms before the deadline: a whole wait") << 14003LL << 1000LL;
        QTest::newRow("503 ms before: cut to the deadline") << 14500LL << 503LL;
        // Nothing is left until the deadline here, but the result is a full wait rather than 0,
        // which would make a caller spin without waiting.
        QTest::newRow("at the deadline: one wait at a time") << 15003LL << 1000LL;
        QTest::newRow("long past") << 60000LL << 1000LL;
    }

    void waitForBytes()
    {
        QFETCH(qint64, nowMs);
        QFETCH(qint64, waitMs);

        PollSchedule schedule;
        // The request goes out at 100 000, not 0, so a deadline wrongly taken as an absolute time
        // would show.
        schedule.answerStarted(100000, ReadValues);
        QCOMPARE(schedule.nextWaitMs(100000 + nowMs, 1000), waitMs);
    }

    void answerGoesOn_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("bytesPerSecond");
        QTest::addColumn<qint64>("stallFromMs");
        QTest::addColumn<qint64>("askMs");
        QTest::addColumn<bool>("goesOn");

        // Times from the request; the header comes 100 ms after it, then bytes at the given pace.
        QTest::newRow("live state within its deadline") << 816LL << 960LL << -1LL << 900LL << true;
        // 816 bytes at 960 B/s take 850 ms; added to the 15 003 ms of the table above, that gives
        // the limit of 15 853 ms. The stall is then under 16 s old, too short for the 20 s window
        // to cut it first.
        QTest::newRow("stalled live state, just before its deadline") << 816LL << 960LL << 100LL << 15852LL << true;
        QTest::newRow("stalled live state, at its deadline: cut") << 816LL << 960LL << 100LL << 15853LL << false;
        // 700 000 ms is past ten minutes, with only about 672 000 of the 5 000 000 bytes in.
        // Steady progress is what keeps the answer alive, and 240 B/s is still enough.
        QTest::newRow("archive past the 10 minute cap at 960 B/s: goes on") << 5000000LL << 960LL << -1LL << 700000LL << true;
        QTest::newRow("archive past the cap at 240 B/s: goes on") << 5000000LL << 240LL << -1LL << 700000LL << true;
        // The window is 20 000 ms from the header at 100 ms, hence the cut at 20 100 and not one
        // millisecond earlier.
        QTest::newRow("drip of 100 B/s: cut once a window shows it") << 5000000LL << 100LL << -1LL << 20100LL << false;
        QTest::newRow("drip of 100 B/s: not before") << 5000000LL << 100LL << -1LL << 20099LL << true;
        // Bytes stop at 10 000, so by 35 000 a whole window has passed without one.
        QTest::newRow("archive stalled for a window: cut before its deadline") << 5000000LL << 960LL << 10000LL << 35000LL << false;
    }

    void answerGoesOn()
    {
        QFETCH(qint64, announced);
        QFETCH(qint64, bytesPerSecond);
        QFETCH(qint64, stallFromMs);
        QFETCH(qint64, askMs);
        QFETCH(bool, goesOn);

        const qint64 start = 5000;
        const qint64 headerMs = 100;
        PollSchedule schedule;
        schedule.answerStarted(start, ReadTests);
        schedule.headerCame(start + headerMs, ReadTests, announced, 10);
        // Total bytes received by time t, starting from the same 10 that headerCame() was given.
        // At 960 B/s and t = 900 that is 10 + 960 × 800 / 1000 = 778; after stallFromMs the total
        // stays level.
        const auto bytesAt = [&](qint64 t) {
            const qint64 flowing = stallFromMs < 0 ? t : qMin(t, stallFromMs);
            return 10 + bytesPerSecond * qMax<qint64>(0, flowing - headerMs) / 1000;
        };
        bool last = true;
        // Reports progress every 250 ms, as an answer arriving in pieces would, and shortens the
        // last step to land exactly on askMs. For 900 the times are 100, 350, 600, 850 and 900.
        // Only the verdict at askMs is compared.
        for (qint64 t = headerMs; t <= askMs; t = t + 250 > askMs && t != askMs ? askMs : t + 250)
            last = schedule.answerMayGoOn(start + t, bytesAt(t));
        QCOMPARE(last, goesOn);
    }

    void readPhase_data()
    {
        QTest::addColumn<int>("waits");
        QTest::addColumn<qint64>("waitedMs");
        QTest::addColumn<bool>("over");

        QTest::newRow("fifth wait empty") << 5 << 1000LL << true;
        QTest::newRow("fourth wait empty") << 4 << 1000LL << false;
        // A phase ends only when at least five waits have been made and the latest lasted its full
        // length. A wait that nextWaitMs() cut to the deadline proves too little silence, so one
        // more full wait is needed.
        QTest::newRow("fifth wait cut short to the deadline") << 5 << 400LL << false;
        QTest::newRow("sixth wait empty") << 6 << 1000LL << true;
    }

    void readPhase()
    {
        QFETCH(int, waits);
        QFETCH(qint64, waitedMs);
        QFETCH(bool, over);

        const PollSchedule schedule;
        QCOMPARE(schedule.phaseOver(waits, waitedMs, 1000), over);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPollSchedule)
#include "tst_pollschedule.moc"
