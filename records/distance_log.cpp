/*
 * Keeps one DistanceSeries per slave address, created at that slave's first poll, an order list
 * with one entry per poll, and the steps of the wall clock's offset from the monotonic one. Every
 * change goes through stamp and ends by calling the listener. toCsv replays the order list against
 * the series to write rows in the order the polls were made.
 */
#include "records/distance_log.h"

#include <algorithm>
#include <limits>

namespace orvik {

void DistanceLog::clear()
{
    for (auto& series : m_series)
        series.reset();
    m_order.clear();
    m_wallSteps.clear();
    m_firstMs = m_lastMs = 0;
    if (m_listener) m_listener();
}

void DistanceLog::stamp(const SampleTime& at)
{
    // firstMs is set by the first poll only: both addPause overloads return before stamping while
    // no poll exists.
    if (m_order.empty()) m_firstMs = at.monotonicMs;
    m_lastMs = at.monotonicMs;
    // Example: offsets 1000, 1001, 1000 keep one step; a move to 1003 records a new step from that
    // monotonic time.
    const qint64 offset = at.wallMs - at.monotonicMs;
    // The two clocks are read one after the other: a millisecond either way is the reading, not a step.
    if (m_wallSteps.empty() || std::abs(offset - m_wallSteps.back().offsetMs) > 1)
        m_wallSteps.push_back({ at.monotonicMs, offset });
}

void DistanceLog::addPoll(const SampleTime& at, quint8 slave, const PollResult& result)
{
    auto& series = m_series[slave];
    if (!series) series = std::make_unique<DistanceSeries>();
    stamp(at);
    if (result.distance)
        series->add(at.monotonicMs, *result.distance);
    else
        series->markGap(at.monotonicMs, result.outcome);
    // The low byte is the slave and bit 8 marks a poll without a distance, which toCsv uses to
    // take that series' next gap or next sample.
    m_order.push_back(static_cast<quint16>(result.distance ? slave : slave | kGapEntry));
    if (m_listener) m_listener();
}

void DistanceLog::addPause(const SampleTime& at)
{
    if (m_order.empty()) return;
    stamp(at);
    for (auto& series : m_series)
        if (series) series->markPause(at.monotonicMs);
    if (m_listener) m_listener();
}

void DistanceLog::addPause(const SampleTime& at, quint8 slave)
{
    if (!m_series[slave]) return;
    stamp(at);
    m_series[slave]->markPause(at.monotonicMs);
    if (m_listener) m_listener();
}

qint64 DistanceLog::wallMs(qint64 monotonicMs) const
{
    if (m_wallSteps.empty()) return monotonicMs;
    // Finds the first step starting after monotonicMs and steps back to the one in force; times
    // before the first step use the first step's offset.
    auto it = std::upper_bound(m_wallSteps.begin(), m_wallSteps.end(), monotonicMs,
        [](qint64 ms, const WallStep& step) { return ms < step.fromMonotonicMs; });
    if (it != m_wallSteps.begin()) --it;
    return monotonicMs + it->offsetMs;
}

std::size_t DistanceLog::pyramidBytes() const
{
    std::size_t bytes = 0;
    for (const auto& series : m_series)
        if (series) bytes += series->tileBytes();
    return bytes;
}

QByteArray DistanceLog::toCsv() const
{
    return toCsv(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), {});
}

QByteArray DistanceLog::toCsv(qint64 fromMs, qint64 toMs, const std::function<bool(quint8)>& slaves) const
{
    // The range is on monotonic time, while the rows carry wall time through wallMs.
    auto taken = [&](quint8 slave, qint64 ms) { return ms >= fromMs && ms < toMs && (!slaves || slaves(slave)); };
    QByteArray csv(kDistanceCsvHeader);
    csv.reserve(static_cast<qsizetype>(m_order.size()) * 44 + csv.size());
    std::array<qsizetype, 256> nextSample {};
    std::array<std::size_t, 256> nextGap {};
    for (const quint16 entry : m_order) {
        const auto slave = static_cast<quint8>(entry & 0xFF);
        // Each entry was made by addPoll, which created the series, so it is not null here.
        const DistanceSeries& series = *m_series[slave];
        if (entry & kGapEntry) {
            std::size_t& next = nextGap[slave];
            // Pauses have no entry in the order and write no row, so they are skipped; each other
            // gap and each sample matches one entry, taken in the same order per slave.
            while (series.gaps()[next].pause)
                ++next;
            const DistanceSeries::Gap& gap = series.gaps()[next++];
            if (taken(slave, gap.monotonicMs))
                appendCsvRow(csv, wallMs(gap.monotonicMs), slave, PollResult::without(gap.outcome));
        } else {
            const qsizetype i = nextSample[slave]++;
            if (taken(slave, series.timeAt(i)))
                appendCsvRow(csv, wallMs(series.timeAt(i)), slave, PollResult::of(series.valueAt(i)));
        }
    }
    return csv;
}

} // namespace orvik
