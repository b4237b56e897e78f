// The distance CSV read back (the monitor's export, the collector's day files, several at once), so that a line's
// history can be looked at again: every poll with what it came to, and a break wherever polling stopped.
#pragma once

#include "records/poll_outcome.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace orvik {

class DistanceLog;

struct HistoryPoll {
    qint64 wallMs;
    qint32 value; // 0.1 mm; meaningless unless outcome is Distance
    quint8 slave;
    PollOutcome outcome;
};

// The rows of one file's text, appended to polls; returns the lines that are neither the header nor a row. Files
// written before the outcome column read an empty distance as no answer.
qsizetype parseDistanceCsv(QByteArrayView text, std::vector<HistoryPoll>& polls);

// Puts polls into log in time order, each time both the record's time and its wall clock time. Where a slave went
// unpolled for much longer than it usually is (the program stopped, the page left, a day missing between files) its
// line breaks: no row says so.
void fillHistory(std::vector<HistoryPoll>& polls, DistanceLog& log);

struct HistoryLoad {
    qsizetype rows = 0;
    qsizetype badLines = 0;
    QStringList unreadable; // "path: why"
};
HistoryLoad loadDistanceCsv(const QStringList& paths, DistanceLog& log);

} // namespace orvik
