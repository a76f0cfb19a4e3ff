// A run of live states on through everything that takes them after the reader: the
// journal's detector (mains, alarms, mode, a test's end with its capacity against the
// rated one), the minute's accumulator, the test-end watch of the poll cycle and the
// JSON the agent publishes of a state and of each entry. The input's first byte gives the
// rated capacity (0: none), the rest is up to eight documents parted by a line «--».
// Each step must return and every number that reaches the JSON must be finite.

#include "documents/livestatejson.h"
#include "documents/livestatereader.h"
#include "history/eventdetector.h"
#include "history/historyeventjson.h"
#include "history/minuteaccumulator.h"
#include "link/testendwatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtNumeric>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_livestatechain: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

const int kMostStates = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));
    EventDetector detector;
    if (data[0] != 0)
        detector.setRatedCapacity(data[0] * 10.0);
    MinuteAccumulator minute;
    TestEndWatch watch;
    qint64 pcMs = 1764583200000LL;
    const QList<QByteArray> documents = input.split('\n');
    QByteArray current;
    int states = 0;
    auto feed = [&](const QByteArray &document) {
        const LiveState state = readLiveState(document);
        if (!state.ok)
            return;
        pcMs += 30000;
        for (const HistoryEvent &event : detector.compare(state, pcMs)) {
            for (const QJsonValue &value : event.details)
                check(!value.isDouble() || qIsFinite(value.toDouble()));
            check(!QJsonDocument(historyEventJson(event)).toJson(QJsonDocument::Compact).isEmpty());
        }
        minute.add(state, pcMs);
        watch.archiveMayHaveChanged(state);
        check(!QJsonDocument(liveStateJson(state)).toJson(QJsonDocument::Compact).isEmpty());
    };
    for (const QByteArray &line : documents) {
        if (line == "--") {
            if (++states > kMostStates)
                return 0;
            feed(current);
            current.clear();
        } else {
            current += line + '\n';
        }
    }
    feed(current);
    minute.take();
    return 0;
}
