/*
 * Simulates a Modbus RTU line that holds one device under configuration, asked at address 255, and
 * distance sensors at the addresses in the config's slave list. SensorLine::handle filters each
 * received frame by speed, overflow, size and CRC, then routes it by its first byte to
 * handleConfig or handleSensor. Those decode the frame with requestOf, check it with wellFormed
 * and put a CRC-ended reply or exception reply into an Outcome. The configured device keeps mode,
 * delay, logical address, service and a latched distance in members that writeConfig changes and
 * configRegister reads. A rate write only reports the new rate in the Outcome, for the caller to
 * apply.
 */
#include "sensor_line.h"

#include "line_rate.h"
#include "wire.h"

#include <QStringList>

#include <algorithm>

namespace orvik::sim {

namespace {

// Bounds the count field of function-3 reads; at 125 registers the byte count of 250 still fits
// the single byte readReply writes.
constexpr int kMaxReadCount = 125; // the most registers one Modbus read may ask for
// distanceWord gives the upper 16 bits for kDistanceHigh and the lower 16 bits for any other
// register number.
constexpr int kDistanceHigh = 21; // distance: signed 32 bits of 0.1 mm, high word first
constexpr int kDistanceLow = 22;
// While register 17 holds this value, every read of the configured device refreshes the latched
// distance from the source.
constexpr quint16 kModeContinuous = 2;

struct Request {
    quint8 address;
    quint8 function;
    int reg;
    quint16 value; // count for reads
};

// Decodes bytes 0..5 whatever the function; e.g. 01 03 00 15 00 02 gives address 1, function 3,
// register 21 and count 2.
Request requestOf(const QByteArray& frame)
{
    const auto at = [&](int i) { return static_cast<quint8>(frame[i]); };
    return { at(0), at(1), at(2) * 256 + at(3), static_cast<quint16>(at(4) * 256 + at(5)) };
}

QString errorText(ModbusError error)
{
    switch (error) {
    case ModbusError::IllegalFunction:
        return QStringLiteral("exception 01 illegal function");
    case ModbusError::IllegalAddress:
        return QStringLiteral("exception 02 illegal data address");
    case ModbusError::IllegalValue:
        return QStringLiteral("exception 03 illegal data value");
    }
    return {};
}

// Sends the address, the function with its top bit set, then the code; e.g. a refused read of an
// unknown register answers 83 02. The request text already in out is kept.
Outcome exceptionReply(Outcome out, const Request& req, ModbusError error)
{
    const char bytes[]
        = { static_cast<char>(req.address), static_cast<char>(req.function | 0x80U), static_cast<char>(error) };
    out.reply = withCrc(QByteArray(bytes, sizeof bytes));
    out.replyNote = errorText(error);
    return out;
}

// Function-3 answer: address, 03, a byte count of two per value, each value high byte first, then
// the CRC.
QByteArray readReply(quint8 address, const QList<quint16>& values)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(address));
    bytes.append(char { 3 });
    bytes.append(static_cast<char>(values.size() * 2));
    for (const quint16 v : values) {
        bytes.append(static_cast<char>(v >> 8));
        bytes.append(static_cast<char>(v & 0xFFU));
    }
    return withCrc(bytes);
}

// Splits the distance's two's-complement bits; e.g. 123456 (12.3456 m) gives 1 in register 21 and
// 57920 in register 22, and -1 gives 65535 in both.
quint16 distanceWord(qint32 distance, int reg)
{
    const auto raw = static_cast<quint32>(distance);
    return static_cast<quint16>(reg == kDistanceHigh ? raw >> 16 : raw & 0xFFFFU);
}

QString readText(const Request& req)
{
    return QStringLiteral("read %1 reg %2 x%3").arg(req.address).arg(req.reg).arg(req.value);
}

// Reads and writes are always 8 bytes; anything else is a frame this line does not understand.
bool wellFormed(const QByteArray& frame, const Request& req, Outcome& out)
{
    // Other functions pass here so the callers can answer them with an illegal-function exception.
    if ((req.function == 3 || req.function == 6) && frame.size() != 8) {
        out.request = QStringLiteral("ignored: function %1 frame of %2 bytes").arg(req.function).arg(frame.size());
        return false;
    }
    return true;
}

// clang-format off
constexpr std::pair<OddShape, const char*> kShapeNames[] = {
    { OddShape::OneRegister, "one-register" }, { OddShape::FourRegisters, "four-registers" },
    { OddShape::Function4, "function-4" }, { OddShape::ByteCount, "byte-count" },
    { OddShape::WriteEcho, "write-echo" }, { OddShape::Mixed, "mixed" },
};
// clang-format on

// The distance in the odd shape: the bytes and what the log says of them. Never logged as a distance, since the
// master must never take one from it.
QByteArray oddAnswer(quint8 address, qint32 distance, OddShape shape)
{
    // The distance's big-endian bytes; each shape below takes all four, the first two or the last
    // two.
    const auto raw = static_cast<quint32>(distance);
    QByteArray value;
    for (int shift = 24; shift >= 0; shift -= 8)
        value.append(static_cast<char>((raw >> shift) & 0xFFU));
    QByteArray bytes(1, static_cast<char>(address));
    switch (shape) {
    case OddShape::OneRegister:
        bytes += QByteArray("\x03\x02", 2) + value.left(2);
        break;
    case OddShape::FourRegisters:
        bytes += QByteArray("\x03\x08", 2) + value + QByteArray(4, '\0');
        break;
    case OddShape::Function4:
        bytes += QByteArray("\x04\x04", 2) + value;
        break;
    case OddShape::ByteCount:
        bytes += QByteArray("\x03\x06", 2) + value;
        break;
    case OddShape::WriteEcho:
    case OddShape::Mixed:
        // Mixed shares the write-echo bytes here, though oddShapeNow never returns Mixed itself.
        bytes += QByteArray("\x06\x00\x15", 3) + value.right(2);
        break;
    }
    return withCrc(bytes);
}

} // namespace

// Exact, case-sensitive match against kShapeNames; any other text gives none.
std::optional<OddShape> parseOddShape(const QString& text)
{
    for (const auto& [shape, name] : kShapeNames)
        if (text == QLatin1String(name)) return shape;
    return std::nullopt;
}

QString oddShapeName(OddShape shape)
{
    for (const auto& [s, name] : kShapeNames)
        if (s == shape) return QString::fromLatin1(name);
    return {};
}

// Starts from the all-sensors shape or "none", then appends address:shape for each override in
// ascending address order, the order QMap iterates in.
QString OddShapes::describe() const
{
    QString text = all ? oddShapeName(*all) : QStringLiteral("none");
    for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it)
        text += QStringLiteral(",%1:%2").arg(it.key()).arg(oddShapeName(it.value()));
    return text;
}

// The latched distance starts at the source's value for address 0 at time zero, the same lookup
// handleConfig and writeConfig use.
SensorLine::SensorLine(LineConfig config)
    : m_config(std::move(config))
    , m_distance(m_config.distance.at(0, 0.0))
{
}

Outcome SensorLine::handle(const RxFrame& frame, double seconds)
{
    Outcome out;
    // Speed is tested first, so a frame heard at the wrong rate is flagged wrongSpeed whatever its
    // bytes; the session can then answer it with garbage.
    if (frame.baud != m_config.baud) {
        out.wrongSpeed = true;
        out.request = QStringLiteral("ignored: speed %1 != %2").arg(frame.baud).arg(m_config.baud);
    } else if (frame.overflow) {
        out.request = QStringLiteral("ignored: longer than %1 bytes").arg(SilenceFramer::kMaxFrame);
    } else if (frame.bytes.size() < 4) {
        out.request = QStringLiteral("ignored: too short");
    } else if (!crcValid(frame.bytes)) {
        out.request = QStringLiteral("ignored: bad crc");
    } else {
        const auto address = static_cast<quint8>(frame.bytes[0]);
        // Address 255 reaches the configured device even though it is never in the slave list; any
        // other address must be listed.
        if (address == kConfigAddress) return handleConfig(frame.bytes, seconds);
        if (m_config.slaves.contains(address)) return handleSensor(frame.bytes, seconds);
        out.request = QStringLiteral("ignored: address %1 not served").arg(address);
    }
    return out;
}

Outcome SensorLine::handleConfig(const QByteArray& frame, double seconds)
{
    Outcome out;
    const Request req = requestOf(frame);
    if (!wellFormed(frame, req, out)) return out;
    // The answer goes out under the address the device had when it was asked (a write of 20 changes it after).
    Request answer = req;
    answer.address = m_config.answerUnder255 ? kConfigAddress : static_cast<quint8>(m_logical);
    if (req.function == 3) {
        out.request = readText(req);
        // In continuous mode the distance registers follow the target; otherwise they hold the last measurement.
        if (m_mode == kModeContinuous) m_distance = m_config.distance.at(0, seconds);
        // The count is checked after the request text is set, so the log still shows what was
        // asked.
        if (req.value < 1 || req.value > kMaxReadCount)
            return exceptionReply(std::move(out), answer, ModbusError::IllegalValue);
        QList<quint16> values;
        // Every register in the span must exist; e.g. a read of 16..24 fails at 23 with an illegal
        // address, because configRegister has no register 23.
        for (int reg = req.reg; reg < req.reg + req.value; ++reg) {
            const std::optional<quint16> v = configRegister(reg);
            if (!v) return exceptionReply(std::move(out), answer, ModbusError::IllegalAddress);
            values.append(*v);
        }
        out.reply = readReply(answer.address, values);
        if (req.reg == 17 && req.value == 6)
            out.replyNote = QStringLiteral("device info");
        else if (req.value == 1)
            out.replyNote = QStringLiteral("register %1").arg(req.reg);
        else
            out.replyNote = QStringLiteral("registers %1-%2").arg(req.reg).arg(req.reg + req.value - 1);
    } else if (req.function == 6) {
        out.request = QStringLiteral("write %1 reg %2 = %3").arg(req.address).arg(req.reg).arg(req.value);
        // Decoded before the write so the request text and switchRate use the same rate.
        const std::optional<int> rate = rateFromRegister(req.value);
        if (req.reg == 24)
            out.request += rate ? QStringLiteral(" (%1 baud)").arg(*rate) : QStringLiteral(" (no such rate)");
        if (const std::optional<ModbusError> error = writeConfig(req.reg, req.value, seconds))
            return exceptionReply(std::move(out), answer, *error);
        // A write is answered by echoing bytes 1..5 of the request under the answer address, with
        // a fresh CRC.
        out.reply = withCrc(QByteArray(1, static_cast<char>(answer.address)) + frame.mid(1, 5));
        out.replyNote = QStringLiteral("echo write reg %1").arg(req.reg);
        // Only a successful write of register 24 reaches this line; the session applies the rate
        // once this echo has gone out.
        if (req.reg == 24) out.switchRate = rate;
    } else {
        out.request = QStringLiteral("function %1 to %2").arg(req.function).arg(req.address);
        return exceptionReply(std::move(out), answer, ModbusError::IllegalFunction);
    }
    return out;
}

Outcome SensorLine::handleSensor(const QByteArray& frame, double seconds)
{
    Outcome out;
    const Request req = requestOf(frame);
    if (!wellFormed(frame, req, out)) return out;
    if (req.function == 6) {
        out.request = QStringLiteral("write %1 reg %2 = %3").arg(req.address).arg(req.reg).arg(req.value);
        return exceptionReply(std::move(out), req, ModbusError::IllegalAddress);
    }
    if (req.function != 3) {
        out.request = QStringLiteral("function %1 to %2").arg(req.function).arg(req.address);
        return exceptionReply(std::move(out), req, ModbusError::IllegalFunction);
    }
    out.request = readText(req);
    if (req.value < 1 || req.value > kMaxReadCount)
        return exceptionReply(std::move(out), req, ModbusError::IllegalValue);
    // A sensor keeps only its distance.
    if (req.reg < kDistanceHigh || req.reg + req.value - 1 > kDistanceLow)
        return exceptionReply(std::move(out), req, ModbusError::IllegalAddress);
    // Each sensor reads the source under its own address at this moment, so it has no latched
    // value. The spans accepted above are 21 x1, 21 x2 and 22 x1.
    const qint32 distance = m_config.distance.at(req.address, seconds);
    // An odd shape replaces the whole reply, whatever span was asked.
    if (const std::optional<OddShape> shape = oddShapeNow(req.address)) {
        out.reply = oddAnswer(req.address, distance, *shape);
        out.replyNote = QStringLiteral("wrong shape (%1) from %2").arg(oddShapeName(*shape)).arg(req.address);
        return out;
    }
    QList<quint16> values;
    for (int reg = req.reg; reg < req.reg + req.value; ++reg)
        values.append(distanceWord(distance, reg));
    out.reply = readReply(req.address, values);
    out.replyNote
        = QStringLiteral("distance %1 = %2 (%3 m)").arg(req.address).arg(distance).arg(distance / 10000.0, 0, 'f', 4);
    return out;
}

std::optional<OddShape> SensorLine::oddShapeNow(int address)
{
    // A per-address shape overrides the one for all sensors; any shape other than Mixed is
    // returned as it is.
    const std::optional<OddShape> shape = m_config.oddShapes.forAddress(address);
    if (shape != OddShape::Mixed) return shape;
    // Every other answer intact; the odd ones go through the five shapes in turn.
    const int n = m_answers[address]++;
    if (n % 2 == 0) return std::nullopt;
    return kShapeNames[(n / 2) % 5].first;
}

// An unmapped number gives none, which handleConfig turns into an illegal address; register 16
// always reads 0, and register 24 reports the current line rate in register form.
std::optional<quint16> SensorLine::configRegister(int reg) const
{
    switch (reg) {
    case 16:
        return 0;
    case 17:
        return m_mode;
    case 18:
        return m_config.physicalAddress;
    case 19:
        return m_delay;
    case 20:
        return m_logical;
    case kDistanceHigh:
    case kDistanceLow:
        return distanceWord(m_distance, reg);
    case 24:
        return registerFromRate(m_config.baud);
    case 88:
        return m_service;
    default:
        return std::nullopt;
    }
}

std::optional<ModbusError> SensorLine::writeConfig(int reg, quint16 value, double seconds)
{
    switch (reg) {
    case 16:
        // Register 16 accepts only 1, which latches the distance the source gives now.
        if (value != 1) return ModbusError::IllegalValue;
        m_distance = m_config.distance.at(0, seconds);
        return std::nullopt;
    case 17:
        if (value > 3) return ModbusError::IllegalValue;
        m_mode = value;
        return std::nullopt;
    case 19:
        m_delay = value;
        return std::nullopt;
    case 20:
        // The new logical address first shows in the answer to the next frame, because
        // handleConfig picks the answer address before the write.
        if (value < 1 || value > 64) return ModbusError::IllegalValue;
        m_logical = value;
        return std::nullopt;
    case 24:
        // The rate itself changes only after the echo has left, at the old speed.
        return rateFromRegister(value) ? std::nullopt : std::optional(ModbusError::IllegalValue);
    case 88:
        if (value != 11 && value != 22 && value != 33) return ModbusError::IllegalValue;
        m_service = value;
        return std::nullopt;
    default:
        return ModbusError::IllegalAddress; // read-only (18, 21, 22) or not in the map
    }
}

// Accepts comma-separated numbers or ranges; e.g. "3-6,9" gives 3,4,5,6,9. A part with two dashes,
// a reversed range such as 5-3, a number outside 1..16 or an empty part makes the whole text fail.
std::optional<QList<int>> parseSlaves(const QString& text)
{
    QList<int> slaves;
    // "none" is the only text that yields an empty list.
    if (text == u"none") return slaves;
    for (const QString& part : text.split(u',')) {
        const QStringList ends = part.split(u'-');
        if (ends.size() > 2) return std::nullopt;
        bool okFirst = false;
        bool okLast = false;
        const int first = ends.front().toInt(&okFirst);
        // A single number has one end, so first and last both read it.
        const int last = ends.back().toInt(&okLast);
        if (!okFirst || !okLast || first < 1 || last > 16 || first > last) return std::nullopt;
        for (int s = first; s <= last; ++s) {
            // Overlapping parts such as 1-4,3 add each sensor once.
            if (!slaves.contains(s)) slaves.append(s);
        }
    }
    std::sort(slaves.begin(), slaves.end());
    return slaves;
}

QString describeSlaves(const QList<int>& slaves)
{
    if (slaves.isEmpty()) return QStringLiteral("none");
    QStringList runs;
    // Walks each run of consecutive numbers; runs of three or more fold, so {1,2,3,5} gives
    // "1-3,5" but {1,2} gives "1,2".
    for (qsizetype i = 0; i < slaves.size();) {
        qsizetype j = i;
        while (j + 1 < slaves.size() && slaves[j + 1] == slaves[j] + 1)
            ++j;
        if (j - i >= 2) {
            runs.append(QStringLiteral("%1-%2").arg(slaves[i]).arg(slaves[j]));
            i = j + 1;
        } else {
            runs.append(QString::number(slaves[i]));
            ++i;
        }
    }
    return runs.join(u',');
}

} // namespace orvik::sim
