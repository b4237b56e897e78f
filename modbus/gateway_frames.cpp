/*
 * Translates between Modbus TCP and RTU for the collector's guests. MbapFramer cuts MBAP requests
 * out of a client's byte stream; mbapFrame and rtuFrame wrap PDUs for each side, and
 * rtuFrameIntact checks an RTU frame's CRC. rtuAnswerLength and rtuLongestAnswer size the answers
 * a request can bring, guestRefusal picks the exception a guest's write gets, and distanceRead and
 * distanceAnswer serve distance reads from one stored 32-bit value.
 */
#include "modbus/gateway_frames.h"

#include "modbus/crc16.h"
#include "modbus/request_frame.h"

#include <algorithm>

namespace orvik {

namespace {

// An RTU frame's largest size: address, up to 253 PDU bytes, and two CRC bytes.
constexpr qsizetype kMaxRtuBytes = 256;

// Big-endian, as Modbus sends every word; the caller makes sure bytes at and at + 1 exist.
quint16 word(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint16>((static_cast<quint8>(bytes[at]) << 8) | static_cast<quint8>(bytes[at + 1]));
}

void appendWord(QByteArray& bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

quint16 crcOf(QByteArrayView bytes)
{
    ScratchBuffer buffer {};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    // An empty view gives last = -1, so the result is the start value 0xFFFF.
    return CalcCrc16(buffer, 0, static_cast<int>(bytes.size()) - 1);
}

bool isWrite(quint8 function)
{
    return function == 5 || function == 6 || function == 15 || function == 16 || function == 22 || function == 23;
}

} // namespace

MbapFramer::Status MbapFramer::next(MbapRequest& request)
{
    // The flag stays set, so once a stream has gone bad every later call reports Bad.
    if (m_bad) return Status::Bad;
    if (m_buffer.size() < kMbapHeaderBytes) return Status::NeedMore;
    const quint16 protocol = word(m_buffer, 2);
    const quint16 length = word(m_buffer, 4);
    // The length field counts the unit byte and the PDU, so 2 is the least (unit and function
    // code).
    if (protocol != 0 || length < 2 || length > kMaxPduBytes + 1) {
        m_bad = true;
        m_buffer.clear();
        return Status::Bad;
    }
    // The length counts from the unit byte, which is the header's last byte; hence the header size
    // minus one.
    const qsizetype whole = kMbapHeaderBytes - 1 + length;
    if (m_buffer.size() < whole) return Status::NeedMore;
    request.transaction = word(m_buffer, 0);
    request.unit = static_cast<quint8>(m_buffer[6]);
    request.pdu = m_buffer.mid(kMbapHeaderBytes, whole - kMbapHeaderBytes);
    // Only this request leaves the buffer; bytes of a following, partial request stay for the next
    // call.
    m_buffer.remove(0, whole);
    return Status::Request;
}

QByteArray mbapFrame(quint16 transaction, quint8 unit, const QByteArray& pdu)
{
    QByteArray frame;
    frame.reserve(kMbapHeaderBytes + pdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    // The unit byte is counted, matching what next() checks.
    appendWord(frame, static_cast<quint16>(pdu.size() + 1));
    frame.append(static_cast<char>(unit));
    frame.append(pdu);
    return frame;
}

QByteArray exceptionPdu(quint8 function, quint8 code)
{
    QByteArray pdu;
    pdu.append(static_cast<char>(function | 0x80));
    pdu.append(static_cast<char>(code));
    return pdu;
}

QByteArray rtuFrame(quint8 address, const QByteArray& pdu)
{
    QByteArray frame(1, static_cast<char>(address));
    frame.append(pdu.left(kMaxRtuBytes - 3));
    const quint16 crc = crcOf(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    // The CRC goes low byte first.
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

bool rtuFrameIntact(QByteArrayView frame)
{
    // At least address, function code and two CRC bytes.
    if (frame.size() < 4 || frame.size() > kMaxRtuBytes) return false;
    const quint16 crc = crcOf(frame.first(frame.size() - 2));
    return static_cast<quint8>(frame[frame.size() - 2]) == (crc & 0xFF)
        && static_cast<quint8>(frame[frame.size() - 1]) == (crc >> 8);
}

int rtuAnswerLength(quint8 function, QByteArrayView answer)
{
    if (answer.size() < 2) return 0;
    // An exception answer is address, function with the high bit set, code and CRC. 0 means the
    // length cannot be known yet.
    if (static_cast<quint8>(answer[1]) & 0x80) return 5;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 23:
        // Address, function, byte count, the data and CRC: a count of 4 gives 9.
        return answer.size() < 3 ? 0 : 5 + static_cast<quint8>(answer[2]);
    case 5:
    case 6:
    case 15:
    case 16:
        return 8;
    case 22:
        return 10;
    default:
        return 0;
    }
}

int rtuLongestAnswer(QByteArrayView request)
{
    if (request.size() < 6) return static_cast<int>(kMaxRtuBytes);
    const quint16 count = word(request, 4);
    switch (static_cast<quint8>(request[1])) {
    case 1:
    case 2:
        // Coils come packed eight to a byte, so 10 coils give 10 / 8 + 1 = 2 data bytes, 7 in all.
        return 5 + std::min(count / 8 + 1, 250);
    case 3:
    case 4:
        // Two bytes per register: reading 2 registers gives 9 bytes.
        return 5 + std::min(2 * count, 250);
    case 5:
    case 6:
    case 15:
    case 16:
        return 8;
    default:
        return static_cast<int>(kMaxRtuBytes);
    }
}

std::optional<quint8> guestRefusal(const QByteArray& pdu, bool writesAllowed)
{
    if (pdu.isEmpty()) return kExceptionIllegalFunction;
    const auto function = static_cast<quint8>(pdu[0]);
    if (!isWrite(function)) return std::nullopt;
    if (!writesAllowed) return kExceptionIllegalFunction;
    if (function == 5 || function == 15) return std::nullopt; // coils, not registers
    // Function 23 puts its read address and count first, so its write address starts at byte 5.
    const qsizetype addressAt = function == 23 ? 5 : 1;
    if (pdu.size() < addressAt + 4) return kExceptionIllegalValue;
    const quint32 first = word(pdu, addressAt);
    const quint32 count = function == 6 || function == 22 ? 1 : word(pdu, addressAt + 2);
    // A write is refused when its range covers the baud-rate register. The values are quint32, so
    // first + count cannot wrap.
    if (first <= kRegisterBaudRate && kRegisterBaudRate < first + count) return kExceptionIllegalAddress;
    return std::nullopt;
}

std::optional<DistanceRead> distanceRead(const QByteArray& pdu)
{
    if (pdu.size() != 5 || static_cast<quint8>(pdu[0]) != kFunctionReadHolding) return std::nullopt;
    const DistanceRead read { word(pdu, 1), word(pdu, 3) };
    // Only reads that stay within the two distance registers pass: one or both, starting at
    // either.
    if (read.count < 1 || read.first < kRegisterDistance || read.first + read.count > kRegisterDistance + 2)
        return std::nullopt;
    return read;
}

QByteArray distanceAnswer(const DistanceRead& read, quint32 registers)
{
    QByteArray pdu;
    pdu.append(static_cast<char>(kFunctionReadHolding));
    pdu.append(static_cast<char>(read.count * 2));
    for (quint16 r = read.first; r < read.first + read.count; ++r)
        appendWord(pdu, static_cast<quint16>(r == kRegisterDistance ? registers >> 16 : registers & 0xFFFF));
    return pdu;
}

} // namespace orvik
