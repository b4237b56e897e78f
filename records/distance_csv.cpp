/*
 * Formats poll results as CSV rows stamped with local ISO 8601 time and UTC offset.
 */
#include "records/distance_csv.h"

#include "records/distance_text.h"

#include <QDateTime>

namespace orvik {

QByteArray isoLocalTime(qint64 msecsSinceEpoch)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    const int offset = local.offsetFromUtc();
    // The offset's sign is written separately, so hours and minutes come from its magnitude: -5400
    // s gives "-01:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() + (offset < 0 ? '-' : '+')
        + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

void appendCsvRow(QByteArray& csv, qint64 msecsSinceEpoch, quint8 slave, const PollResult& result)
{
    csv += isoLocalTime(msecsSinceEpoch);
    csv += ',';
    csv += QByteArray::number(slave);
    csv += ',';
    // A missing distance leaves this field empty, so every row still has four fields.
    if (result.distance) csv += distanceText(*result.distance, QLatin1Char('.')).toLatin1();
    csv += ',';
    csv += pollOutcomeWord(result.outcome);
    // Each row ends with CRLF.
    csv += "\r\n";
}

} // namespace orvik
