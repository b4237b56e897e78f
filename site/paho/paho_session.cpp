#include "site/paho/paho_session.h"

#include <MQTTAsync.h>
#include <QDateTime>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace orvik {

// A DISCONNECT the session waits for: the library sends it from its own thread.
struct Leaving {
    std::mutex mutex;
    std::condition_variable done;
    bool gone = false;
};

namespace {

constexpr int kQos = 2;
// The broker keeps the session (messages in flight, their packet numbers) this long after the link drops, so a
// reconnect resends exactly what was not acknowledged.
constexpr int kSessionExpiryS = 600;
const char* const kSystemCaFolder = "/etc/ssl/certs";

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// The library's callbacks run on its threads: they copy what they are told and hand it to the session's thread,
// where a call from a handle already let go is ignored.
template <class F> void post(void* context, F f)
{
    auto* c = static_cast<PahoSession::CallbackContext*>(context);
    QMetaObject::invokeMethod(
        c->session,
        [s = c->session, number = c->handleNumber, f = std::move(f)] {
            if (s->handleNumber() == number) f(s);
        },
        Qt::QueuedConnection);
}

void onConnected(void* context, char*)
{
    post(context, [](PahoSession* s) { s->connectedNow(); });
}

void onConnectSuccess5(void* context, MQTTAsync_successData5*)
{
    onConnected(context, nullptr);
}

void onConnectSuccess3(void* context, MQTTAsync_successData*)
{
    onConnected(context, nullptr);
}

void onConnectFailure5(void* context, MQTTAsync_failureData5* r)
{
    post(context, [code = r->code, reason = int(r->reasonCode), message = text(r->message)](PahoSession* s) {
        s->connectFailed(code, reason, message);
    });
}

void onConnectFailure3(void* context, MQTTAsync_failureData* r)
{
    post(context, [code = r->code, message = text(r->message)](PahoSession* s) { s->connectFailed(code, 0, message); });
}

void onLost(void* context, char* cause)
{
    post(context, [cause = text(cause)](PahoSession* s) { s->lost(cause); });
    MQTTAsync_free(cause);
}

int onMessage(void* context, char* topic, int topicLength, MQTTAsync_message* m)
{
    MqttMessage message { topicLength > 0 ? QString::fromUtf8(topic, topicLength) : QString::fromUtf8(topic),
        QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retained != 0 };
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    post(context, [message](PahoSession* s) { s->received(message); });
    return 1;
}

void onSent5(void* context, MQTTAsync_successData5* r)
{
    post(context, [token = r->token, reason = int(r->reasonCode)](PahoSession* s) {
        s->finished(token, true, MQTTASYNC_SUCCESS, reason, {});
    });
}

void onSent3(void* context, MQTTAsync_successData* r)
{
    post(context, [token = r->token](PahoSession* s) { s->finished(token, true, MQTTASYNC_SUCCESS, 0, {}); });
}

void onRefused5(void* context, MQTTAsync_failureData5* r)
{
    post(context,
        [token = r->token, code = r->code, reason = int(r->reasonCode), message = text(r->message)](
            PahoSession* s) { s->finished(token, false, code, reason, message); });
}

void onRefused3(void* context, MQTTAsync_failureData* r)
{
    post(context, [token = r->token, code = r->code, message = text(r->message)](PahoSession* s) {
        s->finished(token, false, code, 0, message);
    });
}

// OpenSSL's line "<thread>:error:<code>:<library>:<function>:<reason>:<file>:<line>:" becomes "<library>: <reason>".
int onTlsError(const char* str, size_t length, void* context)
{
    const QString line = QString::fromUtf8(str, qsizetype(length)).trimmed();
    const QStringList fields = line.split(QLatin1Char(':'));
    const QString error = fields.size() > 5 ? QStringLiteral("%1: %2").arg(fields[3], fields[5]) : line;
    post(context, [error](PahoSession* s) { s->tlsError(error); });
    return 0;
}

void onGone(void* context)
{
    auto* leaving = static_cast<Leaving*>(context);
    {
        std::lock_guard lock(leaving->mutex);
        leaving->gone = true;
    }
    leaving->done.notify_all();
}

void onGone5(void* context, MQTTAsync_successData5*)
{
    onGone(context);
}

void onGoneFailed5(void* context, MQTTAsync_failureData5*)
{
    onGone(context);
}

void onGone3(void* context, MQTTAsync_successData*)
{
    onGone(context);
}

void onGoneFailed3(void* context, MQTTAsync_failureData*)
{
    onGone(context);
}

QString reasonText(int reasonCode)
{
    return QStringLiteral("%1 (0x%2)")
        .arg(text(MQTTReasonCode_toString(MQTTReasonCodes(reasonCode))))
        .arg(reasonCode, 2, 16, QLatin1Char('0'));
}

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

// Refusals that do not mend by trying again: the broker will not take these credentials or this client.
bool credentialsRefused(int version, int code, int reasonCode)
{
    switch (reasonCode) {
    case MQTTREASONCODE_CLIENT_IDENTIFIER_NOT_VALID:
    case MQTTREASONCODE_BAD_USER_NAME_OR_PASSWORD:
    case MQTTREASONCODE_NOT_AUTHORIZED:
    case MQTTREASONCODE_BANNED:
    case MQTTREASONCODE_BAD_AUTHENTICATION_METHOD:
        return true;
    default:
        // MQTT 3.1.1's CONNACK: 2 identifier refused, 4 bad user name or password, 5 not authorised.
        return version == 4 && (code == 2 || code == 4 || code == 5);
    }
}

// The broker hung up after the CONNECT was sent, before its CONNACK: what a broker that knows only MQTT 3.1.1 may do
// with a version 5 CONNECT. The library says so only in words (a port that refuses the TCP connection gives
// "TCP/TLS connect failure" instead).
bool closedOnConnect(int code, const QString& message)
{
    return code == MQTTASYNC_FAILURE && message == QLatin1String("TCP connect completion failure");
}

// getaddrinfo, blocking: run on a thread of its own. A numeric address comes back as it is.
LookupResult resolveHost(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) return { {}, QString::fromLocal8Bit(::gai_strerror(rc)) };
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = found->ai_family == AF_INET6
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    ::inet_ntop(found->ai_family, address, text, sizeof text);
    ::freeaddrinfo(found);
    return { QString::fromLatin1(text), {} };
}

} // namespace

// The connect options for one attempt, with everything they point into.
struct ConnectRequest {
    ConnectRequest(const PahoSession& s, void* context);
    ~ConnectRequest() { MQTTProperties_free(&properties); }
    ConnectRequest(const ConnectRequest&) = delete;
    ConnectRequest& operator=(const ConnectRequest&) = delete;

    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer5;
    MQTTProperties properties = MQTTProperties_initializer;
    QByteArray willTopic;
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    QByteArray user;
    QByteArray password;
    QByteArray caFile;
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;

private:
    void setVersion(int version);
    void setWill(const MqttMessage& message);
    void setTls(const MqttSettings& settings, void* context);
};

ConnectRequest::ConnectRequest(const PahoSession& s, void* context)
{
    setVersion(s.m_version);
    options.context = context;
    options.keepAliveInterval = PahoClient::kKeepaliveS;
    options.maxInflight = int(PahoClient::kWindow);
    options.automaticReconnect = 0; // the session reconnects, looking the name up each time
    setWill(s.m_will);
    user = s.m_settings.user.toUtf8();
    password = s.m_settings.password.toUtf8();
    if (!user.isEmpty()) options.username = user.constData();
    if (!password.isEmpty()) options.password = password.constData();
    if (s.m_settings.tls) setTls(s.m_settings, context);
}

void ConnectRequest::setVersion(int version)
{
    if (version == 5) {
        options.cleanstart = 0;
        MQTTProperty expiry {};
        expiry.identifier = MQTTPROPERTY_CODE_SESSION_EXPIRY_INTERVAL;
        expiry.value.integer4 = kSessionExpiryS;
        MQTTProperties_add(&properties, &expiry);
        options.connectProperties = &properties;
        options.onSuccess5 = onConnectSuccess5;
        options.onFailure5 = onConnectFailure5;
    } else {
        const MQTTAsync_connectOptions v3 = MQTTAsync_connectOptions_initializer;
        options = v3;
        options.cleansession = 0;
        options.onSuccess = onConnectSuccess3;
        options.onFailure = onConnectFailure3;
    }
}

void ConnectRequest::setWill(const MqttMessage& message)
{
    if (message.topic.isEmpty()) return;
    willTopic = message.topic.toUtf8();
    will.topicName = willTopic.constData();
    will.payload.data = message.payload.constData();
    will.payload.len = int(message.payload.size());
    will.retained = message.retain;
    will.qos = kQos;
    options.will = &will;
}

void ConnectRequest::setTls(const MqttSettings& settings, void* context)
{
    caFile = settings.caFile.toUtf8();
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1; // the certificate must name the host
    if (caFile.isEmpty())
        ssl.CApath = kSystemCaFolder;
    else
        ssl.trustStore = caFile.constData();
    ssl.ssl_error_cb = onTlsError;
    ssl.ssl_error_context = context;
    options.ssl = &ssl;
}

PahoSession::PahoSession(std::shared_ptr<PahoShared> shared)
    : m_shared(std::move(shared))
    , m_lookup(std::make_shared<Lookup>())
{
    m_lookup->session = this;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PahoSession::attempt);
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
    dropHandle();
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

// Each attempt looks the broker's name up afresh (its address may have moved), under a time limit of its own: the
// library would spend its whole connect time on a slow name and never connect.
void PahoSession::attempt()
{
    m_retry.stop();
    m_awaitingAddress = true;
    m_lookupLimit.start(kLookupLimitMs);
    if (m_lookupRunning) return; // a lookup still out answers this attempt too
    m_lookupRunning = true;
    m_lookupClock.start();
    std::thread([lookup = m_lookup, host = m_settings.host.toStdString()] {
        const LookupResult result = resolveHost(host);
        std::lock_guard lock(lookup->mutex);
        if (PahoSession* s = lookup->session)
            QMetaObject::invokeMethod(
                s, [s, result] { s->resolved(result); }, Qt::QueuedConnection);
    }).detach();
}

void PahoSession::resolved(const LookupResult& result)
{
    m_lookupRunning = false;
    if (!m_awaitingAddress) return; // given up on, or stopped meanwhile
    m_awaitingAddress = false;
    m_lookupLimit.stop();
    if (!result.error.isEmpty()) {
        connectAgainLater(QStringLiteral("%1: %2").arg(m_settings.host, result.error));
        return;
    }
    if (!m_handle && !createHandle()) return;
    // Under TLS the certificate names the host, so the library gets the name (and, to look it up again, as long as
    // it took here on top of its connect time); otherwise it gets the address just found.
    const int lookupS = int((m_lookupClock.elapsed() + 999) / 1000);
    connectHandle(m_settings.tls ? m_settings.host : result.address, m_settings.tls ? lookupS : 0);
}

// A new handle for each session that starts afresh, or for another MQTT version; a reconnect keeps it, and with it
// the messages in flight, which the library sends again first.
bool PahoSession::createHandle()
{
    m_tlsError.clear();
    const QByteArray uri = serverUri(m_settings.host);
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer5;
    create.MQTTVersion = m_version == 5 ? MQTTVERSION_5 : MQTTVERSION_3_1_1;
    MQTTAsync handle = nullptr;
    const int rc = MQTTAsync_createWithOptions(
        &handle, uri.constData(), m_clientId.toUtf8().constData(), MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
    if (rc != MQTTASYNC_SUCCESS) {
        setState(MqttClient::State::Refused, text(MQTTAsync_strerror(rc)));
        return false;
    }
    m_handle = handle;
    m_contexts.push_back(std::make_unique<CallbackContext>(CallbackContext { this, ++m_handleNumber }));
    void* context = m_contexts.back().get();
    MQTTAsync_setCallbacks(handle, context, onLost, onMessage, nullptr);
    MQTTAsync_setConnected(handle, context, onConnected);
    return true;
}

QByteArray PahoSession::serverUri(QString host) const
{
    if (host.contains(QLatin1Char(':'))) host = QStringLiteral("[%1]").arg(host); // an IPv6 address
    return QStringLiteral("%1://%2:%3")
        .arg(m_settings.tls ? QStringLiteral("ssl") : QStringLiteral("tcp"), host)
        .arg(m_settings.effectivePort())
        .toUtf8();
}

void PahoSession::connectHandle(const QString& host, int extraTimeoutS)
{
    ConnectRequest request(*this, m_contexts.back().get());
    const QByteArray uri = serverUri(host);
    char* const uris[] = { const_cast<char*>(uri.constData()) };
    request.options.serverURIs = uris;
    request.options.serverURIcount = 1;
    request.options.connectTimeout = PahoClient::kConnectTimeoutS + extraTimeoutS;
    const int rc = MQTTAsync_connect(m_handle, &request.options);
    if (rc != MQTTASYNC_SUCCESS) connectAgainLater(text(MQTTAsync_strerror(rc)));
}

void PahoSession::connectFailed(int code, int reasonCode, const QString& message)
{
    // The library gives the CONNACK's reason code as the failure's code.
    if (reasonCode == 0 && code >= MQTTREASONCODE_UNSPECIFIED_ERROR) reasonCode = code;
    if (m_version == 5
        && (reasonCode == MQTTREASONCODE_UNSUPPORTED_PROTOCOL_VERSION || closedOnConnect(code, message))) {
        m_version = 4; // a broker that speaks MQTT 3.1.1 only, and may just close on a version 5 CONNECT
        dropHandle();
        attempt();
        return;
    }
    const QString why = reasonCode >= MQTTREASONCODE_UNSPECIFIED_ERROR ? reasonText(reasonCode)
        : !m_tlsError.isEmpty()                                        ? m_tlsError
        : !message.isEmpty()                                           ? message
                                                                       : text(MQTTAsync_strerror(code));
    // A refusal (a password, a certificate) is asked again less and less often: a broker's password file or a CA
    // may be mended while the program runs, and nobody may be there to restart it.
    if (credentialsRefused(m_version, code, reasonCode) || m_tlsError.contains(QLatin1String("certificate"))) {
        setState(MqttClient::State::Refused, why);
        m_retry.start(m_refusedBackoff.nextDelayMs());
        return;
    }
    // 3.1.1 failed as well: the broker may simply be away, and the next round starts again with version 5.
    if (m_version == 4 && !m_handleConnected) {
        m_version = 5;
        dropHandle();
    }
    connectAgainLater(why);
}

// Tried again within a few seconds, whether the first attempt failed or a link that was up went.
void PahoSession::connectAgainLater(const QString& reason)
{
    setState(MqttClient::State::Reconnecting, reason);
    m_retry.start(m_backoff.nextDelayMs());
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

// The handle stays: connected again, the library resends what was in flight before anything sent after. A present
// value in flight went with the link (at most once).
void PahoSession::lost(const QString& cause)
{
    m_connected = false;
    std::size_t gone = 0;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->second.expiresAtMs != 0) {
            it = m_held.erase(it);
            ++gone;
        } else {
            ++it;
        }
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->connected = false;
        m_shared->inLibrary -= std::min(gone, m_shared->inLibrary);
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
    while (m_connected) {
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
    if (rc == MQTTASYNC_SUCCESS) {
        m_held.emplace_back(r.token, std::move(message));
        return true;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inLibrary;
        if (rc == MQTTASYNC_DISCONNECTED || rc == MQTTASYNC_MAX_MESSAGES_INFLIGHT) {
            m_shared->queue.pushFront(std::move(message));
            return false;
        }
    }
    // Refused here (a topic no broker may take): counted and dropped, never back at the head of the queue.
    refuse(message.topic, text(MQTTAsync_strerror(rc)));
    report();
    return true;
}

void PahoSession::finished(int token, bool ok, int code, int reasonCode, const QString& message)
{
    const auto held = std::find_if(m_held.begin(), m_held.end(), [token](const auto& h) { return h.first == token; });
    if (held == m_held.end()) return;
    const QString topic = held->second.topic;
    m_held.erase(held);
    if (ok && reasonCode < MQTTREASONCODE_UNSPECIFIED_ERROR)
        ++m_report.sent;
    else
        refuse(topic,
            reasonCode >= MQTTREASONCODE_UNSPECIFIED_ERROR ? reasonText(reasonCode)
                : message.isEmpty()                        ? text(MQTTAsync_strerror(code))
                                                           : message);
    // Counted before the message leaves the count of those waiting, which flush() waits on.
    report();
    {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inLibrary;
    }
    m_shared->settled.notify_all();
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

// Lets the handle go without a DISCONNECT packet (to the broker, the monitor has vanished and its last will is
// due); what the library still held goes back to the head of the queue, in the order it was sent.
void PahoSession::dropHandle()
{
    m_retry.stop();
    if (m_handle) {
        if (m_connected) leave();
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
// goodbye that asks for the will; under 3.1.1 the will's message is published before leaving.
void PahoSession::leave()
{
    m_leaving.push_back(std::make_unique<Leaving>());
    Leaving* leaving = m_leaving.back().get();
    MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer5;
    if (m_version == 5) {
        d.reasonCode = MQTTREASONCODE_DISCONNECT_WITH_WILL_MESSAGE;
        d.onSuccess5 = onGone5;
        d.onFailure5 = onGoneFailed5;
        d.timeout = 0; // what is in flight goes back to the queue
    } else {
        const MQTTAsync_disconnectOptions v3 = MQTTAsync_disconnectOptions_initializer;
        d = v3;
        d.onSuccess = onGone3;
        d.onFailure = onGoneFailed3;
        d.timeout = 1000; // for the will's message
        MQTTAsync_message will = MQTTAsync_message_initializer;
        will.payload = const_cast<char*>(m_will.payload.constData());
        will.payloadlen = int(m_will.payload.size());
        will.qos = kQos;
        will.retained = m_will.retain;
        MQTTAsync_sendMessage(m_handle, m_will.topic.toUtf8().constData(), &will, nullptr);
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
