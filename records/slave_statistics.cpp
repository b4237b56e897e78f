/*
 * Tallies each slave's polls and their outcomes, with the single poll in flight held in m_waiting.
 * requestSent charges the previous poll as silent and opens the next one. answered settles the
 * waiting poll once and adds its response time to a per-slave histogram, from which counts derives
 * the median.
 */
#include "records/slave_statistics.h"

#include "modbus/request_frame.h"

#include <algorithm>
#include <limits>

namespace orvik {

void SlaveStatistics::reset()
{
    m_slaves = {};
    m_waiting = 0;
}

SlaveStatistics::Slave* SlaveStatistics::slot(quint8 slave)
{
    if (!isSlaveAddress(slave)) return nullptr;
    return &m_slaves[static_cast<std::size_t>(slave - kFirstSlave)];
}

const SlaveStatistics::Slave* SlaveStatistics::slot(quint8 slave) const
{
    return const_cast<SlaveStatistics*>(this)->slot(slave);
}

quint8 SlaveStatistics::requestSent(quint8 address, qint64 lastByteOutUs)
{
    // The previous poll is charged silent before m_waiting is replaced; a request to an address
    // that slot rejects leaves nothing waiting.
    const quint8 unanswered = m_waiting;
    if (Slave* previous = slot(unanswered)) ++previous->silent;
    m_waiting = 0;
    if (Slave* s = slot(address)) {
        ++s->polls;
        s->lastByteOutUs = lastByteOutUs;
        m_waiting = address;
    }
    return unanswered;
}

void SlaveStatistics::answered(quint8 slave, PollOutcome outcome, qint64 frameEndUs)
{
    Slave* s = slot(slave);
    if (!s || slave != m_waiting) return;
    quint32* count = outcome == PollOutcome::Distance ? &s->answers
        : outcome == PollOutcome::Damaged             ? &s->damaged
        : outcome == PollOutcome::BadAnswer           ? &s->badAnswers
                                                      : nullptr;
    // Any other outcome leaves the poll waiting, so a later real answer still counts for it.
    if (!count) return;
    m_waiting = 0;
    ++*count;
    // Rounded to a tenth of a millisecond; an answer cannot come before the request has left.
    const qint64 tenths
        = std::clamp<qint64>((frameEndUs - s->lastByteOutUs + 50) / 100, 0, std::numeric_limits<qint32>::max());
    // Example: an answer 12 345 µs after the request gives (12 345 + 50) / 100 = 123 tenths, which
    // is 12.3 ms.
    s->lastTenthsMs = static_cast<qint32>(tenths);
    ++s->times[s->lastTenthsMs];
    ++s->timed;
}

qint32 SlaveStatistics::medianTenthsMs(const Slave& s)
{
    // The middle time, or the mean of the two middle ones, rounded half up.
    const quint32 low = (s.timed + 1) / 2;
    // These are the ranks of the two middle times. For timed 4 and times {10:2, 14:2}, low 2 lands
    // on 10 and high 3 on 14, giving (10 + 14 + 1) / 2 = 12. For an odd timed both ranks coincide.
    const quint32 high = s.timed / 2 + 1;
    quint32 seen = 0;
    qint64 lowValue = -1;
    for (const auto& [tenths, count] : s.times) {
        seen += count;
        if (lowValue < 0 && seen >= low) lowValue = tenths;
        if (seen >= high) return static_cast<qint32>((lowValue + tenths + 1) / 2);
    }
    return static_cast<qint32>(lowValue);
}

std::optional<SlaveStatistics::Counts> SlaveStatistics::counts(quint8 slave) const
{
    const Slave* s = slot(slave);
    if (!s) return std::nullopt;
    return Counts { s->polls, s->answers, s->damaged, s->badAnswers, s->silent, s->timed ? s->lastTenthsMs : -1,
        s->timed ? medianTenthsMs(*s) : -1 };
}

} // namespace orvik
