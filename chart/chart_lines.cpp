#include "chart/chart_lines.h"

#include <QLineF>
#include <QPainter>
#include <array>
#include <cmath>
#include <vector>

namespace orvik {

namespace {

// Black, teal, violet, orange, wine, blue, green, olive: hues at least 30° apart, chosen by the smallest CIELAB ΔE
// between any two under the protanopia, deuteranopia and tritanopia simulations (22 or more).
constexpr std::array<QRgb, 8> kColours { 0x000000, 0x119988, 0xBB00FF, 0xEE6611, 0x993344, 0x335599, 0x779955,
    0x665500 };
constexpr double kLineWidth = 2;
constexpr double kStripHeight = 4;
constexpr double kMarkerRadius = 3.5;
// A neighbour far outside the plot is drawn from this far out on the line towards it: painting engines keep
// coordinates in fixed point, and a month's span at a zoomed hour lies millions of pixels away.
constexpr double kFarPx = 4096;

QPointF nearPlot(QPointF outside, QPointF inside, const QRect& plot)
{
    const double left = plot.left() - kFarPx;
    const double right = plot.right() + kFarPx;
    const double x = std::clamp(outside.x(), left, right);
    if (x == outside.x()) return outside;
    const double t = (x - inside.x()) / (outside.x() - inside.x());
    return { x, inside.y() + t * (outside.y() - inside.y()) };
}

} // namespace

QPointF ChartGeometry::at(qint64 column, qint32 value) const
{
    const double range = std::max<double>(double(high) - low, 1);
    const double row = std::round((double(high) - value) * (plot.height() - 1) / range);
    return { double(plot.left()) + double(column), plot.top() + row };
}

void paintReducedLine(
    QPainter& painter, const ReducedLine& line, const ChartGeometry& geometry, const std::vector<qint64>& loss)
{
    // A thin pen leaves out a line's last pixel: then each column's ends are dotted too. A wider one with square caps
    // covers them, and only a column without a line in or out needs its dot.
    const QPen pen = painter.pen();
    const bool thin = pen.widthF() <= 1;
    // A dash may leave a column's end out: then each column's ends are drawn solid.
    const bool dashed = pen.style() != Qt::SolidLine;
    std::vector<QLineF> joins;
    std::vector<QLineF> columns[2]; // intact, lossy
    std::vector<QPointF> dots[2];
    joins.reserve(line.points.size() + 2);
    columns[0].reserve(line.points.size());
    const ColumnPoint* previous = line.before ? &*line.before : nullptr;
    auto join = [&](const ColumnPoint& from, const ColumnPoint& to) {
        QPointF a = geometry.at(from.column, from.last);
        QPointF b = geometry.at(to.column, to.first);
        a = nearPlot(a, b, geometry.plot);
        b = nearPlot(b, a, geometry.plot);
        joins.emplace_back(a, b);
    };
    auto lossAt = loss.begin();
    for (std::size_t i = 0; i < line.points.size(); ++i) {
        const ColumnPoint& point = line.points[i];
        lossAt = std::lower_bound(lossAt, loss.end(), point.column);
        const int kind = lossAt != loss.end() && *lossAt == point.column ? 1 : 0;
        const bool joined = previous && !point.afterGap;
        if (joined) join(*previous, point);
        const QPointF low = geometry.at(point.column, point.min);
        const QPointF high = geometry.at(point.column, point.max);
        if (low != high) columns[kind].emplace_back(low, high);
        const bool joinedAfter = i + 1 < line.points.size() ? !line.points[i + 1].afterGap : line.after.has_value();
        if (thin) {
            dots[kind].push_back(low);
            if (low != high) dots[kind].push_back(high);
        } else if (low == high && !joined && !joinedAfter) {
            dots[kind].push_back(low);
        } else if (low == high && dashed) {
            columns[kind].emplace_back(low, low);
        }
        previous = &point;
    }
    if (previous && line.after) join(*previous, *line.after);
    painter.drawLines(joins.data(), int(joins.size()));
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);
    for (int kind : { 0, 1 }) {
        if (kind == 1) solid.setColor(lossTint(pen.color()));
        painter.setPen(solid);
        painter.drawLines(columns[kind].data(), int(columns[kind].size()));
        // A lone answer (a loose wire's, a single spike) as a round dot well wider than the line, or it would not be
        // seen.
        QPen dot = solid;
        if (!thin) {
            dot.setWidthF(pen.widthF() * 2.5);
            dot.setCapStyle(Qt::RoundCap);
        }
        painter.setPen(dot);
        painter.drawPoints(dots[kind].data(), int(dots[kind].size()));
    }
    painter.setPen(pen);
}

bool samePicture(const ReducedLine& a, const ReducedLine& b, const ChartGeometry& geometry)
{
    auto row = [&geometry](qint32 value) { return geometry.at(0, value).y(); };
    auto same = [&row](const ColumnPoint& p, const ColumnPoint& q) {
        return p.column == q.column && p.afterGap == q.afterGap && row(p.first) == row(q.first)
            && row(p.min) == row(q.min) && row(p.max) == row(q.max) && row(p.last) == row(q.last);
    };
    auto sameEdge = [&same](const std::optional<ColumnPoint>& p, const std::optional<ColumnPoint>& q) {
        return p.has_value() == q.has_value() && (!p || same(*p, *q));
    };
    return a.points.size() == b.points.size() && sameEdge(a.before, b.before) && sameEdge(a.after, b.after)
        && std::equal(a.points.begin(), a.points.end(), b.points.begin(), same);
}

SlaveStyle slaveStyle(int index)
{
    const auto i = static_cast<std::size_t>(index);
    return { QColor::fromRgb(kColours[i % kColours.size()]), i >= kColours.size(), MarkerShape(i % 4),
        i >= kColours.size() };
}

QColor slaveColour(int index)
{
    return slaveStyle(index).colour;
}

QColor lossTint(const QColor& colour)
{
    // Two fifths of the colour on white: still the slave's hue, plainly not its healthy line.
    auto mix = [](int c) { return (2 * c + 3 * 255) / 5; };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

QPen slavePen(int index, double scale)
{
    const SlaveStyle style = slaveStyle(index);
    QPen pen(style.colour, kLineWidth * scale);
    pen.setCapStyle(Qt::SquareCap);
    if (style.dashed) pen.setDashPattern({ 3, 1.5 });
    return pen;
}

void paintSlave(QPainter& painter, int index, const ReducedLine& line, const std::vector<qint64>& loss,
    const ChartGeometry& geometry, double scale)
{
    painter.setPen(slavePen(index, scale));
    paintReducedLine(painter, line, geometry, loss);
}

namespace {

void paintMarker(QPainter& painter, MarkerShape shape, QPointF c, double r)
{
    switch (shape) {
    case MarkerShape::Circle:
        painter.drawEllipse(c, r, r);
        break;
    case MarkerShape::Square:
        painter.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        break;
    case MarkerShape::Triangle: {
        const std::array<QPointF, 3> p { QPointF(c.x(), c.y() - r * 1.2), QPointF(c.x() + r, c.y() + r * 0.8),
            QPointF(c.x() - r, c.y() + r * 0.8) };
        painter.drawPolygon(p.data(), 3);
        break;
    }
    case MarkerShape::Diamond: {
        const std::array<QPointF, 4> p { QPointF(c.x(), c.y() - r * 1.3), QPointF(c.x() + r * 1.3, c.y()),
            QPointF(c.x(), c.y() + r * 1.3), QPointF(c.x() - r * 1.3, c.y()) };
        painter.drawPolygon(p.data(), 4);
        break;
    }
    }
}

void styleMarker(QPainter& painter, const SlaveStyle& style, double scale)
{
    painter.setPen(QPen(style.colour, 1.5 * scale));
    painter.setBrush(style.hollow ? QBrush(Qt::white) : QBrush(style.colour));
}

} // namespace

void paintSampleMarkers(
    QPainter& painter, int index, const DistanceSeries& series, const ChartGeometry& geometry, double scale)
{
    const SlaveStyle style = slaveStyle(index);
    painter.save();
    styleMarker(painter, style, scale);
    const qsizetype end = series.lowerBound(geometry.span.toMs());
    for (qsizetype i = series.lowerBound(geometry.span.fromMs()); i < end; ++i)
        paintMarker(painter, style.shape, geometry.at(geometry.span.columnOf(series.timeAt(i)), series.valueAt(i)),
            kMarkerRadius * scale);
    painter.restore();
}

void paintLossStrip(
    QPainter& painter, int index, int row, const std::vector<qint64>& loss, const ChartGeometry& geometry, double scale)
{
    const double height = kStripHeight * scale;
    const double bottom = geometry.plot.bottom() + 1 - (row * (height + scale));
    const QColor colour = slaveColour(index);
    // Neighbouring lossy columns as one bar.
    for (std::size_t i = 0; i < loss.size();) {
        std::size_t j = i + 1;
        while (j < loss.size() && loss[j] == loss[j - 1] + 1)
            ++j;
        // A lone lost poll at least three pixels wide, or it would not be seen.
        const double left = double(geometry.plot.left() + loss[i]) - 0.5 - scale;
        const double width = double(loss[j - 1] - loss[i] + 1) + 2 * scale;
        painter.fillRect(QRectF(left, bottom - height - 0.5, width, height), colour);
        i = j;
    }
}

QPixmap slaveSwatch(int index, bool answered)
{
    QPixmap swatch(32, 14);
    swatch.fill(Qt::white);
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing);
    const SlaveStyle style = slaveStyle(index);
    QPen pen = slavePen(index, 1);
    if (!answered) pen.setColor(lossTint(style.colour));
    painter.setPen(pen);
    painter.drawLine(QPointF(1, 7), QPointF(31, 7));
    styleMarker(painter, style, 1);
    paintMarker(painter, style.shape, QPointF(16, 7), kMarkerRadius);
    if (!answered) {
        // Never answered: struck through.
        painter.setPen(QPen(Qt::black, 1.5));
        painter.drawLine(QPointF(8, 12), QPointF(24, 2));
    }
    return swatch;
}

} // namespace orvik
