/*
 * Converts a baud rate and character size into nanosecond wire times.
 */
#include "modbus/line_timing.h"

#include <algorithm>

namespace orvik {

namespace {

constexpr qint64 kNsPerS = 1'000'000'000;
constexpr qint64 kMinSilenceNs = 1'750'000;

} // namespace

LineTiming LineTiming::of(qint32 baud, int characterHalfBits)
{
    const qint64 rate = std::max<qint64>(baud, 1);
    // Rounds to the nearest nanosecond: 8N1 at 9600 gives (20e9 + 9600) / 19200 = 1041667 ns.
    return LineTiming { (qint64 { characterHalfBits } * kNsPerS + rate) / (2 * rate) };
}

qint64 LineTiming::silenceNs() const
{
    return std::max(charNs * 7 / 2, kMinSilenceNs);
}

} // namespace orvik
