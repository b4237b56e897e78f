// Every poll of the run with what it came to (a distance, or why there is none) and the stretches when nothing was
// polled: the stability record of each sensor that a commissioning engineer hands on. Kept across disconnects; the
// chart and the CSV take it from here.
#pragma once

#include "records/distance_csv.h"
#include "records/distance_series.h"
#include "records/sample_time.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

class DistanceLog {
public:
    void clear();
    // One poll of slave and what it came to; a poll without a distance breaks the slave's line and is a CSV row with
    // an empty distance.
    void addPoll(const SampleTime& at, quint8 slave, const PollResult& result);
    void add(const SampleTime& at, quint8 slave, qint32 value) { addPoll(at, slave, PollResult::of(value)); }
    void markGap(const SampleTime& at, quint8 slave, PollOutcome why = PollOutcome::NoAnswer)
    {
        addPoll(at, slave, PollResult::without(why));
    }
    // Polling stopped here (the data page left, the line disconnected or lost, the program stopped): every slave's
    // line breaks, and no row is written.
    void addPause(const SampleTime& at);
    // The same for one slave: a history read back breaks where that slave went unpolled.
    void addPause(const SampleTime& at, quint8 slave);

    // Polls in the order made.
    qsizetype size() const { return static_cast<qsizetype>(m_order.size()); }
    // The slave's samples and breaks in time order; null before its first poll.
    const DistanceSeries* series(quint8 slave) const { return m_series[slave].get(); }
    bool wasPolled(quint8 slave) const { return m_series[slave] != nullptr; }
    bool hasAnswered(quint8 slave) const { return m_series[slave] && m_series[slave]->size() > 0; }
    // The first and last entry's monotonic time (both 0 while the record is empty).
    qint64 firstMs() const { return m_firstMs; }
    qint64 lastMs() const { return m_lastMs; }
    // The wall clock time (ms since the epoch) an entry stamped at monotonicMs showed; a clock set while the record
    // ran changes the labels of what came after, never the order.
    qint64 wallMs(qint64 monotonicMs) const;
    // Bytes the slaves' pyramids of tiles take (with the gaps' times), beyond the samples and the order of rows.
    std::size_t pyramidBytes() const;

    // Called after every change (a sample added, the record cleared), on the thread that made it; one listener, an
    // empty function removes it. The chart follows the record through it.
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }

    // The distance CSV (kDistanceCsvHeader, appendCsvRow): one row per poll in the order made.
    QByteArray toCsv() const;
    // The rows of the polls at monotonic times [fromMs, toMs) of the slaves `slaves` takes (every slave when empty).
    QByteArray toCsv(qint64 fromMs, qint64 toMs, const std::function<bool(quint8)>& slaves) const;

private:
    void stamp(const SampleTime& at);

    std::array<std::unique_ptr<DistanceSeries>, 256> m_series;
    // One entry per poll, in the order made: the slave, plus kGapEntry for a poll without a distance.
    static constexpr quint16 kGapEntry = 0x100;
    std::deque<quint16> m_order;
    // The wall clock's offset from the monotonic one, recorded only when it moves by more than a millisecond.
    struct WallStep {
        qint64 fromMonotonicMs;
        qint64 offsetMs;
    };
    std::deque<WallStep> m_wallSteps;
    qint64 m_firstMs = 0;
    qint64 m_lastMs = 0;
    std::function<void()> m_listener;
};

} // namespace orvik
