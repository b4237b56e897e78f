// The polling cycle: every configured slave once, one after the other as fast as the line allows, cycles started on
// a fixed schedule. A slave silent for kQuarantineAfter cycles in a row is quarantined: asked once (no retries) after
// two periods, then after twice as long each time it stays silent, up to the configured cap, so a dead sensor costs
// the live ones one reply timeout now and then instead of every cycle; its first answer ends it.
#pragma once

#include "collector/config.h"
#include "records/poll_outcome.h"
#include "records/sample_time.h"
#include "records/slave_statistics.h"
#include "serial/request_exchange.h"

#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <functional>

namespace orvik::collector {

struct Reading {
    quint8 slave = 0;
    ExchangeResult result; // of the last attempt
    PollResult poll; // what the last attempt came to: the distance only where the slave sent one
    SampleTime at; // read once, when the answer was taken; every consumer gets this one
    int attempts = 0;
    PollOutcome first = PollOutcome::NoAnswer; // what the first attempt came to: a distance only on a retry is late
};

class Cycle {
public:
    struct Events {
        std::function<void(const Reading&)> reading; // each slave, once a cycle, in order
        std::function<void(qint64 cycleMs)> ended;
        std::function<void(const QString& why)> portLost; // the cycle has stopped
        std::function<void(qint64 cycleMs)> overran; // the first cycle that outlasted the period
        // Before each poll, with the time the cycle can spare: true when another master takes the line first;
        // `resume` is then called once it is free.
        std::function<bool(qint64 spareMs, std::function<void()> resume)> lend;
        // A slave went into quarantine (silent since sinceWallMs) or came out of it (sinceWallMs 0).
        std::function<void(quint8 slave, bool quarantined, qint64 sinceWallMs)> quarantine;
    };

    static constexpr int kQuarantineAfter = 3;

    Cycle(SerialControl& control, const Config& config, Events events);

    // Cycles now and then every period; one cycle only with repeat false.
    void start(bool repeat);
    void stop();
    const SlaveStatistics& statistics() const { return m_statistics; }
    RequestExchange& line() { return m_exchange; }
    // What the line can be lent for now without the next cycle starting late: before the next start, less what is
    // left of this cycle's own polls (as long as they took last time).
    qint64 spareMs() const;
    // A request has waited far longer than any reply timeout: the cycle is stuck, whatever the event loop does.
    bool stalled() const;
    int quarantinedCount() const;

private:
    struct Silence {
        int cycles = 0; // silent in a row
        qint64 sinceWallMs = 0; // the first of them
        qint64 intervalMs = 0; // while quarantined: how long until it is asked again
        qint64 nextAskMs = 0; // on m_clock
    };

    void begin();
    bool due(quint8 slave) const;
    void counted(const Reading& reading);
    void pollNext();
    void sendPoll();
    void answered(const ExchangeResult& result);
    void end();

    Config m_config;
    Events m_events;
    RequestExchange m_exchange;
    SlaveStatistics m_statistics;
    QTimer m_schedule;
    QElapsedTimer m_clock;
    qint64 m_startMs = 0;
    qint64 m_nextMs = 0;
    qint64 m_pollStartMs = 0;
    qint64 m_ownMs = 0; // this cycle's own line time so far
    qint64 m_lastOwnMs = -1; // the last whole cycle's, -1 before the first
    bool m_inCycle = false;
    QList<quint8> m_due; // this cycle's slaves, in polling order
    std::array<Silence, 17> m_silence {};
    qint64 m_pollSentMs = -1; // on m_clock while a request waits, -1 otherwise
    PollOutcome m_first = PollOutcome::NoAnswer;
    qsizetype m_index = 0;
    int m_attempt = 0;
    bool m_repeat = false;
    bool m_running = false;
    bool m_overranSaid = false;
};

} // namespace orvik::collector
