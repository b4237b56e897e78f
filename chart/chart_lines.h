// Reduced lines painted in device pixels: a column's samples as one vertical stroke from its lowest to its highest
// value (a dot when they are equal), and a line from one column's last value to the next one's first unless a poll
// went unanswered between them.
#pragma once

#include "records/column_reduction.h"

#include <QColor>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <algorithm>
#include <limits>
#include <vector>

class QPainter;

namespace orvik {

struct ChartGeometry {
    QRect plot; // device pixels; column c is the plot's pixel column c
    ColumnSpan span;
    qint32 low; // 0.1 mm at the plot's bottom and top row
    qint32 high;

    // A column's pixel and the pixel row a value falls in, in whole pixels: with a thin pen and no antialiasing that is
    // the pixel painted (a half would fall on a boundary that engines round either way); an antialiased painter
    // shifts by half a pixel to the centres.
    QPointF at(qint64 column, qint32 value) const;
};

// With the painter's pen; the painter's transform maps device pixels. A column in `loss` (ascending, from lossColumns)
// is drawn in a lighter tint of the pen's colour; a dashed pen dashes only the joins between columns, never a column.
void paintReducedLine(
    QPainter& painter, const ReducedLine& line, const ChartGeometry& geometry, const std::vector<qint64>& loss = {});

// Whether the two lines paint the same pixels: the same columns and breaks, every value on the same pixel row.
bool samePicture(const ReducedLine& a, const ReducedLine& b, const ChartGeometry& geometry);

// Slave index 0 to 15 (address 1 to 16): eight colours that reach 3:1 on white and stay apart (CIELAB ΔE over 20
// under simulated protanopia, deuteranopia and tritanopia); slaves 9 to 16 repeat them with dashed joins and hollow
// markers. Four marker shapes in turn.
enum class MarkerShape { Circle, Square, Triangle, Diamond };
struct SlaveStyle {
    QColor colour;
    bool dashed;
    MarkerShape shape;
    bool hollow;
};
SlaveStyle slaveStyle(int index);
QColor slaveColour(int index);
// The colour of the columns that lost polls: the slave's own, lightened.
QColor lossTint(const QColor& colour);

// All the chart draws of one slave, at `scale` device pixels to the logical pixel: the reduced line with its pen, its
// lossy columns lightened, and a marker at each sample of `samples` (the slave's samples in the span, or null when
// they are too many to mark).
void paintSlave(QPainter& painter, int index, const ReducedLine& line, const std::vector<qint64>& loss,
    const ChartGeometry& geometry, double scale);
void paintSampleMarkers(
    QPainter& painter, int index, const DistanceSeries& series, const ChartGeometry& geometry, double scale);
// The slave's lost polls as a strip along the plot's bottom edge, `row` strips up, one per slave that lost any.
void paintLossStrip(QPainter& painter, int index, int row, const std::vector<qint64>& loss,
    const ChartGeometry& geometry, double scale);
// The line's pen as the chart draws it (width, cap, dashes).
QPen slavePen(int index, double scale);
// The legend's sample of the slave: a stretch of line with its pen and its marker.
QPixmap slaveSwatch(int index, bool answered);

} // namespace orvik
