// How long characters take on the wire: the one rule both programs time the line by.
#pragma once

#include <QtGlobal>

namespace orvik {

// Times on the wire at one baud rate and character size, in nanoseconds.
struct LineTiming {
    qint64 charNs = 0; // one character: start bit, data bits, parity, stop bits

    // characterHalfBits counts half bits, as 1.5 stop bits exist: 8N1 is 20 (one start, eight data, one stop).
    static LineTiming of(qint32 baud, int characterHalfBits = kEightNoneOneHalfBits);
    qint64 wireNs(int bytes) const { return charNs * bytes; }
    // The silence that ends a frame and must pass before the next request: 3.5 characters, at least 1.75 ms (fast
    // lines keep the 19200 baud gap, as UARTs and converters cannot time shorter ones reliably).
    qint64 silenceNs() const;

    static constexpr int kEightNoneOneHalfBits = 20;
};

} // namespace orvik
