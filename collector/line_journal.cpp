/*
 * Keeps each slave's last poll state and one minute's tally of outcomes, indexed by slave address,
 * and turns them into lines through the say callback. reading() tallies a poll and passes a real
 * change to changed(), which goes quiet for a slave once it changes too often. tick() closes each
 * minute, where closeMinute() reports such a slave's counts and lets it speak again once calm.
 * quarantine() sets a flag that mutes change lines for that slave until it is lifted.
 */
#include "collector/line_journal.h"

#include <QDateTime>

namespace orvik::collector {

LineJournal::LineJournal(std::function<void(bool warning, const QString& text)> say)
    : m_say(std::move(say))
{
}

QString LineJournal::stateText(const State& state)
{
    if (state.late) return QStringLiteral("late, read only on a retry");
    switch (state.outcome) {
    case PollOutcome::Distance:
        return QStringLiteral("answers");
    case PollOutcome::Damaged:
        return QStringLiteral("damaged answers (CRC)");
    case PollOutcome::BadAnswer:
        return QStringLiteral("bad answers (not the two registers asked)");
    case PollOutcome::EchoOnly:
        return QStringLiteral("echo only");
    case PollOutcome::NoAnswer:
        break;
    }
    return QStringLiteral("no answer");
}

void LineJournal::reading(const Reading& r, qint64 nowMs)
{
    tick(nowMs);
    Slave& s = m_slaves[r.slave];
    // Late needs both a distance and a silent first attempt: first try NoAnswer, retry brings the
    // distance, so the poll is tallied under late, not answers.
    const State now { r.poll.outcome, r.poll.distance.has_value() && r.first == PollOutcome::NoAnswer };
    Counts& c = s.minute;
    switch (now.outcome) {
    case PollOutcome::Distance:
        ++(now.late ? c.late : c.answers);
        break;
    case PollOutcome::Damaged:
        ++c.damaged;
        break;
    case PollOutcome::BadAnswer:
        ++c.bad;
        break;
    case PollOutcome::NoAnswer:
    case PollOutcome::EchoOnly:
        ++c.silent;
        break;
    }
    // The state is updated even while quarantined, so the line that ends quarantine can say what
    // the last poll came to.
    const std::optional<State> before = s.state;
    s.state = now;
    // A quarantined slave's silence was said going in; its answer is said coming out.
    if (before != now && !s.quarantined) changed(r.slave, before, now);
}

void LineJournal::changed(quint8 slave, const std::optional<State>& before, const State& now)
{
    Slave& s = m_slaves[slave];
    // A slave's first state leaves the count alone; with kChangesPerMinute at 2 the third change
    // within a minute sets flapping, and it and later changes go unsaid until closeMinute clears
    // the flag.
    if (before && ++s.changes > kChangesPerMinute) s.flapping = true; // where a slave starts is no change
    if (s.flapping) return;
    const bool fine = now.outcome == PollOutcome::Distance && !now.late;
    // Only a prompt distance is fine; a late one is warned about like a failure.
    if (!fine)
        m_say(true, QStringLiteral("slave %1: %2").arg(slave).arg(stateText(now)));
    else if (before) // the first answer after a start is no news
        m_say(false, QStringLiteral("slave %1 answers again").arg(slave));
}

void LineJournal::quarantine(quint8 slave, bool quarantined, qint64 sinceWallMs, qint64 capMs)
{
    Slave& s = m_slaves[slave];
    s.quarantined = quarantined;
    if (quarantined) {
        // Local time with its offset, as the CSV writes it: "2026-12-13T09:01:02+01:00".
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(sinceWallMs);
        const QString since = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
        m_say(true,
            QStringLiteral("slave %1: no answer since %2, asked less and less often, every %3 s at the longest")
                .arg(slave)
                .arg(since)
                .arg(capMs / 1000));
    } else {
        // The poll that ended it may have been damaged or of a bad shape: what it came to is said with it.
        m_say(false,
            QStringLiteral("slave %1 heard again (%2), asked every cycle")
                .arg(slave)
                .arg(s.state ? stateText(*s.state) : QStringLiteral("answers")));
    }
}

void LineJournal::tick(qint64 nowMs)
{
    // A negative start means no minute is open yet (after construction or reset), so the first
    // call opens one.
    if (m_minuteStartMs < 0) m_minuteStartMs = nowMs;
    if (nowMs - m_minuteStartMs < kMinuteMs) return;
    closeMinute();
    // The next minute starts at this call, not at the old start plus a minute: start 0, next tick
    // at 75000 closes the minute and opens one at 75000.
    m_minuteStartMs = nowMs;
}

void LineJournal::closeMinute()
{
    // Address 0 is never summed up; the loop covers 1 to 16.
    for (quint8 slave = 1; slave < m_slaves.size(); ++slave) {
        Slave& s = m_slaves[slave];
        const Counts& c = s.minute;
        if (s.flapping) {
            m_say(true,
                QStringLiteral("slave %1 in the last minute: %2 answers, %3 late, %4 no answer, %5 damaged, %6 bad")
                    .arg(slave)
                    .arg(c.answers)
                    .arg(c.late)
                    .arg(c.silent)
                    .arg(c.damaged)
                    .arg(c.bad));
            // Calm for a whole minute again: back to one line a change, starting with where it stands.
            if (s.changes <= kChangesPerMinute) {
                s.flapping = false;
                if (s.state) m_say(false, QStringLiteral("slave %1 steady: %2").arg(slave).arg(stateText(*s.state)));
            }
        }
        // Every slave's change count restarts each minute, so flapping ends only after a whole
        // minute with at most kChangesPerMinute changes.
        s.changes = 0;
        s.minute = {};
    }
}

void LineJournal::reset()
{
    // Clears states, flapping and quarantine flags and counts alike; the next tick opens a fresh
    // minute.
    m_slaves.fill({});
    m_minuteStartMs = -1;
}

int LineJournal::answering() const
{
    // Late distances count as answering too, since only the outcome is checked.
    return static_cast<int>(std::count_if(m_slaves.begin(), m_slaves.end(),
        [](const Slave& s) { return s.state && s.state->outcome == PollOutcome::Distance; }));
}

int LineJournal::quarantined() const
{
    return static_cast<int>(
        std::count_if(m_slaves.begin(), m_slaves.end(), [](const Slave& s) { return s.quarantined; }));
}

} // namespace orvik::collector
