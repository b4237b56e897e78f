// What the journal says about the slaves: one line when a slave's state changes, and for a slave that changes too
// often to be read line by line (noise, a loose contact) one summary a minute of what its polls came to instead,
// until it has stayed calm for a minute. Quarantine is said once going in and once coming out.
#pragma once

#include "collector/cycle.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace orvik::collector {

class LineJournal {
public:
    static constexpr qint64 kMinuteMs = 60000;
    static constexpr int kChangesPerMinute = 2; // said one by one; beyond that, the minute's summary

    // Lines go to `say(warning, text)`: the collector's journal, or a test.
    explicit LineJournal(std::function<void(bool warning, const QString& text)> say);

    void reading(const Reading& reading, qint64 nowMs);
    void quarantine(quint8 slave, bool quarantined, qint64 sinceWallMs, qint64 capMs);
    // Closes the minute when it is over: called on each reading and now and then.
    void tick(qint64 nowMs);
    // The line was lost: what the slaves did before is no news after.
    void reset();

    int answering() const; // slaves whose last poll came to a distance
    int quarantined() const;

private:
    // A poll's final outcome, and whether its distance came only on a retry after a silent first attempt.
    struct State {
        PollOutcome outcome = PollOutcome::NoAnswer;
        bool late = false;
        friend bool operator==(const State&, const State&) = default;
    };
    struct Counts {
        int answers = 0, late = 0, silent = 0, damaged = 0, bad = 0;
    };
    struct Slave {
        std::optional<State> state;
        int changes = 0; // in this minute
        bool flapping = false;
        bool quarantined = false;
        Counts minute;
    };

    void changed(quint8 slave, const std::optional<State>& before, const State& now);
    void closeMinute();
    static QString stateText(const State& state);

    std::function<void(bool, const QString&)> m_say;
    std::array<Slave, 17> m_slaves {};
    qint64 m_minuteStartMs = -1;
};

} // namespace orvik::collector
