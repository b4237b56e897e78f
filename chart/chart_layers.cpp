/*
 * Labels the time axis with wall clock times and paints the shown slaves onto the plot. The ticker
 * turns the axis range into record milliseconds, shifts it by the wall clock offset at the range's
 * middle, asks timeTicks for labelled instants and shifts them back into axis seconds. SlaveLines
 * sits on the plot's "main" layer and on each draw reads the chart's shown flags, reduced lines,
 * loss columns and marker flags, painting strips, lines, markers and cursors in that order.
 */
#include "chart/chart_layers.h"

#include "chart/chart_lines.h"
#include "chart/distance_chart.h"
#include "records/time_ticks.h"

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {
constexpr int kTickSpacingPx = 110;
} // namespace

void WallTimeTicker::generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
    QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    const auto from = qint64(std::floor(range.lower * 1000));
    const auto to = qint64(std::ceil(range.upper * 1000));
    const qint64 offset = m_log.wallMs((from + to) / 2) - (from + to) / 2;
    const TimeTicks wall
        = timeTicks(from + offset, to + offset, std::max(2, m_axis->axisRect()->width() / kTickSpacingPx));
    ticks.clear();
    for (const qint64 ms : wall.wallMs)
        ticks << double(ms - offset) / 1000;
    // No minor ticks are drawn.
    if (subTicks) subTicks->clear();
    if (tickLabels) *tickLabels = QVector<QString>(wall.labels.begin(), wall.labels.end());
}

SlaveLines::SlaveLines(DistanceChart& chart)
    : QCPLayerable(chart.m_plot, QStringLiteral("main"))
    , m_chart(chart)
{
}

QRect SlaveLines::clipRect() const
{
    // Lines are clipped to the axis rectangle, so joins towards far neighbours stop at its edge.
    return m_chart.m_plot->axisRect()->rect();
}

void SlaveLines::draw(QCPPainter* painter)
{
    const double ratio = m_chart.m_plot->bufferDevicePixelRatio();
    painter->save();
    // Scaling by 1/ratio undoes the plot's own pixel ratio scaling, so geometry coordinates are
    // device pixels; the half pixel shift puts whole pixel coordinates on pixel centres for the
    // antialiased painter.
    painter->setTransform(QTransform::fromScale(1 / ratio, 1 / ratio).translate(0.5, 0.5), true);
    const ChartGeometry geometry = m_chart.geometry();
    // The loss strips first, under the lines: one per shown slave that lost polls in the span, in address order.
    int row = 0;
    for (int i = 0; i < 16; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (m_chart.m_shown[index] && !m_chart.m_loss[index].empty())
            paintLossStrip(*painter, i, row++, m_chart.m_loss[index], geometry, ratio);
    }
    for (int i = 0; i < 16; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (!m_chart.m_shown[index]) continue;
        paintSlave(*painter, i, m_chart.m_reduced[index], m_chart.m_loss[index], geometry, ratio);
        const DistanceSeries* series = m_chart.m_log.series(static_cast<quint8>(i + 1));
        // Sample markers only for slaves the chart marks and that have a series.
        if (series && m_chart.m_marked[index]) paintSampleMarkers(*painter, i, *series, geometry, ratio);
    }
    // The cursors go last, over every line.
    m_chart.paintCursors(*painter, geometry, ratio);
    painter->restore();
}

} // namespace orvik
