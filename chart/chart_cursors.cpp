// The chart's two cursors (the lines, the readout of what lies between them) and the tooltip of the sample under the
// pointer.
#include "chart/chart_lines.h"
#include "chart/cursor_readout.h"
#include "chart/distance_chart.h"
#include "records/distance_text.h"

#include <QDateTime>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <qcustomplot.h>

namespace orvik {

namespace {
// The tooltip only picks a sample whose drawn point lies within this many plot pixels of the
// pointer; the search starts with this as its best distance, so farther samples never win.
constexpr double kHoverRadiusPx = 30;
} // namespace

// The cursor is kept as a record time in ms; the replot is queued, and paintCursors draws it on
// the next paint.
void DistanceChart::placeCursor(bool second, qint64 ms)
{
    (second ? m_cursorB : m_cursorA) = ms;
    updateReadout();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Each shown slave's value at the cursors and what lies between them, once both are placed.
void DistanceChart::updateReadout()
{
    if (m_cursorA && m_cursorB) {
        m_readout->setText(cursorReadout(m_log, m_shown, *m_cursorA, *m_cursorB));
        return;
    }
    // With one cursor or none placed, the readout shows how to place them instead.
    m_readout->setText(tr("光标：Ctrl+单击或 A 键放置 A，Shift+单击或 B 键放置 B，Esc 清除"));
}

void DistanceChart::paintCursors(QPainter& painter, const ChartGeometry& geometry, double ratio) const
{
    painter.setPen(QPen(Qt::darkGray, ratio, Qt::DashLine));
    for (const auto& cursor : { m_cursorA, m_cursorB }) {
        const qint64 column = cursor ? geometry.span.columnOf(*cursor) : -1;
        // An unset cursor, or one whose time falls outside the span's columns, draws nothing.
        if (column < 0 || column >= geometry.span.columns()) continue;
        const double x = geometry.plot.left() + double(column);
        painter.drawLine(QLineF(x, geometry.plot.top(), x, geometry.plot.bottom()));
    }
}

void DistanceChart::hover(QMouseEvent* event)
{
    const double px = event->position().x();
    const double py = event->position().y();
    // Axis coordinates are seconds and the series keeps milliseconds: 12.3456 s becomes 12345 ms.
    const auto at = qint64(m_plot->xAxis->pixelToCoord(px) * 1000);
    int bestSlave = 0;
    qsizetype bestIndex = 0;
    // A bestSlave of 0 after the loop means no shown sample lay within the radius.
    double best = kHoverRadiusPx;
    for (int i = 0; i < 16; ++i) {
        const DistanceSeries* series = m_log.series(static_cast<quint8>(i + 1));
        if (!series || !m_shown[static_cast<std::size_t>(i)]) continue;
        // Outwards in time from the pointer until the horizontal distance alone exceeds the best so far.
        auto consider = [&](qsizetype k) {
            // Samples are in time order, so once one lies farther sideways than the best so far,
            // every later one in that direction does too, and the walk stops.
            const double dx = std::abs(m_plot->xAxis->coordToPixel(double(series->timeAt(k)) / 1000) - px);
            if (dx > best) return false;
            const double d = std::hypot(dx, m_plot->yAxis->coordToPixel(series->valueAt(k) / 10000.0) - py);
            if (d < best) best = d, bestSlave = i + 1, bestIndex = k;
            return true;
        };
        // The walk goes forwards from the first sample at or after the pointer's time and
        // backwards from the one before it.
        const qsizetype start = series->lowerBound(at);
        for (qsizetype k = start; k < series->size() && consider(k); ++k) { }
        for (qsizetype k = start; k > 0 && consider(k - 1); --k) { }
    }
    // Nothing near the pointer in any shown slave hides whatever tooltip is up.
    if (bestSlave == 0) {
        QToolTip::hideText();
        return;
    }
    const DistanceSeries& series = *m_log.series(static_cast<quint8>(bestSlave));
    // The record's own time is turned into wall clock time for the tooltip.
    const QString when = QDateTime::fromMSecsSinceEpoch(m_log.wallMs(series.timeAt(bestIndex)))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QToolTip::showText(event->globalPosition().toPoint(),
        tr("从站 %1\n%2\n%3 米").arg(bestSlave).arg(when, distanceText(series.valueAt(bestIndex))), m_plot);
}

} // namespace orvik
