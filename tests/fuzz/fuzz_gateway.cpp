// Feeds arbitrary client bytes, in arbitrary pieces, through the Modbus TCP framing and the gateway's rules. Besides
// the sanitizers: every request taken is exactly the bytes it came from, the framer never holds more than one
// request beyond its last piece, Bad is for good, and what goes to the line is a frame that checks.
#include "fuzz_input.h"
#include "modbus/gateway_frames.h"

#include <cstdint>

using namespace orvik;
using orvik::fuzz::Input;
using orvik::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const bool writes = in.byte() & 1;
    MbapFramer framer;
    QByteArray given;
    QByteArray taken;
    bool bad = false;
    while (!in.empty()) {
        const QByteArray piece = in.take(in.byte() % 64 + 1);
        framer.append(piece);
        given += piece;
        MbapRequest request;
        MbapFramer::Status status;
        while ((status = framer.next(request)) == MbapFramer::Status::Request) {
            require(!bad && request.pdu.size() >= 1 && request.pdu.size() <= kMaxPduBytes);
            taken += mbapFrame(request.transaction, request.unit, request.pdu);
            require(given.startsWith(taken));
            const QByteArray rtu = rtuFrame(request.unit, request.pdu);
            require(rtuFrameIntact(rtu) && rtu.size() == request.pdu.size() + 3);
            const std::optional<quint8> refusal = guestRefusal(request.pdu, writes);
            if (refusal) require(*refusal <= kExceptionIllegalValue);
            if (const auto read = distanceRead(request.pdu))
                require(distanceAnswer(*read, 0x12345678).size() == 2 + 2 * read->count && !refusal);
            const int length = rtuAnswerLength(request.pdu[0], rtu);
            require(length >= 0 && length <= 260);
        }
        if (status == MbapFramer::Status::Bad) bad = true;
        require(bad || framer.buffered() == given.size() - taken.size());
        require(framer.buffered() <= kMaxMbapBytes + piece.size());
    }
    return 0;
}
