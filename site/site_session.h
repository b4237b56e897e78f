// One program's publishing, written once for the window and the collector: settings -> the line's feed -> the MQTT
// client (its part loaded on first use) -> what becomes of the link, told as events that each program puts in its
// own words (the window's dialog in Chinese, the collector's journal in English).
#pragma once

#include "site/mqtt_client.h"
#include "site/mqtt_feed.h"

#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace orvik {

// Where publishing stands, with the counts behind it.
struct SiteStatus {
    enum class Link { Off, BadPrefix, Unavailable, WaitingForLine, Connecting, Connected, Reconnecting, Refused };
    Link link = Link::Off;
    QString broker; // host:port
    // Why the link is down or refused, or why the client's part could not be loaded.
    QString reason;
    // Wall clock of this outage's first failure; 0 while the link is up or was never tried (in the event that says the
    // link is back, when the outage began).
    qint64 downSinceMs = 0;
    quint64 sent = 0;
    quint64 dropped = 0; // pushed out of the full queue
    quint64 refused = 0; // refused by the broker, or held back because the broker had refused their topic
    std::size_t waiting = 0;
    QString lastRefusal; // "topic: reason"
    QStringList refusedTopics; // refused by the broker, held back until the settings change
    bool down() const { return link == Link::Reconnecting || link == Link::Refused; }
};

struct SiteEvent {
    enum class Kind {
        LinkChanged, // the link's state changed: said at once, with the reason
        StillDown, // a reminder while the link stays down or refused
        Counts, // messages dropped or refused since the last event that counted them
        TopicRefused, // the broker refused `topic`: not sent again until the settings change
    };
    Kind kind = Kind::LinkChanged;
    SiteStatus status;
    SiteStatus::Link before = SiteStatus::Link::Off; // LinkChanged: the state left
    quint64 newlyDropped = 0;
    quint64 newlyRefused = 0;
    QString topic;
};

class SiteSession {
public:
    using ClientFactory = std::function<std::unique_ptr<MqttClient>(QString* error)>;
    static constexpr int kReminderMs = 5 * 60'000;
    static constexpr int kCountsMs = 60'000; // dropped and refused messages are summed up at most this often

    // `program` names the client to the broker ("monitor", "collector").
    SiteSession(
        QString program, QString hostName, std::function<void(const SiteEvent&)> told,
        ClientFactory factory = [](QString* error) { return createMqttClient(error); });
    ~SiteSession();
    SiteSession(const SiteSession&) = delete;
    SiteSession& operator=(const SiteSession&) = delete;

    // New settings start a new session (queued messages carry over, refused topics are tried again); settings that
    // are off let the client go, and the broker tells the line's subscribers that it is offline.
    void apply(const MqttSettings& settings);
    const MqttSettings& settings() const { return m_settings; }
    void setValuePeriodMs(qint64 ms);

    void lineUp(const QString& line);
    void lineDown();
    void distance(quint8 slave, qint32 value, qint64 wallMs);
    void slaveStatus(quint8 slave, bool online);
    // Clears this program's retained status and discovery messages from the broker.
    void removeAnnouncements();
    // Gives the broker up to `ms` to take what is waiting, as the program closes.
    void flush(int ms);

    SiteStatus status() const;

    // orvik-<program>-<host>-<line>: the same each run, so a restarted collector resumes its broker session. Held to
    // 64 characters (a limit many brokers keep); a longer one keeps a hash of the whole, so two never meet.
    static QString clientId(const QString& program, const QString& hostName, const QString& line);

private:
    void createClient();
    void startOnLine();
    void send(const std::vector<MqttMessage>& messages);
    void clientChanged();
    void topicRefused(const QString& topic);
    void tick();
    void tell(SiteEvent event);

    QString m_program;
    QString m_hostName;
    std::function<void(const SiteEvent&)> m_told;
    ClientFactory m_factory;
    MqttSettings m_settings;
    qint64 m_valuePeriodMs = MqttFeed::kDefaultValuePeriodMs;
    std::unique_ptr<MqttFeed> m_feed;
    std::unique_ptr<MqttClient> m_client;
    QString m_clientError;
    QString m_line; // the connected line; empty while none is
    QString m_willLine; // the line whose status the broker holds as the last will
    MqttMessage m_will;
    QSet<QString> m_refusedTopics;
    quint64 m_withheld = 0; // messages not sent, their topic refused before
    SiteStatus::Link m_link = SiteStatus::Link::Off; // as last told
    qint64 m_downSinceMs = 0;
    qint64 m_saidAtMs = 0; // the last line about the link
    quint64 m_droppedSaid = 0;
    quint64 m_refusedSaid = 0;
    QTimer m_tick;
};

} // namespace orvik
