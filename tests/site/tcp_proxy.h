// A TCP proxy the MQTT tests own, between the client and the broker: it can freeze the link (nothing passes either
// way, the sockets stay open) and cut it (every connection reset at once), as a network does; take the broker away
// (connections refused) and back on the same port; and hang up on an MQTT 5 CONNECT, as a 3.1.1-only broker may.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

class TcpProxy : public QObject {
    Q_OBJECT

public:
    explicit TcpProxy(quint16 brokerPort);
    quint16 port() const { return m_port; }
    void freeze() { m_frozen = true; }
    // Resets every connection; new ones are taken and pass again.
    void cut();
    // Away: every connection reset and new ones refused; back: taken again on the same port.
    void setAway(bool away);
    void hangUpOnVersion5() { m_hangUpOn5 = true; }
    // The protocol level of each CONNECT seen (5, or 4 for 3.1.1).
    const QList<int>& versions() const { return m_versions; }

private:
    struct Pair {
        QTcpSocket* client;
        QTcpSocket* broker;
    };
    void relay(QTcpSocket* from, QTcpSocket* to);

    quint16 m_brokerPort;
    quint16 m_port = 0;
    bool m_hangUpOn5 = false;
    QList<int> m_versions;
    QTcpServer m_server;
    bool m_frozen = false;
    std::vector<Pair> m_pairs;
};
