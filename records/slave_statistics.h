// How each slave on the line has answered its polls since the last connect: what a commissioning engineer needs to
// find the flaky sensor.
#pragma once

#include "records/poll_outcome.h"

#include <QtGlobal>
#include <array>
#include <map>
#include <optional>

namespace orvik {

class SlaveStatistics {
public:
    // Forgets everything: a new connect starts new counts.
    void reset();

    // A request went out to address; its last byte left the adapter at lastByteOutUs (a monotonic clock,
    // microseconds). One request is on the line at a time: a poll still waiting for its answer when the next
    // request goes (the next tick's poll, or a device command that cut it short) is counted unanswered. A request to
    // a slave is counted as its poll. Returns the slave whose poll was just counted unanswered, 0 for none.
    quint8 requestSent(quint8 address, qint64 lastByteOutUs);
    // The polled slave answered (a distance, a damaged frame or a bad answer) with the frame's last byte at
    // frameEndUs. Only the first answer to the waiting poll counts; other outcomes are not answers.
    void answered(quint8 slave, PollOutcome outcome, qint64 frameEndUs);

    // One slave's counts. polls is always answers + damaged + badAnswers + silent, plus one while the slave's poll
    // still waits. Response times in tenths of a millisecond, -1 before any answer.
    struct Counts {
        quint32 polls = 0;
        quint32 answers = 0; // a distance
        quint32 damaged = 0;
        quint32 badAnswers = 0;
        quint32 silent = 0;
        qint32 lastTenthsMs = -1;
        qint32 medianTenthsMs = -1;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    // Nothing for an address outside 1 to 16.
    std::optional<Counts> counts(quint8 slave) const;

private:
    struct Slave {
        quint32 polls = 0;
        quint32 answers = 0;
        quint32 damaged = 0;
        quint32 badAnswers = 0;
        quint32 silent = 0;
        qint64 lastByteOutUs = 0;
        qint32 lastTenthsMs = -1;
        // Response times in tenths of a millisecond with how often each occurred: the exact median at the shown
        // resolution, in memory that grows with the spread of the times, not with the length of the run.
        std::map<qint32, quint32> times;
        quint32 timed = 0;
    };

    Slave* slot(quint8 slave);
    const Slave* slot(quint8 slave) const;
    static qint32 medianTenthsMs(const Slave& s);

    std::array<Slave, 16> m_slaves {};
    quint8 m_waiting = 0; // the slave whose poll is on the line, 0 for none
};

} // namespace orvik
