// Making the link: the broker's name looked up under its own limit, the handle, the connect options, and what a
// failed attempt leads to.
#include "site/paho/paho_callbacks.h"
#include "site/paho/paho_session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace orvik {

using namespace paho;

namespace {

// The broker keeps the session (messages in flight, their packet numbers) this long after the link drops, so a
// reconnect resends exactly what was not acknowledged.
constexpr int kSessionExpiryS = 600;
const char* const kSystemCaFolder = "/etc/ssl/certs";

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
    void setVersion(int version, bool clean);
    void setWill(const MqttMessage& message);
    void setTls(const MqttSettings& settings, void* context);
};

ConnectRequest::ConnectRequest(const PahoSession& s, void* context)
{
    // A new handle starts a clean session: the broker may still hold one under this client id, with packet numbers
    // this handle knows nothing of (a new message under one of them would pass for a resend and be lost). A
    // reconnect of a handle resumes its session.
    setVersion(s.m_version, !s.m_handleConnected);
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

void ConnectRequest::setVersion(int version, bool clean)
{
    if (version == 5) {
        options.cleanstart = clean;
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
        options.cleansession = clean;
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

} // namespace orvik
