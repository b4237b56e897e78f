// Modbus TCP framing and the rules a gateway applies to a guest's request before it reaches the line: pure, bytes
// in and bytes out, so that hostile input can be fuzzed without a socket.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace orvik {

// One request as a Modbus TCP client sent it: the transaction id to answer under, the unit id (the RTU address on
// the line) and the PDU (function code and data, at least the function).
struct MbapRequest {
    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;
};

// The 7-byte MBAP header (transaction id, protocol 0, length, unit id), all big-endian; the length counts the unit
// id and the PDU. A PDU is 1 to 253 bytes: the largest that fits an RTU frame of 256 bytes.
constexpr qsizetype kMbapHeaderBytes = 7;
constexpr qsizetype kMaxPduBytes = 253;
constexpr qsizetype kMaxMbapBytes = kMbapHeaderBytes - 1 + 1 + kMaxPduBytes;

// Cuts a client's byte stream into requests. Holds at most one request's worth of bytes beyond what it was given
// last; a header that cannot be Modbus (another protocol, a length of 0, 1 or over 254) makes the stream Bad for good:
// there is no way to find the next header again, so the client is dropped.
class MbapFramer {
public:
    enum class Status { NeedMore, Request, Bad };

    // Bytes after a bad header are not kept.
    void append(QByteArrayView bytes)
    {
        if (!m_bad) m_buffer.append(bytes);
    }
    // The next whole request, if there is one; Bad stays Bad.
    Status next(MbapRequest& request);
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_bad = false;
};

// The answer's MBAP frame: header with the client's transaction id and unit id, then the PDU.
QByteArray mbapFrame(quint16 transaction, quint8 unit, const QByteArray& pdu);

// Exception codes a gateway gives.
constexpr quint8 kExceptionIllegalFunction = 0x01;
constexpr quint8 kExceptionIllegalAddress = 0x02;
constexpr quint8 kExceptionIllegalValue = 0x03;
constexpr quint8 kExceptionPathUnavailable = 0x0A; // the line is down
constexpr quint8 kExceptionTargetFailed = 0x0B; // the device did not answer, or not intact

// function | 0x80, code.
QByteArray exceptionPdu(quint8 function, quint8 code);

// The RTU frame on the wire: address, PDU, CRC low byte first.
QByteArray rtuFrame(quint8 address, const QByteArray& pdu);
// An RTU frame of at least 4 bytes whose CRC checks.
bool rtuFrameIntact(QByteArrayView frame);

// The whole RTU answer's length to a request of `function`, read from the answer's first bytes (address first):
// 0 while too few are in to tell, or for a function whose answer only the silence after it ends.
int rtuAnswerLength(quint8 function, QByteArrayView answer);

// The longest answer a request (an RTU frame) may get: what the reply timeout adds the wire time of.
int rtuLongestAnswer(QByteArrayView request);

// Why a guest's request may not reach the line, as the exception code to answer with: writes (5, 6, 15, 16, 22, 23)
// unless `writesAllowed`, a write too short to say where it goes, and always a write that touches the baud-rate
// register, which would take the line from everyone on it.
std::optional<quint8> guestRefusal(const QByteArray& pdu, bool writesAllowed);

// A read of holding registers that lies within 21-22 (the distance): first register and count.
struct DistanceRead {
    quint16 first = 0;
    quint16 count = 0;
};
std::optional<DistanceRead> distanceRead(const QByteArray& pdu);
// The answer PDU to such a read from a distance the slave sent (two registers, high word first).
QByteArray distanceAnswer(const DistanceRead& read, quint32 registers);

} // namespace orvik
