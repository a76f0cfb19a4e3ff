// Arbitrary bytes as what a SCADA client sends the agent's Modbus TCP server: the stream
// cut into units by their MBAP headers and each request answered by a unit with a plant
// and by one that has none. Every reply carries the request's transaction and unit id,
// answers its function code or refuses it with an exception, and fits a Modbus TCP unit;
// a stream that cannot be followed ends the connection without touching the rest.

#include "agent/modbus/modbusadu.h"
#include "agent/modbus/modbusunit.h"
#include "documents/plantvariables.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

PlantSnapshot plant()
{
    LiveState state;
    state.ok = true;
    state.values.voltage = QStringLiteral("53.52");
    state.values.current = QStringLiteral("-20.3");
    state.values.upkbs.resize(4);
    PlantSnapshot s;
    s.name = QStringLiteral("fuzz");
    s.serial = QStringLiteral("20231107");
    s.quality = PlantSnapshot::Quality::Current;
    s.linkUp = true;
    s.state = state;
    s.ageMs = 1000;
    s.variables = PlantVariables::ofLiveState(state);
    return s;
}

void checkReply(const ModbusAdu &request, const QByteArray &reply)
{
    require(!reply.isEmpty() && reply.size() <= ModbusAdu::kLongestPdu);
    const quint8 asked = quint8(request.pdu.at(0)) & 0x7F;
    const quint8 answered = quint8(reply.at(0));
    require((answered & 0x7F) == asked);
    // Only the two reads are served; anything else is refused, as is a read in error.
    if ((answered & 0x80) == 0)
        require(asked == 0x02 || asked == 0x04);
    else
        require(reply.size() == 2);
    ModbusAdu out = request;
    out.pdu = reply;
    const QByteArray bytes = out.bytes();
    require(bytes.size() == ModbusAdu::kHeaderSize + reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_modbusrequest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static ModbusUnit served;
    static ModbusUnit empty;
    static const bool shown = (served.show(plant()), true);
    require(shown);

    QByteArray stream(reinterpret_cast<const char *>(data), int(size));
    ModbusAdu request;
    ModbusAdu::Take taken;
    while ((taken = ModbusAdu::take(&stream, &request)) == ModbusAdu::Take::Complete) {
        require(!request.pdu.isEmpty() && request.pdu.size() <= ModbusAdu::kLongestPdu);
        checkReply(request, served.answer(request.pdu));
        checkReply(request, empty.answer(request.pdu));
    }
    if (taken == ModbusAdu::Take::Incomplete)
        require(stream.size() < ModbusAdu::kHeaderSize + ModbusAdu::kLongestPdu);
    return 0;
}
