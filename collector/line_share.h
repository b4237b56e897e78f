// The line lent to other masters: their requests queued in arrival order and put on the wire between the cycle's own
// polls, one at a time; reads of a fresh distance answered from the cycle's reading; writes refused by the site's rule.
#pragma once

#include "serial/request_exchange.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <optional>

namespace orvik::collector {

enum class GuestOutcome {
    Line, // the device's own answer (possibly an exception it sent)
    Cache, // from the cycle's reading, no line time
    Refused, // an exception from the collector; nothing reached the line
    Failed, // no intact answer (0x0B), or the line is down (0x0A)
};

struct GuestAnswer {
    GuestOutcome outcome = GuestOutcome::Failed;
    QByteArray pdu; // what a Modbus TCP client gets
    QByteArray frame; // Line only: the RTU frame as the device sent it
};

class LineShare {
public:
    struct Rules {
        bool cache = true;
        bool writes = false;
        qint64 freshMs = 1000; // a reading younger than this answers a read of the distance
        int retries = 1; // a damaged answer is asked for again this often
        int replyTimeoutMs = 100;
    };
    using Reply = std::function<void(const GuestAnswer&)>;

    explicit LineShare(Rules rules);

    void setRules(Rules rules) { m_rules = rules; }
    // The line is going: the request on it is answered 0x0A (its answer would never come); the queue waits.
    void detach();
    // The line the cycle talks on, and what the cycle can spare of it between cycles; requests wait until given.
    void attach(RequestExchange& line, std::function<qint64()> spareMs);
    // `reply` is called once: at once for the cache and a refusal, later for the line.
    void submit(quint64 client, quint8 unit, const QByteArray& pdu, Reply reply);
    // The client's queued requests are dropped; one on the wire finishes there, its answer unused.
    void withdraw(quint64 client);
    // The cycle's hook before each poll: true when a guest goes first; `resume` follows once the line is free. A
    // guest goes when its longest exchange fits in what the cycle can spare, or once it has waited a period in which
    // no guest had the line (a cycle that fills its period would shut guests out for good).
    bool lend(qint64 spareMs, std::function<void()> resume);
    // The cycle has ended and left the line free until its next start.
    void cycleEnded() { pump(); }
    // An intact distance the cycle read just now.
    void reading(quint8 slave, quint32 registers);
    qsizetype waiting() const { return m_queue.size(); }
    // One line per unit that guests asked: "unit 3: 120 requests, 80 from the cache, 2 refused, 1 unanswered".
    QStringList statistics() const;

private:
    struct Job {
        quint64 client = 0;
        quint8 unit = 0;
        QByteArray pdu;
        int attempts = 0;
        qint64 queuedMs = 0; // on m_clock
        Reply reply;
    };
    struct Counts {
        qint64 line = 0;
        qint64 cache = 0;
        qint64 refused = 0;
        qint64 failed = 0;
    };
    struct Fresh {
        QElapsedTimer age;
        quint32 registers = 0;
    };

    std::optional<GuestAnswer> answerAtOnce(quint8 unit, const QByteArray& pdu) const;
    bool mayGo(qint64 spareMs);
    void pump();
    void sendCurrent();
    void finished(const ExchangeResult& result);
    void count(quint8 unit, GuestOutcome outcome);

    Rules m_rules;
    RequestExchange* m_line = nullptr;
    std::function<qint64()> m_spareMs;
    QElapsedTimer m_clock;
    qint64 m_lastGuestMs = -1'000'000'000; // when a guest last had the line, on m_clock
    std::deque<Job> m_queue;
    std::optional<Job> m_current;
    std::function<void()> m_resume;
    std::array<Fresh, 256> m_fresh {};
    std::array<Counts, 256> m_counts {};
};

} // namespace orvik::collector
