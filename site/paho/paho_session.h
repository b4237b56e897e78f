// The thread that makes every call into the Paho library for one client (see paho_client.h).
#pragma once

#include "site/paho/paho_client.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <deque>

namespace orvik {

namespace paho {
struct Leaving;
}
struct ConnectRequest;

// A broker's name looked up: its first address, or why there is none.
struct LookupResult {
    QString address;
    QString error;
};

class PahoSession : public QObject {
    Q_OBJECT

public:
    struct CallbackContext {
        PahoSession* session;
        quint64 handleNumber;
    };
    // A name lookup runs on a thread of its own, which may outlive the session: it answers through this.
    struct Lookup {
        std::mutex mutex;
        PahoSession* session = nullptr;
    };
    static constexpr int kLookupLimitMs = 20'000;
    static constexpr int kPauseMs = 1000;

    explicit PahoSession(std::shared_ptr<PahoShared> shared);
    ~PahoSession() override;

    void start(const MqttSettings& settings, const QString& clientId, const MqttMessage& will);
    void stop();
    void subscribe(const QString& topicFilter);
    // Hands waiting messages to the library while connected, at most kWindow unfinished at a time.
    void drain();
    // Lets the handle go and ends the thread.
    void close();

    // What the library's threads report, handed here by queued calls; each names the handle it came from.
    quint64 handleNumber() const { return m_handleNumber; }
    void connectFailed(int code, int reasonCode, const QString& message);
    void connectedNow();
    void lost(const QString& cause);
    void finished(int token, bool ok, int code, int reasonCode, const QString& message);
    void tlsError(const QString& text) { m_tlsError = text; }
    void received(const MqttMessage& message);
    void resolved(const LookupResult& result);

private:
    friend struct ConnectRequest;
    void attempt();
    bool createHandle();
    QByteArray serverUri(QString host) const;
    void connectHandle(const QString& host, int extraTimeoutS);
    void connectAgainLater(const QString& reason);
    enum class Leave { WithWill, Quietly };
    void dropHandle(Leave how = Leave::WithWill);
    void leave(Leave how);
    bool send(MqttMessage message);
    void refuse(const QString& topic, const QString& reason);
    void setState(MqttClient::State state, const QString& reason = {});
    void report();

    std::shared_ptr<PahoShared> m_shared;
    void* m_handle = nullptr; // MQTTAsync
    quint64 m_handleNumber = 0;
    bool m_handleConnected = false; // this handle has been connected: it holds a session worth keeping
    // What the library's callbacks are given: never freed while the session lives, as a callback may still be
    // running on the library's thread while its handle is destroyed.
    std::deque<std::unique_ptr<CallbackContext>> m_contexts;
    MqttSettings m_settings;
    QString m_clientId;
    MqttMessage m_will;
    int m_version = 5; // MQTT 5 until a broker refuses it, then 3.1.1
    PahoReport m_report;
    bool m_connected = false;
    QString m_tlsError; // the last one OpenSSL reported for this handle
    // In the library, in the order sent, by token: what goes back to the queue if the handle goes.
    std::deque<std::pair<int, MqttMessage>> m_held;
    QStringList m_filters;
    std::deque<std::unique_ptr<paho::Leaving>> m_leaving; // kept, as a late answer may still arrive
    std::shared_ptr<Lookup> m_lookup;
    bool m_lookupRunning = false;
    bool m_awaitingAddress = false;
    QElapsedTimer m_lookupClock;
    ReconnectBackoff m_backoff;
    ReconnectBackoff m_refusedBackoff { ReconnectBackoff::kRefusedFirstMs, ReconnectBackoff::kRefusedLongestMs };
    QTimer m_retry { this }; // children, so they move to the session's thread with it
    QTimer m_lookupLimit { this };
    QTimer m_pause { this }; // the broker asked for a moment (busy, or over its quota)
};

} // namespace orvik
