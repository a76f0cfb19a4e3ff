// Arbitrary messages from the broker, as the agent receives them after it connects:
// retained tests, its own sync token, anything on any topic, between reconnections.
// What the agent then believes the broker holds, and when it publishes the tests the
// broker lacks, must match a plain model of the broker's topics kept beside it: the last
// message on a test topic wins, an empty one takes the test away, and only the token
// sent on this connection ends the retained tests.
//
// Input: a series of steps. Each step's first byte chooses what happens; a message
// then takes a topic and a payload, each a length byte and that many bytes.

#include "agent/heldtests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const QString kBase = QStringLiteral("zarion/7/");

void require(bool condition)
{
    if (!condition)
        std::abort();
}

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : at(data), end(data + size) {}
    bool atEnd() const { return at == end; }
    std::uint8_t byte() { return at == end ? 0 : *at++; }
    QByteArray piece()
    {
        const std::size_t wanted = byte();
        const std::size_t length = wanted < std::size_t(end - at) ? wanted : std::size_t(end - at);
        const QByteArray bytes(reinterpret_cast<const char *>(at), int(length));
        at += length;
        return bytes;
    }

private:
    const std::uint8_t *at;
    const std::uint8_t *end;
};

// The broker's side as plain strings: which test topics hold a message.
struct Model
{
    std::map<std::string, bool> tests;
    std::string token;
    bool tokenSent = false;
    bool synced = false;
};

QString topicFor(std::uint8_t kind, const QByteArray &text)
{
    switch (kind % 5) {
    case 0: return kBase + QStringLiteral("tests/") + QString::fromUtf8(text);
    case 1: return kBase + HeldTests::syncLeaf();
    case 2: return kBase + QString::fromUtf8(text);
    case 3: return QStringLiteral("zarion/8/tests/") + QString::fromUtf8(text);
    default: return QString::fromUtf8(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    HeldTests held(kBase);
    Model model;
    QByteArray token;
    while (!input.atEnd()) {
        const std::uint8_t step = input.byte();
        switch (step % 4) {
        case 0: { // connected anew
            held.forget();
            model = Model();
            break;
        }
        case 1: // both subscriptions acknowledged: the token goes out
            token = held.newToken();
            model.token = token.toStdString();
            model.tokenSent = true;
            break;
        case 2: // the connection is lost
            held.lose();
            model.tokenSent = false;
            model.synced = false;
            break;
        default: {
            const QString topic = topicFor(input.byte(), input.piece());
            QByteArray payload = input.piece();
            if (step & 0x80)
                payload = token; // this connection's token, or one before it
            const std::string name = topic.toStdString();
            const std::string base = kBase.toStdString();
            bool ends = false;
            if (name.compare(0, base.size(), base) == 0) {
                const std::string leaf = name.substr(base.size());
                if (leaf.compare(0, 6, "tests/") == 0) {
                    model.tests[leaf] = !payload.isEmpty();
                } else if (leaf == "agent/sync" && model.tokenSent && !model.synced && !payload.isEmpty()
                           && payload.toStdString() == model.token) {
                    model.synced = ends = true;
                }
            }
            require(held.take(topic, payload) == ends);
            break;
        }
        }
        require(held.synced() == model.synced);
        int heldCount = 0;
        for (const auto &test : model.tests) {
            require(held.holds(QString::fromStdString(test.first)) == test.second);
            heldCount += test.second ? 1 : 0;
        }
        require(held.size() == heldCount);
    }
    return 0;
}
