// The collector's side of publishing: the site session both programs share, and what it tells put into the journal
// in English, under the logging category orvik.collector.site (collector/journal.h).
#pragma once

#include "site/site_session.h"

namespace orvik::collector {

class SiteFeed {
public:
    SiteFeed(const MqttSettings& settings, const QString& line, qint64 periodMs);

    void lineUp() { m_session.lineUp(m_line); }
    void lineDown() { m_session.lineDown(); }
    void distance(quint8 slave, qint32 value, qint64 wallMs) { m_session.distance(slave, value, wallMs); }
    void slaveStatus(quint8 slave, bool online) { m_session.slaveStatus(slave, online); }
    // Gives the broker up to `ms` to take what is waiting.
    void flush(int ms) { m_session.flush(ms); }

    // The journal's line for what the session told; empty for what the journal does not say.
    static QString journalLine(const SiteEvent& event);

private:
    QString m_line;
    SiteSession m_session;
};

} // namespace orvik::collector
