#include "site/site_session.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace orvik {

namespace {

constexpr qsizetype kLongestClientId = 64;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

SiteStatus::Link linkOf(MqttClient::State state)
{
    switch (state) {
    case MqttClient::State::Off:
        return SiteStatus::Link::Off;
    case MqttClient::State::Connecting:
        return SiteStatus::Link::Connecting;
    case MqttClient::State::Connected:
        return SiteStatus::Link::Connected;
    case MqttClient::State::Reconnecting:
        return SiteStatus::Link::Reconnecting;
    case MqttClient::State::Refused:
        return SiteStatus::Link::Refused;
    }
    return SiteStatus::Link::Off;
}

} // namespace

SiteSession::SiteSession(
    QString program, QString hostName, std::function<void(const SiteEvent&)> told, ClientFactory factory)
    : m_program(std::move(program))
    , m_hostName(std::move(hostName))
    , m_told(std::move(told))
    , m_factory(std::move(factory))
{
    m_tick.setInterval(kCountsMs);
    QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { tick(); });
}

SiteSession::~SiteSession() = default;

QString SiteSession::clientId(const QString& program, const QString& hostName, const QString& line)
{
    const QString id = QStringLiteral("orvik-%1-%2-%3").arg(program, topicLevel(hostName), topicLevel(line));
    if (id.size() <= kLongestClientId) return id;
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    return id.left(kLongestClientId - hash.size() - 1) + QLatin1Char('-') + hash;
}

void SiteSession::apply(const MqttSettings& settings)
{
    m_settings = settings;
    m_willLine.clear();
    m_will = {};
    m_refusedTopics.clear();
    if (!settings.enabled || settings.host.isEmpty() || !settings.prefixesUsable()) {
        m_client.reset();
        m_feed.reset();
        clientChanged();
        return;
    }
    m_feed = std::make_unique<MqttFeed>(settings, m_hostName);
    m_feed->setValuePeriodMs(m_valuePeriodMs);
    if (!m_client) createClient();
    if (!m_client) {
        m_feed.reset();
        clientChanged();
        return;
    }
    for (const QString& topic : m_feed->subscriptions())
        m_client->subscribe(topic);
    if (!m_line.isEmpty()) {
        const std::vector<MqttMessage> up = m_feed->lineUp(m_line);
        startOnLine();
        send(up);
    }
    clientChanged();
}

void SiteSession::createClient()
{
    m_clientError.clear();
    m_client = m_factory(&m_clientError);
    if (!m_client) return;
    MqttClient::Events events;
    events.changed = [this] { clientChanged(); };
    // After every (re)connect the broker learns the line's present state again: it may have published the last will
    // during a blip, or lost its retained messages in a restart.
    events.connected = [this] {
        if (m_feed) send(m_feed->announcements());
    };
    // Home Assistant coming online hears the line's state and the discovery messages again.
    events.received = [this](const MqttMessage& message) {
        if (m_feed) send(m_feed->heard(message));
    };
    events.refused = [this](const QString& topic) { topicRefused(topic); };
    m_client->setEvents(std::move(events));
}

void SiteSession::setValuePeriodMs(qint64 ms)
{
    m_valuePeriodMs = ms;
    if (m_feed) m_feed->setValuePeriodMs(ms);
}

// The last will names the line, so the session starts (or starts again) when a line is connected, or when the
// feed's will changes.
void SiteSession::startOnLine()
{
    if (!m_client) return;
    const MqttMessage will = m_feed->will(m_line);
    if (m_willLine == m_line && m_will == will) return;
    m_willLine = m_line;
    m_will = will;
    m_client->start(m_settings, clientId(m_program, m_hostName, m_line), will);
}

void SiteSession::lineUp(const QString& line)
{
    m_line = line;
    if (!m_feed) return;
    const std::vector<MqttMessage> up = m_feed->lineUp(line);
    startOnLine();
    send(up);
}

void SiteSession::lineDown()
{
    m_line.clear();
    if (m_feed) send(m_feed->lineDown());
}

void SiteSession::distance(quint8 slave, qint32 value, qint64 wallMs)
{
    if (m_feed) send(m_feed->distance(slave, value, wallMs));
}

void SiteSession::slaveStatus(quint8 slave, bool online)
{
    if (m_feed) send(m_feed->slaveStatus(slave, online));
}

// The session held so far would say the line is offline again when the program goes; it starts again with a will
// that clears the line's status instead.
void SiteSession::removeAnnouncements()
{
    if (!m_feed) return;
    send(m_feed->removeAnnouncements());
    if (m_willLine.isEmpty()) return;
    m_will = m_feed->will(m_willLine);
    m_client->start(m_settings, clientId(m_program, m_hostName, m_willLine), m_will);
}

void SiteSession::flush(int ms)
{
    if (m_client) m_client->flush(ms);
}

// A topic the broker refused once is refused again: sending it again only adds to the count (and to a broker that
// drops the link on a refusal, an outage at every connect).
void SiteSession::send(const std::vector<MqttMessage>& messages)
{
    if (!m_client) return;
    for (const MqttMessage& m : messages) {
        if (m_refusedTopics.contains(m.topic))
            ++m_withheld;
        else
            m_client->publish(m);
    }
}

SiteStatus SiteSession::status() const
{
    SiteStatus s;
    s.broker = QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.effectivePort());
    if (!m_client) {
        const bool wanted = m_settings.enabled && !m_settings.host.isEmpty();
        s.link = !m_settings.prefixesUsable() ? SiteStatus::Link::BadPrefix
            : wanted                          ? SiteStatus::Link::Unavailable
                                              : SiteStatus::Link::Off;
        if (s.link == SiteStatus::Link::Unavailable) s.reason = m_clientError;
        return s;
    }
    s.link = m_willLine.isEmpty() ? SiteStatus::Link::WaitingForLine : linkOf(m_client->state());
    if (s.down()) s.reason = m_client->reason();
    s.downSinceMs = s.down() ? m_downSinceMs : 0;
    s.sent = m_client->sent();
    s.dropped = m_client->dropped();
    s.refused = m_client->refused() + m_withheld;
    s.waiting = m_client->waiting();
    s.lastRefusal = m_client->lastRefusal();
    s.refusedTopics = QStringList(m_refusedTopics.begin(), m_refusedTopics.end());
    s.refusedTopics.sort();
    return s;
}

// Said when the link's state changes; attempts of a reconnect that keep failing wait for the reminder.
void SiteSession::clientChanged()
{
    SiteStatus s = status();
    if (s.link == m_link) return;
    SiteEvent event;
    event.before = m_link;
    const bool wasDown = m_link == SiteStatus::Link::Reconnecting || m_link == SiteStatus::Link::Refused;
    if (s.down() && !wasDown) m_downSinceMs = nowMs();
    // Back up, the event still tells when the outage began.
    s.downSinceMs = s.down() || wasDown ? m_downSinceMs : 0;
    m_link = s.link;
    event.status = s;
    tell(std::move(event));
    if (m_client)
        m_tick.start();
    else
        m_tick.stop();
}

// The first refused topic is said at once; more that follow (a discovery message per slave) are summed up with the
// counts a minute later.
void SiteSession::topicRefused(const QString& topic)
{
    if (m_refusedTopics.contains(topic)) return;
    m_refusedTopics.insert(topic);
    if (m_refusedTopics.size() > 1 && nowMs() - m_saidAtMs < kCountsMs) return;
    SiteEvent event;
    event.kind = SiteEvent::Kind::TopicRefused;
    event.status = status();
    event.topic = topic;
    tell(std::move(event));
}

void SiteSession::tick()
{
    SiteEvent event;
    event.status = status();
    const SiteStatus& s = event.status;
    if (s.down() && nowMs() - m_saidAtMs >= kReminderMs)
        event.kind = SiteEvent::Kind::StillDown;
    else if (s.dropped != m_droppedSaid || s.refused != m_refusedSaid)
        event.kind = SiteEvent::Kind::Counts;
    else
        return;
    tell(std::move(event));
}

void SiteSession::tell(SiteEvent event)
{
    event.newlyDropped = event.status.dropped - std::min(event.status.dropped, m_droppedSaid);
    event.newlyRefused = event.status.refused - std::min(event.status.refused, m_refusedSaid);
    m_droppedSaid = event.status.dropped;
    m_refusedSaid = event.status.refused;
    m_saidAtMs = nowMs();
    if (m_told) m_told(event);
}

} // namespace orvik
