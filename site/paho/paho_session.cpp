#include "site/paho/paho_session.h"

#include "site/paho/paho_callbacks.h"

#include <QDateTime>

namespace orvik {

using namespace paho;

namespace {

// A topic a broker may take in a PUBLISH: not empty, no wildcard, no NUL, at most 65535 bytes. The library sends any
// topic as it is, and a broker answers a wildcard by dropping the connection or ignoring the message unanswered.
QString topicFault(const QByteArray& topic)
{
    if (topic.isEmpty()) return QStringLiteral("empty topic");
    if (topic.contains('+') || topic.contains('#')) return QStringLiteral("wildcard in a topic to publish on");
    if (topic.contains('\0')) return QStringLiteral("NUL in topic");
    if (topic.size() > 65535) return QStringLiteral("topic longer than 65535 bytes");
    return {};
}

// What the library refuses in the message itself, so sending it again would fail again.
bool faultOfTheMessage(int code)
{
    return code == MQTTASYNC_BAD_UTF8_STRING || code == MQTTASYNC_TOPICNAME_TRUNCATED || code == MQTTASYNC_BAD_QOS
        || code == MQTTASYNC_NULL_PARAMETER || code == MQTTASYNC_BAD_STRUCTURE;
}

} // namespace

PahoSession::PahoSession(std::shared_ptr<PahoShared> shared)
    : m_shared(std::move(shared))
    , m_lookup(std::make_shared<Lookup>())
{
    m_lookup->session = this;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PahoSession::attempt);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &PahoSession::drain);
    m_lookupLimit.setSingleShot(true);
    connect(&m_lookupLimit, &QTimer::timeout, this, [this] {
        m_awaitingAddress = false;
        connectAgainLater(
            QStringLiteral("%1 not resolved within %2 s").arg(m_settings.host).arg(kLookupLimitMs / 1000));
    });
}

PahoSession::~PahoSession()
{
    {
        std::lock_guard lock(m_lookup->mutex);
        m_lookup->session = nullptr;
    }
    dropHandle();
}

void PahoSession::start(const MqttSettings& settings, const QString& clientId, const MqttMessage& will)
{
    // Started again for the same line (new settings, or a will that clears the status once the announcements are
    // removed), the line is not going away: the old will would say "offline" over what was just published.
    dropHandle(will.topic != m_will.topic ? Leave::WithWill : Leave::Quietly);
    m_settings = settings;
    m_clientId = clientId;
    m_will = will;
    m_version = 5;
    m_backoff.reset();
    m_refusedBackoff.reset();
    setState(MqttClient::State::Connecting);
    attempt();
}

void PahoSession::stop()
{
    dropHandle();
    setState(MqttClient::State::Off);
}

void PahoSession::close()
{
    dropHandle();
    thread()->quit();
}

void PahoSession::subscribe(const QString& topicFilter)
{
    m_filters << topicFilter;
    if (m_connected) MQTTAsync_subscribe(m_handle, topicFilter.toUtf8().constData(), kQos, nullptr);
}

void PahoSession::connectedNow()
{
    if (m_connected) return; // the connect's own success and the connected callback both say so
    m_connected = true;
    m_handleConnected = true;
    m_backoff.reset();
    m_refusedBackoff.reset();
    for (const QString& filter : std::as_const(m_filters))
        MQTTAsync_subscribe(m_handle, filter.toUtf8().constData(), kQos, nullptr);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->connected = true;
        ++m_shared->connects;
    }
    setState(MqttClient::State::Connected);
    drain();
}

// The handle stays: connected again, the library resends what was in flight before anything sent after.
void PahoSession::lost(const QString& cause)
{
    m_connected = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->connected = false;
    }
    m_shared->settled.notify_all();
    connectAgainLater(cause.isEmpty() ? QStringLiteral("connection lost") : cause);
}

void PahoSession::drain()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->drainPosted = false;
    }
    while (m_connected && !m_pause.isActive()) {
        MqttMessage message;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->queue.empty() || m_shared->inLibrary >= PahoClient::kWindow) return;
            message = m_shared->queue.pop();
            ++m_shared->inLibrary;
        }
        if (!send(std::move(message))) return;
    }
}

// False when the library cannot take it now (the message is back at the head of the queue, it is the oldest).
bool PahoSession::send(MqttMessage message)
{
    // A present value that has grown old is not offered as the present one; the distance topic keeps it.
    if (message.expiresAtMs != 0 && QDateTime::currentMSecsSinceEpoch() > message.expiresAtMs) {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inLibrary;
        return true;
    }
    const QByteArray topic = message.topic.toUtf8();
    if (const QString fault = topicFault(topic); !fault.isEmpty()) {
        {
            std::lock_guard lock(m_shared->mutex);
            --m_shared->inLibrary;
        }
        refuse(message.topic, fault);
        report();
        return true;
    }
    MQTTAsync_message m = MQTTAsync_message_initializer;
    m.payload = const_cast<char*>(message.payload.constData()); // the library copies it
    m.payloadlen = int(message.payload.size());
    m.qos = message.expiresAtMs != 0 ? 0 : kQos;
    m.retained = message.retain;
    MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
    r.context = m_contexts.back().get();
    if (m_version == 5) {
        r.onSuccess5 = onSent5;
        r.onFailure5 = onRefused5;
    } else {
        r.onSuccess = onSent3;
        r.onFailure = onRefused3;
    }
    const int rc = MQTTAsync_sendMessage(m_handle, topic.constData(), &m, &r);
    if (rc == MQTTASYNC_SUCCESS && m.qos == 0) {
        // Handed over once the library took it. The library may never call back for a QoS 0 message whose write it
        // queued behind another one (it remembers a single pending write), and a window slot held for that call
        // would stay taken: after a few of them nothing else would be sent.
        ++m_report.sent;
        report();
        {
            std::lock_guard lock(m_shared->mutex);
            --m_shared->inLibrary;
        }
        m_shared->settled.notify_all();
        return true;
    }
    if (rc == MQTTASYNC_SUCCESS) {
        m_held.emplace_back(r.token, std::move(message));
        return true;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inLibrary;
        if (!faultOfTheMessage(rc)) {
            m_shared->queue.pushFront(std::move(message));
            if (rc != MQTTASYNC_DISCONNECTED && rc != MQTTASYNC_MAX_MESSAGES_INFLIGHT) m_pause.start(kPauseMs);
            return false;
        }
    }
    // Refused here (a message no broker may take): counted and dropped, never back at the head of the queue.
    refuse(message.topic, text(MQTTAsync_strerror(rc)));
    report();
    return true;
}

// A broker that is busy or over its quota takes the message later, and so does a link that went with the message
// (the library discards what it had not sent: "Operation discarded before completion"): it goes back to the head of
// the queue and the session pauses a moment. A refusal by the broker, or a message no broker could take, is the
// topic's: counted, and the message dropped.
void PahoSession::finished(int token, bool ok, int code, int reasonCode, const QString& message)
{
    const auto held = std::find_if(m_held.begin(), m_held.end(), [token](const auto& h) { return h.first == token; });
    if (held == m_held.end()) return;
    MqttMessage sent = std::move(held->second);
    m_held.erase(held);
    const bool later = reasonCode == MQTTREASONCODE_QUOTA_EXCEEDED || reasonCode == MQTTREASONCODE_SERVER_BUSY
        || (!ok && reasonCode < MQTTREASONCODE_UNSPECIFIED_ERROR && !faultOfTheMessage(code));
    if (ok && reasonCode < MQTTREASONCODE_UNSPECIFIED_ERROR)
        ++m_report.sent;
    else if (!later)
        refuse(sent.topic,
            reasonCode >= MQTTREASONCODE_UNSPECIFIED_ERROR ? reasonText(reasonCode)
                : message.isEmpty()                        ? text(MQTTAsync_strerror(code))
                                                           : message);
    // Counted before the message leaves the count of those waiting, which flush() waits on.
    report();
    {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inLibrary;
        if (later) m_shared->queue.pushFront(std::move(sent));
    }
    m_shared->settled.notify_all();
    if (later)
        m_pause.start(kPauseMs);
    else
        drain();
}

void PahoSession::received(const MqttMessage& message)
{
    std::lock_guard lock(m_shared->mutex);
    if (PahoClient* owner = m_shared->owner)
        QMetaObject::invokeMethod(
            owner, [owner, message] { owner->takeMessage(message); }, Qt::QueuedConnection);
}

void PahoSession::refuse(const QString& topic, const QString& reason)
{
    ++m_report.refused;
    m_report.lastRefusal = QStringLiteral("%1: %2").arg(topic, reason);
    std::lock_guard lock(m_shared->mutex);
    m_shared->refusedTopics << topic;
}

// Lets the handle go, with or without the last will (see leave()); what the library still held goes back to the head
// of the queue, in the order it was sent.
void PahoSession::dropHandle(Leave how)
{
    m_retry.stop();
    if (m_handle) {
        if (m_connected) leave(how);
        MQTTAsync handle = m_handle;
        MQTTAsync_destroy(&handle);
        m_handle = nullptr;
        ++m_handleNumber;
    }
    m_connected = false;
    m_handleConnected = false;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            m_shared->queue.pushFront(std::move(it->second));
        m_shared->inLibrary = 0;
        m_shared->connected = false;
    }
    m_held.clear();
    m_shared->settled.notify_all();
}

// The library's destroy says a polite goodbye, after which a broker keeps the last will to itself. MQTT 5 has a
// goodbye that asks for the will; under 3.1.1 the will's message is published before leaving. Quietly, the goodbye
// is a plain one and the will is not published.
void PahoSession::leave(Leave how)
{
    m_leaving.push_back(std::make_unique<Leaving>());
    Leaving* leaving = m_leaving.back().get();
    MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer5;
    if (m_version == 5) {
        d.reasonCode = how == Leave::WithWill ? MQTTREASONCODE_DISCONNECT_WITH_WILL_MESSAGE : MQTTREASONCODE_SUCCESS;
        d.onSuccess5 = onGone5;
        d.onFailure5 = onGoneFailed5;
        d.timeout = 0; // what is in flight goes back to the queue
    } else {
        const MQTTAsync_disconnectOptions v3 = MQTTAsync_disconnectOptions_initializer;
        d = v3;
        d.onSuccess = onGone3;
        d.onFailure = onGoneFailed3;
        d.timeout = 1000; // for the will's message
        if (how == Leave::WithWill) {
            MQTTAsync_message will = MQTTAsync_message_initializer;
            will.payload = const_cast<char*>(m_will.payload.constData());
            will.payloadlen = int(m_will.payload.size());
            will.qos = kQos;
            will.retained = m_will.retain;
            MQTTAsync_sendMessage(m_handle, m_will.topic.toUtf8().constData(), &will, nullptr);
        }
    }
    d.context = leaving;
    if (MQTTAsync_disconnect(m_handle, &d) != MQTTASYNC_SUCCESS) return;
    std::unique_lock lock(leaving->mutex);
    leaving->done.wait_for(lock, std::chrono::seconds(2), [leaving] { return leaving->gone; });
}

void PahoSession::setState(MqttClient::State state, const QString& reason)
{
    m_report.state = state;
    m_report.reason = reason;
    report();
}

void PahoSession::report()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->report = m_report;
    PahoClient* owner = m_shared->owner;
    if (!owner || std::exchange(m_shared->reportPosted, true)) return;
    QMetaObject::invokeMethod(
        owner, [owner] { owner->takeReport(); }, Qt::QueuedConnection);
}

} // namespace orvik
