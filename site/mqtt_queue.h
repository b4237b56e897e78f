// The messages waiting for the broker, and the delay before the next attempt to reach it.
#pragma once

#include "site/mqtt_feed.h"

#include <cstddef>
#include <deque>

namespace orvik {

// A bounded first-in first-out queue of distances: when it is full, the oldest message makes room for the new one
// and is counted as dropped, so what does go out still goes out in the order it was shown. Messages that tell the
// present state wait apart, only the newest state per topic, and go first: after an outage the line's status and Home
// Assistant's values are current at once, the backlog following.
class OutgoingQueue {
public:
    // Half an hour of a full line (sixteen slaves at one cycle a second); about 320 bytes a distance, 9 MiB when full.
    static constexpr std::size_t kDefaultCapacity = 30'000;
    explicit OutgoingQueue(std::size_t capacity = kDefaultCapacity);

    void push(MqttMessage message);
    // Puts back a message taken out but not delivered, ahead of the rest of its kind (it is older than all of them).
    void pushFront(MqttMessage message);
    MqttMessage pop(); // the present state first, then the oldest; the queue must not be empty
    bool empty() const { return m_present.empty() && m_messages.empty(); }
    std::size_t size() const { return m_present.size() + m_messages.size(); }
    quint64 dropped() const { return m_dropped; }

private:
    std::size_t m_capacity;
    std::deque<MqttMessage> m_present; // the newest state per topic: bounded by the line's status and discovery topics
    std::deque<MqttMessage> m_messages;
    quint64 m_dropped = 0;
};

// A delay that doubles after each failure from `firstMs` up to `longestMs`; a connection that succeeds starts the
// series again.
class ReconnectBackoff {
public:
    // A broker away: tried again within seconds, so the link is back soon after the broker (an attempt at a closed
    // port costs next to nothing).
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 5000;
    // A broker that refused the client (password, certificate): asked less and less often, to once in five minutes.
    static constexpr int kRefusedFirstMs = 5000;
    static constexpr int kRefusedLongestMs = 300'000;

    explicit ReconnectBackoff(int firstMs = kFirstMs, int longestMs = kLongestMs);
    int nextDelayMs();
    void reset() { m_next = m_first; }

private:
    int m_first;
    int m_longest;
    int m_next;
};

} // namespace orvik
