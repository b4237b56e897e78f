// What the chart's two cursors read: each shown slave's value at either cursor, the change between them, and the
// lowest, highest and mean of its samples between them.
#pragma once

#include "records/distance_log.h"

#include <QString>
#include <array>
#include <optional>

namespace orvik {

struct CursorSpan {
    std::optional<qint32> atA; // 0.1 mm: the slave's last sample at or before the cursor, if no poll lost since
    std::optional<qint32> atB;
    qsizetype samples = 0; // between the cursors, A included, B not
    qint32 min = 0;
    qint32 max = 0;
    double mean = 0;
};

// a and b in the record's monotonic ms, in either order.
CursorSpan readCursors(const DistanceSeries& series, qint64 a, qint64 b);

// "A 10:00:01.000 · B 10:05:00.000 · Δt 299.000 s", then a line per shown slave that has something to say.
QString cursorReadout(const DistanceLog& log, const std::array<bool, 16>& shown, qint64 a, qint64 b);

} // namespace orvik
