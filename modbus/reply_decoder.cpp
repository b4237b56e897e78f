/*
 * Checks reply CRCs and decodes reply fields, with every index kept inside the scratch buffer.
 */
#include "modbus/reply_decoder.h"

#include <algorithm>

namespace orvik {

namespace {

constexpr qint32 kFrameCapacity = static_cast<qint32>(ScratchBuffer {}.size());

quint8 byteAt(const ScratchBuffer& frame, qint64 index)
{
    // An index outside the buffer reads as 0 instead of touching memory past it.
    if (index < 0 || index >= kFrameCapacity) return 0;
    return frame[static_cast<std::size_t>(index)];
}

} // namespace

bool replyCrcValid(const ScratchBuffer& frame, qint32 count)
{
    if (count < 2 || count > kFrameCapacity) return false;
    // The end index is inclusive, as in buildRequest, so this covers every byte before the two CRC
    // bytes.
    const quint16 crc = CalcCrc16(frame, 0, count - 3);
    return byteAt(frame, count - 2) == (crc & 0xFFu) && byteAt(frame, count - 1) == (crc >> 8);
}

DeviceInfo decodeDeviceInfo(const ScratchBuffer& frame)
{
    return DeviceInfo { frame[4], frame[6], frame[8], frame[10], distanceValue(frame, 11) };
}

qint32 distanceValue(const ScratchBuffer& frame, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        // Shifts each byte in below the ones before: bytes 12 34 56 78 give 0x12345678.
        value = (value << 8) | byteAt(frame, static_cast<qint64>(offset) + i);
    }
    return static_cast<qint32>(value);
}

} // namespace orvik
