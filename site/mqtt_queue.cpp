#include "site/mqtt_queue.h"

#include <algorithm>

namespace orvik {

OutgoingQueue::OutgoingQueue(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

void OutgoingQueue::push(MqttMessage message)
{
    if (message.present) {
        // A state that differs supersedes what waits on its topic; the same state again (announced anew after a
        // connect) goes as well, as the sender asked.
        std::erase_if(
            m_present, [&](const MqttMessage& m) { return m.topic == message.topic && m.payload != message.payload; });
        m_present.push_back(std::move(message));
        return;
    }
    if (m_messages.size() >= m_capacity) {
        m_messages.pop_front();
        ++m_dropped;
    }
    m_messages.push_back(std::move(message));
}

void OutgoingQueue::pushFront(MqttMessage message)
{
    if (message.present) {
        // A newer state on the same topic came meanwhile: the old one has nothing left to say.
        const bool newer = std::any_of(
            m_present.begin(), m_present.end(), [&](const MqttMessage& m) { return m.topic == message.topic; });
        if (!newer) m_present.push_front(std::move(message));
        return;
    }
    if (m_messages.size() >= m_capacity) {
        ++m_dropped;
        return;
    }
    m_messages.push_front(std::move(message));
}

MqttMessage OutgoingQueue::pop()
{
    std::deque<MqttMessage>& from = m_present.empty() ? m_messages : m_present;
    MqttMessage front = std::move(from.front());
    from.pop_front();
    return front;
}

ReconnectBackoff::ReconnectBackoff(int firstMs, int longestMs)
    : m_first(firstMs)
    , m_longest(longestMs)
    , m_next(firstMs)
{
}

int ReconnectBackoff::nextDelayMs()
{
    const int delay = m_next;
    m_next = std::min(m_next * 2, m_longest);
    return delay;
}

} // namespace orvik
