#include "records/column_reduction.h"

#include <algorithm>

namespace orvik {

ColumnSpan::ColumnSpan(qint64 fromMs, qint64 toMs, int columns)
    : m_fromMs(fromMs)
    , m_toMs(std::max(toMs, fromMs + 1))
    , m_columns(std::max(columns, 1))
{
}

qint64 ColumnSpan::columnOf(qint64 ms) const
{
    const qint64 scaled = (ms - m_fromMs) * m_columns;
    const qint64 width = m_toMs - m_fromMs;
    // Rounds towards minus infinity, so an instant just before the span is column -1, not 0.
    return scaled >= 0 ? scaled / width : -((-scaled + width - 1) / width);
}

qint64 ColumnSpan::columnStartMs(qint64 column) const
{
    const qint64 scaled = column * (m_toMs - m_fromMs);
    // The first instant t with columnOf(t) == column: ceil(scaled / columns).
    return m_fromMs + (scaled >= 0 ? (scaled + m_columns - 1) / m_columns : -(-scaled / m_columns));
}

namespace {

ColumnPoint single(const DistanceSeries& series, const ColumnSpan& span, qsizetype i, bool afterGap)
{
    const qint32 v = series.valueAt(i);
    return { span.columnOf(series.timeAt(i)), v, v, v, v, afterGap };
}

// The first sample at or after ms among samples (from, end], timeAt(from) < ms, looked for outwards from `guess`: polls
// come at a steady pace, so a column mostly holds as many samples as the one before it.
qsizetype columnEnd(const DistanceSeries& series, qint64 ms, qsizetype from, qsizetype end, qsizetype guess)
{
    qsizetype high = std::clamp(guess, from + 1, end);
    if (high < end && series.timeAt(high) < ms) return series.lowerBoundNear(ms, high, end);
    // The bound lies in (from, high]: gallop back from high, then halve.
    qsizetype step = 1;
    while (high - step > from && series.timeAt(high - step) >= ms) {
        high -= step;
        step *= 2;
    }
    qsizetype low = std::max(high - step, from) + 1;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (series.timeAt(middle) < ms)
            low = middle + 1;
        else
            high = middle;
    }
    return high;
}

// The columns of samples [from, end) after the line's points; the first of them breaks from what comes before it
// when firstAfterGap is set. Then the slave's first sample after the span, when the line runs on to it.
void appendColumns(const DistanceSeries& series, const ColumnSpan& span, qsizetype from, qsizetype end,
    bool firstAfterGap, ReducedLine& line)
{
    qsizetype width = 1; // samples in the column before: where the next column's end is looked for first
    for (qsizetype i = from; i < end;) {
        const qint64 column = span.columnOf(series.timeAt(i));
        const qint64 nextStart = span.columnStartMs(column + 1);
        qsizetype next = i + 1;
        if (next < end && series.timeAt(next) < nextStart) next = columnEnd(series, nextStart, next, end, i + width);
        width = next - i;
        const SampleRun run = series.extremes(i, next);
        const bool afterGap = i == from ? firstAfterGap : series.gapBefore(i);
        line.points.push_back({ column, run.first, run.min, run.max, run.last, afterGap });
        i = next;
    }
    line.after.reset();
    if (end < series.size() && end > 0 && !series.gapBefore(end)) line.after = single(series, span, end, false);
}

} // namespace

std::vector<qint64> lossColumns(const DistanceSeries& series, const ColumnSpan& span)
{
    std::vector<qint64> columns;
    const auto& gaps = series.gaps();
    auto from = [&gaps](qint64 ms, std::deque<DistanceSeries::Gap>::const_iterator start) {
        return std::lower_bound(
            start, gaps.end(), ms, [](const DistanceSeries::Gap& gap, qint64 t) { return gap.monotonicMs < t; });
    };
    for (auto it = from(span.fromMs(), gaps.begin()); it != gaps.end() && it->monotonicMs < span.toMs();) {
        if (it->pause) {
            ++it;
            continue;
        }
        const qint64 column = span.columnOf(it->monotonicMs);
        columns.push_back(column);
        it = from(span.columnStartMs(column + 1), it);
    }
    return columns;
}

ReducedLine reduceToColumns(const DistanceSeries& series, const ColumnSpan& span)
{
    ReducedLine line;
    const qsizetype start = series.lowerBound(span.fromMs());
    const qsizetype end = series.lowerBound(span.toMs(), start);
    const bool joinsBefore = start > 0 && start < series.size() && !series.gapBefore(start);
    if (joinsBefore) line.before = single(series, span, start - 1, true);
    appendColumns(series, span, start, end, !joinsBefore, line);
    return line;
}

void reduceNewSamples(const DistanceSeries& series, const ColumnSpan& span, ReducedLine& line)
{
    if (line.points.empty()) {
        line = reduceToColumns(series, span);
        return;
    }
    // New samples come later than every sample reduced: only the last column can change, and columns after it come.
    const ColumnPoint last = line.points.back();
    line.points.pop_back();
    const qsizetype from = series.lowerBound(span.columnStartMs(last.column));
    appendColumns(series, span, from, series.lowerBound(span.toMs(), from), last.afterGap, line);
}

} // namespace orvik
