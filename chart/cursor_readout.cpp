/*
 * Turns two cursor times into the chart's readout text. readCursors finds one series' value at
 * each cursor, and the count, lowest, highest and mean of the samples between them. cursorReadout
 * writes a first line with both cursors' wall-clock times and the seconds between them. It then
 * adds one line for each slave that has a series and is shown.
 */
#include "chart/cursor_readout.h"

#include "chart/distance_chart.h"
#include "records/distance_text.h"

#include <QDateTime>
#include <algorithm>

namespace orvik {

namespace {

std::optional<qint32> valueAt(const DistanceSeries& series, qint64 ms)
{
    // lowerBound(ms + 1) is the first sample after ms, so one less is the last sample at or before
    // it: samples at 100 and 200 with ms 150 give lowerBound(151) = 1 and i = 0.
    const qsizetype i = series.lowerBound(ms + 1) - 1;
    if (i < 0) return std::nullopt;
    // A poll lost (or a pause) after that sample and before the cursor: the slave had no value there.
    const auto& gaps = series.gaps();
    // The gaps must be ordered by their before index for lower_bound; only a gap that begins at or
    // before the cursor hides the sample.
    const auto gap = std::lower_bound(gaps.begin(), gaps.end(), i + 1,
        [](const DistanceSeries::Gap& g, qsizetype index) { return g.before < index; });
    if (gap != gaps.end() && gap->before == i + 1 && gap->monotonicMs <= ms) return std::nullopt;
    return series.valueAt(i);
}

QString metres(std::optional<qint32> value)
{
    return value ? distanceText(*value) : QStringLiteral("—");
}

} // namespace

CursorSpan readCursors(const DistanceSeries& series, qint64 a, qint64 b)
{
    CursorSpan span { valueAt(series, a), valueAt(series, b) };
    // Both bounds come from lowerBound, so a sample exactly at the earlier cursor counts and one
    // at the later does not.
    const qsizetype from = series.lowerBound(std::min(a, b));
    const qsizetype to = series.lowerBound(std::max(a, b));
    span.samples = to - from;
    if (span.samples <= 0) return span;
    const SampleRun run = series.run(from, to);
    span.min = run.min;
    span.max = run.max;
    // Summed in double, so a long span cannot overflow a qint32 total.
    double sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += series.valueAt(i);
    span.mean = sum / double(span.samples);
    return span;
}

QString cursorReadout(const DistanceLog& log, const std::array<bool, 16>& shown, qint64 a, qint64 b)
{
    auto when = [&log](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(log.wallMs(ms)).toString(QStringLiteral("HH:mm:ss.zzz"));
    };
    QStringList lines {
        DistanceChart::tr("光标 A %1 · B %2 · Δt %3 秒").arg(when(a), when(b)).arg(double(b - a) / 1000, 0, 'f', 3)
    };
    for (int i = 0; i < 16; ++i) {
        const DistanceSeries* series = log.series(static_cast<quint8>(i + 1));
        if (!series || !shown[std::size_t(i)]) continue;
        const CursorSpan s = readCursors(*series, a, b);
        QString line = DistanceChart::tr("从站 %1：A %2 米 · B %3 米").arg(i + 1).arg(metres(s.atA), metres(s.atB));
        if (s.atA && s.atB) line += DistanceChart::tr(" · Δ %1 米").arg(distanceText(*s.atB - *s.atA));
        if (s.samples > 0)
            line += DistanceChart::tr(" · 之间 %1 个：最小 %2 · 最大 %3 · 平均 %4 米")
                        .arg(s.samples)
                        .arg(distanceText(s.min), distanceText(s.max), distanceText(qint32(std::lround(s.mean))));
        lines << line;
    }
    return lines.join(u'\n');
}

} // namespace orvik
