/*
 * Runs the polls as a chain of callbacks on the event loop: begin picks the cycle's due slaves,
 * pollNext lends the line or sends the next poll, answered retries the slave or emits its reading
 * and counts its silence, and end reports the cycle and arms the single-shot timer for the next
 * start. The silence records last across cycles and decide which slaves begin includes.
 */
#include "collector/cycle.h"

#include <algorithm>

namespace orvik::collector {

namespace {

constexpr int kDistanceAnswerBytes = 9;
constexpr qint64 kStallMs = 10000; // beyond the longest reply timeout and its answer's wire time

// Only these count toward quarantine; a CRC error or a bad answer shows the slave is alive and
// clears its silence in counted.
bool silent(PollOutcome outcome)
{
    return outcome == PollOutcome::NoAnswer || outcome == PollOutcome::EchoOnly;
}

} // namespace

Cycle::Cycle(SerialControl& control, const Config& config, Events events)
    : m_config(config)
    , m_events(std::move(events))
    , m_exchange(control, config.line, config.replyTimeoutMs)
{
    m_schedule.setSingleShot(true);
    m_schedule.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_schedule, &QTimer::timeout, &m_schedule, [this] { begin(); });
    m_clock.start();
}

void Cycle::start(bool repeat)
{
    m_repeat = repeat;
    m_running = true;
    // All 17 silence records cleared, so no slave starts quarantined.
    m_silence.fill({}); // a line opened again starts without a past, as the journal does
    m_nextMs = m_clock.elapsed();
    begin();
}

void Cycle::stop()
{
    m_running = false;
    m_schedule.stop();
    m_exchange.cancel();
}

void Cycle::begin()
{
    if (!m_running) return;
    m_startMs = m_clock.elapsed();
    // The next start moves on from the last target, not from this start, so late timer firings do
    // not add up: period 1000 and a firing at 1003 still aim the next start at 2000.
    m_nextMs += m_config.periodMs;
    m_index = 0;
    m_attempt = 0;
    m_ownMs = 0;
    m_inCycle = true;
    m_due.clear();
    for (const quint8 slave : m_config.slaves)
        if (due(slave)) m_due.append(slave);
    pollNext();
}

// Example: next start at 5000, now 4200, last cycle's own time 400 over 4 slaves, index 1: 5000 -
// 4200 - 400*3/4 = 500. Before any whole cycle the own time is guessed as total*(replyTimeout+10):
// 440 for 4 slaves at 100 ms.
qint64 Cycle::spareMs() const
{
    const qint64 now = m_clock.elapsed();
    if (!m_running || !m_inCycle) return m_running ? m_nextMs - now : m_config.periodMs;
    const qint64 total = m_due.size();
    const qint64 own = m_lastOwnMs >= 0 ? m_lastOwnMs : total * (m_config.replyTimeoutMs + 10);
    return m_nextMs - now - own * (total - m_index) / std::max<qint64>(total, 1);
}

bool Cycle::due(quint8 slave) const
{
    const Silence& s = m_silence[slave];
    return s.intervalMs == 0 || m_clock.elapsed() >= s.nextAskMs;
}

void Cycle::pollNext()
{
    if (m_index >= m_due.size()) {
        end();
        return;
    }
    // When lend returns true the poll waits; the lender's resume calls sendPoll later.
    if (m_events.lend && m_events.lend(spareMs(), [this] { sendPoll(); })) return;
    sendPoll();
}

void Cycle::sendPoll()
{
    // The resume may come after stop.
    if (!m_running) return;
    ++m_attempt;
    m_pollStartMs = m_clock.elapsed();
    m_pollSentMs = m_pollStartMs;
    m_exchange.exchange(
        distancePoll(m_due[m_index]), kDistanceAnswerBytes, [this](const ExchangeResult& result) { answered(result); });
}

void Cycle::answered(const ExchangeResult& result)
{
    m_pollSentMs = -1;
    const quint8 slave = m_due[m_index];
    const PollResult poll = pollResultOf(result.meaning);
    if (m_attempt == 1) m_first = poll.outcome;
    Reading reading { slave, result, poll, sampleTimeNow(), m_attempt, m_first };
    m_statistics.requestSent(slave, result.requestOutUs);
    m_ownMs += m_clock.elapsed() - m_pollStartMs;
    // The reading is neither emitted nor counted and end never runs: the cycle just stops.
    if (result.end == ExchangeEnd::PortLost) {
        m_running = false;
        if (m_events.portLost) m_events.portLost(result.error);
        return;
    }
    m_statistics.answered(slave, poll.outcome, result.frameEndUs);
    // Anything but a distance is asked again: a bad answer as much as a damaged one or silence.
    // A quarantined slave is asked once: its retries would cost the live ones as much as the ask itself.
    const bool quarantined = m_silence[slave].intervalMs > 0;
    // With retries 1 a slave gets at most two attempts: attempt 1 fails and is asked again,
    // attempt 2 ends it whatever the outcome.
    if (poll.outcome != PollOutcome::Distance && m_attempt <= m_config.retries && !quarantined) {
        pollNext();
        return;
    }
    ++m_index;
    m_attempt = 0;
    // The reading goes out before its silence is counted, so a quarantine event follows the
    // reading that caused it.
    if (m_events.reading) m_events.reading(reading);
    counted(reading);
    // The reading callback may have stopped the cycle.
    if (m_running) pollNext();
}

void Cycle::counted(const Reading& reading)
{
    Silence& s = m_silence[reading.slave];
    if (!silent(reading.poll.outcome)) {
        const bool wasQuarantined = s.intervalMs > 0;
        s = {};
        if (wasQuarantined && m_events.quarantine) m_events.quarantine(reading.slave, false, 0);
        return;
    }
    if (s.cycles++ == 0) s.sinceWallMs = reading.at.wallMs;
    if (s.cycles < kQuarantineAfter) return;
    const bool entering = s.intervalMs == 0;
    // Doubles on each silent ask, capped: period 1000 and cap 60000 give 2000, 4000, ... 32000,
    // then 60000.
    s.intervalMs = std::min(entering ? 2 * m_config.periodMs : 2 * s.intervalMs, m_config.quarantineCapMs);
    s.nextAskMs = m_startMs + s.intervalMs; // on the schedule of cycle starts, so it falls due on one
    if (entering && m_events.quarantine) m_events.quarantine(reading.slave, true, s.sinceWallMs);
}

bool Cycle::stalled() const
{
    return m_running && m_pollSentMs >= 0 && m_clock.elapsed() - m_pollSentMs > kStallMs + m_config.replyTimeoutMs;
}

int Cycle::quarantinedCount() const
{
    return static_cast<int>(
        std::count_if(m_silence.begin(), m_silence.end(), [](const Silence& s) { return s.intervalMs > 0; }));
}

void Cycle::end()
{
    const qint64 now = m_clock.elapsed();
    const qint64 cycleMs = now - m_startMs;
    m_lastOwnMs = m_ownMs;
    m_inCycle = false;
    if (m_events.ended) m_events.ended(cycleMs);
    if (!m_running || !m_repeat) {
        m_running = false;
        return;
    }
    // Then the next cycle starts at once; overran is called only once for the life of this Cycle.
    if (now >= m_nextMs) {
        // Too slow for the period: the cycles run back to back, on a schedule that starts again from here.
        if (!m_overranSaid && m_events.overran) m_events.overran(cycleMs);
        m_overranSaid = true;
        m_nextMs = now;
    }
    m_schedule.start(static_cast<int>(m_nextMs - now));
}

} // namespace orvik::collector
