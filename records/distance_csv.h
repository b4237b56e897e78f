// The distance CSV's rows and times, shared by the window's export and the collector's daily files.
#pragma once

#include "records/poll_outcome.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace orvik {

// The distance CSV, shared by the window's export and the collector's daily files: RFC 4180 in UTF-8 with CRLF line
// ends, the header line, then one row a poll: local time (isoLocalTime), the slave address, the distance in metres as
// the page shows it with a full stop (empty when the poll brought none), and what the poll came to (pollOutcomeWord).
inline constexpr char kDistanceCsvHeader[] = "time,slave,distance_m,outcome\r\n";
void appendCsvRow(QByteArray& csv, qint64 msecsSinceEpoch, quint8 slave, const PollResult& result);

// 2026-12-09T14:37:14.123+08:00 in the machine's time zone; UTC shows as +00:00.
QByteArray isoLocalTime(qint64 msecsSinceEpoch);

} // namespace orvik
