#include "collector/site_feed.h"

#include "collector/journal.h"

#include <QDateTime>
#include <QSysInfo>

namespace orvik::collector {

namespace {

using Link = SiteStatus::Link;

QString duration(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s < 120) return QStringLiteral("%1 s").arg(s);
    if (s < 7200) return QStringLiteral("%1 min").arg(s / 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
}

QString since(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString counts(const SiteStatus& s)
{
    return QStringLiteral("%1 waiting, %2 dropped, %3 refused").arg(s.waiting).arg(s.dropped).arg(s.refused);
}

QString linkChanged(const SiteEvent& e)
{
    const SiteStatus& s = e.status;
    switch (s.link) {
    case Link::Connected:
        if (e.before == Link::Reconnecting || e.before == Link::Refused)
            return QStringLiteral("MQTT: connected to %1 again, after %2 away; %3")
                .arg(s.broker, duration(QDateTime::currentMSecsSinceEpoch() - e.status.downSinceMs), counts(s));
        return QStringLiteral("MQTT: connected to %1").arg(s.broker);
    case Link::Reconnecting:
        return QStringLiteral("MQTT: %1 %2: %3; trying again every few seconds; %4")
            .arg(s.broker, e.before == Link::Connected ? QStringLiteral("lost") : QStringLiteral("not reached"),
                s.reason, counts(s));
    case Link::Refused:
        return QStringLiteral("MQTT: %1 refused the connection: %2; asking again, ever less often (at most every "
                              "5 min)")
            .arg(s.broker, s.reason);
    case Link::Unavailable:
        return QStringLiteral("MQTT publishing is not available: %1").arg(s.reason);
    case Link::Off:
    case Link::BadPrefix:
    case Link::WaitingForLine:
    case Link::Connecting:
        break;
    }
    return {};
}

QString countsLine(const SiteEvent& e)
{
    QStringList parts;
    if (e.newlyDropped)
        parts << QStringLiteral("%1 messages dropped, the oldest, as the queue was full").arg(e.newlyDropped);
    if (e.newlyRefused)
        parts << QStringLiteral("%1 refused (last: %2; %3 topics not sent again until the settings change)")
                     .arg(e.newlyRefused)
                     .arg(e.status.lastRefusal)
                     .arg(e.status.refusedTopics.size());
    if (parts.isEmpty()) return {};
    return QStringLiteral("MQTT: in the last minute %1; %2").arg(parts.join(QStringLiteral(", ")), counts(e.status));
}

void say(const SiteEvent& event)
{
    const QString line = SiteFeed::journalLine(event);
    if (line.isEmpty()) return;
    if (event.kind == SiteEvent::Kind::LinkChanged && event.status.link == Link::Connected)
        qCInfo(lcSite).noquote() << line;
    else if (event.status.link == Link::Refused || event.status.link == Link::Unavailable)
        qCCritical(lcSite).noquote() << line;
    else
        qCWarning(lcSite).noquote() << line;
}

} // namespace

SiteFeed::SiteFeed(const MqttSettings& settings, const QString& line, qint64 periodMs)
    : m_line(line)
    , m_session(QStringLiteral("collector"), QSysInfo::machineHostName(), say)
{
    m_session.setValuePeriodMs(periodMs);
    m_session.apply(settings);
}

QString SiteFeed::journalLine(const SiteEvent& e)
{
    const SiteStatus& s = e.status;
    switch (e.kind) {
    case SiteEvent::Kind::LinkChanged:
        return linkChanged(e);
    case SiteEvent::Kind::StillDown:
        return QStringLiteral("MQTT: %1 still not reached, since %2 (%3); %4")
            .arg(s.broker, since(s.downSinceMs), s.reason, counts(s));
    case SiteEvent::Kind::Counts:
        return countsLine(e);
    case SiteEvent::Kind::TopicRefused:
        return QStringLiteral("MQTT: the broker refused %1 (%2); not sent again until the settings change")
            .arg(e.topic, s.lastRefusal.section(QStringLiteral(": "), -1));
    }
    return {};
}

} // namespace orvik::collector
