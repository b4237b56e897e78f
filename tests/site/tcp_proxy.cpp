/*
 * Relays bytes between each accepted loopback client and a fresh connection of its own to the
 * broker port, one Pair per client. The constructor listens on a free port and keeps it, so
 * setAway(false) can listen on that same port again. relay reads all a socket holds and writes it
 * to its partner, unless frozen or the partner is not connected yet. cut aborts every pair and
 * lifts a freeze.
 */
#include "tcp_proxy.h"

TcpProxy::TcpProxy(quint16 brokerPort)
    : m_brokerPort(brokerPort)
{
    m_server.listen(QHostAddress::LocalHost);
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* broker = new QTcpSocket(this);
            broker->connectToHost(QHostAddress::LocalHost, m_brokerPort);
            m_pairs.push_back({ client, broker });
            connect(client, &QTcpSocket::readyRead, this, [=, this] { relay(client, broker); });
            connect(broker, &QTcpSocket::readyRead, this, [=, this] { relay(broker, client); });
            // Client bytes that came before the broker connected were left unread, so they are
            // passed on as soon as it connects.
            connect(broker, &QTcpSocket::connected, this, [=, this] { relay(client, broker); });
            connect(client, &QTcpSocket::disconnected, broker, &QTcpSocket::disconnectFromHost);
            connect(broker, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        }
    });
}

void TcpProxy::relay(QTcpSocket* from, QTcpSocket* to)
{
    if (m_frozen || to->state() != QAbstractSocket::ConnectedState) return;
    const QByteArray bytes = from->readAll();
    // A CONNECT: 0x10, the remaining length, "\0\4MQTT", then the protocol level.
    const qsizetype name = bytes.indexOf(QByteArray("\0\4MQTT", 6));
    if (!bytes.isEmpty() && bytes[0] == 0x10 && name > 0 && name < 6 && bytes.size() > name + 6) {
        m_versions << int(bytes[name + 6]);
        if (m_hangUpOn5 && bytes[name + 6] == 5) {
            from->abort();
            return;
        }
    }
    to->write(bytes);
}

void TcpProxy::setAway(bool away)
{
    if (away) {
        m_server.close();
        cut();
    } else {
        m_server.listen(QHostAddress::LocalHost, m_port);
    }
}

void TcpProxy::cut()
{
    for (const Pair& p : m_pairs) {
        p.client->abort();
        p.broker->abort();
        p.client->deleteLater();
        p.broker->deleteLater();
    }
    m_pairs.clear();
    m_frozen = false;
}
