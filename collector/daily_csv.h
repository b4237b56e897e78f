// One CSV file a day in a folder: the export's format, a row for every poll with what it came to.
//
// Written to survive a power cut: each flush appends whole rows and syncs them to the disk before it counts them as
// written. A file whose last line lost its end (a cut during a write) is continued on a fresh line. A write that
// fails leaves the file as it was (what it managed is cut off again) and keeps the rows for the next try, so no row
// is written twice and none is lost while fewer than kMaxPendingBytes wait.
#pragma once

#include "records/poll_outcome.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <map>

namespace orvik::collector {

class DailyCsv {
public:
    static constexpr qsizetype kMaxPendingBytes = 64 * 1024 * 1024; // a day of a 16-slave line at 10 cycles a second
    static constexpr qint64 kRemindMs = 60000; // a lasting failure is said again this often

    DailyCsv(QString dir, QString line);
    ~DailyCsv();

    // The row goes to the file of the sample's local day at the next flush().
    void add(qint64 wallMs, quint8 slave, const PollResult& poll);
    // Appends and syncs what was added (once a cycle). A failure is said with its reason when it starts, again now and
    // then while it lasts, and when it ends.
    void flush();
    qsizetype pendingBytes() const { return m_pendingBytes; }

    // <dir>/<line>-2026-12-10.csv
    QString fileFor(const QDate& day) const;

private:
    // 0, or the errno that stopped the write.
    int write(const QDate& day, const QByteArray& rows);
    void failed(const QString& file, int error);

    QString m_dir;
    QString m_line;
    std::map<QDate, QByteArray> m_pending; // a day's rows wait for its own file, also past midnight
    qsizetype m_pendingBytes = 0;
    qint64 m_dropped = 0; // rows given up over the bound, said once the file takes rows again
    bool m_failing = false;
    QElapsedTimer m_sinceSaid;
};

} // namespace orvik::collector
