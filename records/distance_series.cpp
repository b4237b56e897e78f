#include "records/distance_series.h"

#include <algorithm>

namespace orvik {

qsizetype DistanceSeries::tileSamples(int level)
{
    return qsizetype(1) << tileShift(level);
}

void DistanceSeries::add(qint64 monotonicMs, qint32 value)
{
    m_times.push_back(monotonicMs);
    m_values.push_back(value);
    // Each tile is made once its run is complete, from the level below: a sample costs a fraction of a tile.
    const qsizetype count = size();
    for (int level = 0; count % tileSamples(level) == 0; ++level) {
        if (m_levels.size() <= static_cast<std::size_t>(level)) m_levels.emplace_back();
        const qsizetype n = tileSamples(level);
        const qsizetype from = count - n;
        SampleRun tile;
        if (level == 0) {
            tile = samplesRun(from, count);
        } else {
            const auto& below = m_levels[static_cast<std::size_t>(level - 1)];
            const qsizetype child = n / kFanOut;
            const qsizetype first = from / child;
            tile = below[first];
            for (qsizetype c = 1; c < kFanOut; ++c)
                join(tile, below[first + c], from + c * child);
        }
        m_levels[static_cast<std::size_t>(level)].push_back(tile);
    }
}

void DistanceSeries::markGap(qint64 monotonicMs, PollOutcome outcome)
{
    m_gaps.push_back({ monotonicMs, size(), false, outcome });
    ++m_lost;
}

void DistanceSeries::markPause(qint64 monotonicMs)
{
    // One break is enough where polling stopped twice with no poll between (the page left, then the port closed).
    if (!m_gaps.empty() && m_gaps.back().pause && m_gaps.back().before == size()) return;
    m_gaps.push_back({ monotonicMs, size(), true, PollOutcome::NoAnswer });
}

qsizetype DistanceSeries::lowerBound(qint64 monotonicMs, qsizetype from) const
{
    qsizetype low = from;
    qsizetype count = size() - from;
    while (count > 0) {
        const qsizetype half = count / 2;
        if (m_times[low + half] < monotonicMs) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

qsizetype DistanceSeries::lowerBoundNear(qint64 monotonicMs, qsizetype from, qsizetype to) const
{
    qsizetype step = 1;
    qsizetype low = from;
    while (low + step < to && m_times[low + step] < monotonicMs) {
        low += step;
        step *= 2;
    }
    qsizetype high = std::min(low + step, to);
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (m_times[middle] < monotonicMs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool DistanceSeries::gapBefore(qsizetype i) const
{
    if (i == 0) return !m_gaps.empty() && m_gaps.front().before == 0;
    const auto it = std::lower_bound(
        m_gaps.begin(), m_gaps.end(), i, [](const Gap& gap, qsizetype index) { return gap.before < index; });
    return it != m_gaps.end() && it->before == i;
}

// Appends the run that starts at sample nextFirst to the run that ends just before it.
void DistanceSeries::join(SampleRun& into, const SampleRun& next, qsizetype nextFirst) const
{
    into.min = std::min(into.min, next.min);
    into.max = std::max(into.max, next.max);
    into.last = next.last;
    into.broken = into.broken || next.broken || gapBefore(nextFirst);
}

SampleRun DistanceSeries::samplesRun(qsizetype from, qsizetype to) const
{
    const qint32 v = valueAt(from);
    SampleRun run { v, v, v, v, false };
    for (qsizetype i = from + 1; i < to; ++i) {
        const qint32 value = valueAt(i);
        join(run, { value, value, value, value, false }, i);
    }
    return run;
}

// Whole samples up to the first tile boundary and after the last tile; between them each step takes the largest tile
// that starts there and ends inside the run (tile sizes are powers of two, 16 << 2k: alignment is a mask, the tile's
// index a shift).
SampleRun DistanceSeries::extremes(qsizetype from, qsizetype to) const
{
    const qint32 first = valueAt(from);
    SampleRun result { first, first, first, valueAt(to - 1), false };
    auto takeSamples = [this, &result](qsizetype a, qsizetype b) {
        for (; a < b; ++a) {
            const qint32 value = m_values[a];
            result.min = std::min(result.min, value);
            result.max = std::max(result.max, value);
        }
    };
    const int levels = static_cast<int>(m_levels.size());
    // Samples [0, tiled) lie in complete level 0 tiles.
    const qsizetype tiled = std::min(to, levels == 0 ? 0 : m_levels[0].size() * kTileSamples);
    qsizetype i = std::max(from, std::min(tiled, (from + kTileSamples - 1) & ~(kTileSamples - 1)));
    takeSamples(from, i);
    while (i + kTileSamples <= tiled) {
        int level = 0;
        while (level + 1 < levels) {
            const int shift = tileShift(level + 1);
            if ((i & ((qsizetype(1) << shift) - 1)) != 0 || i + (qsizetype(1) << shift) > to
                || (i >> shift) >= m_levels[std::size_t(level + 1)].size())
                break;
            ++level;
        }
        const int shift = tileShift(level);
        const SampleRun& tile = m_levels[static_cast<std::size_t>(level)][i >> shift];
        result.min = std::min(result.min, tile.min);
        result.max = std::max(result.max, tile.max);
        i += qsizetype(1) << shift;
    }
    takeSamples(i, to);
    return result;
}

// The extremes, and whether a gap lies inside: one look-up in the gaps.
SampleRun DistanceSeries::run(qsizetype from, qsizetype to) const
{
    SampleRun result = extremes(from, to);
    const auto gap = std::lower_bound(
        m_gaps.begin(), m_gaps.end(), from + 1, [](const Gap& g, qsizetype index) { return g.before < index; });
    result.broken = gap != m_gaps.end() && gap->before < to;
    return result;
}

std::size_t DistanceSeries::tileBytes() const
{
    std::size_t bytes = m_gaps.size() * sizeof(Gap);
    for (const auto& level : m_levels)
        bytes += level.bytes();
    return bytes;
}

} // namespace orvik
