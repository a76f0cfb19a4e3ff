// Arbitrary bytes as what a NUT client sends the agent's NUT server, in pieces of the
// sizes the first byte picks: the line parser never holds more than a line past the
// last piece, each answer is whole lines, and an answer is an OK, an ERR of one
// word, a list closed as it was opened or one reply of the request's kind.
// The plant served has values, one that is stale none; a users file of the same
// bytes is read too, and a user it accepts has a password.

#include "agent/nut/nutlineparser.h"
#include "agent/nut/nutplants.h"
#include "agent/nut/nutsession.h"
#include "agent/nut/nutusers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

PlantSnapshot plantSnapshot(bool current)
{
    PlantSnapshot snapshot;
    snapshot.name = QStringLiteral("plant");
    snapshot.serial = QStringLiteral("20231107");
    snapshot.controllerName = QStringLiteral("North \"A\" \\ 1");
    snapshot.quality = current ? PlantSnapshot::Quality::Current : PlantSnapshot::Quality::Stale;
    snapshot.linkUp = true;
    LiveState state;
    state.ok = true;
    state.values.voltage = QStringLiteral("53.9");
    state.values.current = QStringLiteral("-20.5");
    state.values.mode = 0;
    state.values.upkbs.resize(2);
    state.alarms[8] = true;
    snapshot.state = state;
    snapshot.variables = PlantVariables::ofLiveState(state);
    snapshot.testEndVoltage = 45.6;
    return snapshot;
}

void checkAnswer(const QList<QByteArray> &words, const QByteArray &text)
{
    require(text.endsWith('\n'));
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    for (const QByteArray &line : lines)
        require(!line.isEmpty() && !line.contains('\r'));
    const QByteArray &first = lines.first();
    if (first.startsWith("ERR ")) {
        require(lines.size() == 1 && !first.mid(4).contains(' '));
        return;
    }
    if (first.startsWith("BEGIN LIST ")) {
        require(lines.last() == "END LIST " + first.mid(11));
        return;
    }
    require(lines.size() == 1);
    const QByteArray command = words.first().toUpper();
    if (command == "GET")
        require(first.startsWith(words.at(1).toUpper() + ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    NutUsers users;
    QString error;
    if (NutUsers::parse(bytes, QStringLiteral("fuzz.users"), &users, &error))
        require(error.isEmpty());
    else
        require(error.startsWith(QStringLiteral("fuzz.users")));
    require(NutUsers::parse("[m]\npassword = p\nupsmon primary\ninstcmds = all\n", "u", &users, &error));

    NutPlants plants;
    plants.publish("plant", plantSnapshot(true));
    plants.publish("old", plantSnapshot(false));
    NutSession session(&plants, &users, NutSession::Peer{"127.0.0.1", true, false},
                       [](const QByteArray &, PlantCommand) { return true; });
    NutLineParser parser;
    const int piece = 1 + data[0] % 200;
    QList<QByteArray> words;
    for (int from = 0; from < bytes.size(); from += piece) {
        parser.feed(bytes.mid(from, piece));
        for (;;) {
            const NutLineParser::Result result = parser.next(&words);
            if (result == NutLineParser::Result::NeedMore)
                break;
            require(result == NutLineParser::Result::Words || words.isEmpty());
            if (result == NutLineParser::Result::Words) {
                require(words.size() <= NutLineParser::kMostWords);
                checkAnswer(words, session.answer(words).text);
            }
        }
        require(parser.buffered() <= NutLineParser::kLongestLine);
    }
    return 0;
}
