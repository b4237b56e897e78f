// Request frames are built in the scratch buffer, so requests and replies share the one CRC routine.
#include "modbus/request_frame.h"

#include "modbus/crc16.h"

#include <algorithm>

namespace orvik {

// The scratch buffer starts zeroed; only its first eight bytes are copied into the returned frame.
RequestFrame buildRequest(quint8 address, quint8 function, quint8 reg, quint8 valueHigh, quint8 valueLow)
{
    ScratchBuffer scratch {};
    scratch[0] = address;
    scratch[1] = function;
    scratch[2] = 0;
    scratch[3] = reg;
    scratch[4] = valueHigh;
    scratch[5] = valueLow;
    // The end index is inclusive: bytes 0-5 feed the CRC, which is stored low byte first at 6 and
    // 7.
    const quint16 crc = CalcCrc16(scratch, 0, 5);
    scratch[6] = static_cast<quint8>(crc & 0xFFu);
    scratch[7] = static_cast<quint8>(crc >> 8);

    RequestFrame frame {};
    std::copy_n(scratch.begin(), frame.size(), frame.begin());
    return frame;
}

RequestFrame deviceInfoRead()
{
    // A count of 6 covers registers 17-22, the layout decodeDeviceInfo reads, distance included.
    return buildRequest(kConfigAddress, kFunctionReadHolding, kRegisterDeviceInfo, 0, 6);
}

RequestFrame distancePoll(quint8 slave)
{
    // A count of 2 reads the high and low distance words at 21 and 22.
    return buildRequest(slave, kFunctionReadHolding, kRegisterDistance, 0, 2);
}

RequestFrame writeRegister(quint8 reg, quint8 valueHigh, quint8 valueLow)
{
    return buildRequest(kConfigAddress, kFunctionWriteSingle, reg, valueHigh, valueLow);
}

RequestFrame writeRegisterWord(quint8 reg, qint32 value)
{
    // Values outside 16 bits wrap: -1 goes out as FF FF, 115200 (0x1C200) as C2 00.
    const auto word = static_cast<quint32>(value) & 0xFFFFu;
    return writeRegister(reg, static_cast<quint8>(word >> 8), static_cast<quint8>(word & 0xFFu));
}

QByteArray toByteArray(const RequestFrame& frame)
{
    // Each element becomes one char, so byte values above 127 come through unchanged.
    QByteArray bytes(static_cast<qsizetype>(frame.size()), '\0');
    for (std::size_t i = 0; i < frame.size(); ++i)
        bytes[static_cast<qsizetype>(i)] = static_cast<char>(frame[i]);
    return bytes;
}

} // namespace orvik
