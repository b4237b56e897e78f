#include "collector/modbus_tcp_server.h"

#include "collector/journal.h"

#include <QTcpSocket>

namespace orvik::collector {

namespace {

constexpr int kListenRetryMs = 5000;
constexpr int kSweepMs = 1000;
constexpr int kSaidPerMinute = 10;
constexpr qint64 kMaxUnsent = 64 * 1024; // a client that does not read its answers is not read from either
constexpr qint64 kSocketBuffer = 4096; // what Qt reads ahead of the framer; the rest stays in the kernel

} // namespace

ModbusTcpServer::ModbusTcpServer(LineShare& share, const QHostAddress& address, quint16 port)
    : m_share(share)
    , m_address(address)
    , m_port(port)
{
    m_clock.start();
    m_server.setMaxPendingConnections(kMaxClients);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accepted(); });
    m_sweep.setInterval(kSweepMs);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this] { sweep(); });
    m_sweep.start();
    listen();
}

ModbusTcpServer::~ModbusTcpServer()
{
    for (auto& [id, client] : m_clients) {
        m_share.withdraw(id);
        QObject::disconnect(client.socket, nullptr, nullptr, nullptr);
        delete client.socket;
    }
}

// Tried again while it fails (the address not there yet, the port taken), said once until it works.
void ModbusTcpServer::listen()
{
    const QString where = QStringLiteral("%1:%2").arg(m_address.toString()).arg(m_port);
    if (m_server.listen(m_address, m_port)) {
        qCInfo(lcGuests).noquote() << QStringLiteral("Modbus TCP on %1").arg(where);
        m_listenFailSaid = false;
        return;
    }
    if (!m_listenFailSaid)
        qCCritical(lcGuests).noquote() << QStringLiteral("cannot serve Modbus TCP on %1: %2; trying again every %3 s")
                                              .arg(where, m_server.errorString())
                                              .arg(kListenRetryMs / 1000);
    m_listenFailSaid = true;
    QTimer::singleShot(kListenRetryMs, &m_server, [this] { listen(); });
}

// One connection an event-loop turn: what the clients already in sent meanwhile is read first, so that a flood of
// connections cannot pass for idleness of the clients that are talking.
void ModbusTcpServer::accepted()
{
    QTcpSocket* socket = m_server.nextPendingConnection();
    if (!socket) return;
    if (m_server.hasPendingConnections()) QTimer::singleShot(0, &m_server, [this] { accepted(); });
    const QString name = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    if (std::ssize(m_clients) >= kMaxClients && !makeRoom()) {
        say(QStringLiteral("client %1 turned away: %2 clients, all busy").arg(name).arg(kMaxClients));
        socket->abort();
        socket->deleteLater();
        return;
    }
    const quint64 id = m_nextId++;
    socket->setReadBufferSize(kSocketBuffer);
    Client& client = m_clients[id];
    client.socket = socket;
    client.name = name;
    client.lastMs = m_clock.elapsed();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, id] { readFrom(id); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, id] { readFrom(id); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, id] { drop(id, QStringLiteral("closed")); });
    say(QStringLiteral("client %1 connects").arg(name));
    readFrom(id);
}

// At the limit a client makes room: the one connected longest without ever sending a request (those who talk send
// at once), else the one idle longest with nothing waiting. Said once.
bool ModbusTcpServer::makeRoom()
{
    auto victim = m_clients.end();
    for (auto it = m_clients.begin(); it != m_clients.end() && victim == m_clients.end(); ++it)
        if (it->second.requests == 0) victim = it; // ids count up: the first found is the oldest
    for (auto it = m_clients.begin(); it != m_clients.end() && victim == m_clients.end(); ++it)
        if (it->second.pending == 0) victim = it;
    for (auto it = victim; it != m_clients.end() && victim->second.requests > 0; ++it)
        if (it->second.pending == 0 && it->second.lastMs < victim->second.lastMs) victim = it;
    if (!m_limitSaid)
        qCWarning(lcGuests).noquote() << QStringLiteral(
            "%1 Modbus TCP clients at once: from now on a new one takes the place of one that is idle")
                                             .arg(kMaxClients);
    m_limitSaid = true;
    if (victim == m_clients.end()) return false;
    drop(victim->first, QStringLiteral("made room for a new client"));
    return true;
}

void ModbusTcpServer::readFrom(quint64 id)
{
    auto it = m_clients.find(id);
    if (it == m_clients.end()) return;
    Client& client = it->second;
    while (client.pending < kQueueDepth && client.socket->bytesToWrite() < kMaxUnsent) {
        MbapRequest request;
        const MbapFramer::Status status = client.framer.next(request);
        if (status == MbapFramer::Status::Bad) {
            drop(id, QStringLiteral("sent bytes that are not Modbus TCP"));
            return;
        }
        if (status == MbapFramer::Status::Request) {
            take(id, client, request);
            continue;
        }
        if (client.socket->bytesAvailable() == 0) return;
        client.framer.append(client.socket->read(kMaxMbapBytes));
        client.lastMs = m_clock.elapsed();
    }
}

void ModbusTcpServer::take(quint64 id, Client& client, const MbapRequest& request)
{
    ++client.pending;
    ++client.requests;
    m_share.submit(id, request.unit, request.pdu, [this, id, request](const GuestAnswer& answer) {
        auto it = m_clients.find(id);
        if (it == m_clients.end()) return;
        Client& c = it->second;
        --c.pending;
        c.lastMs = m_clock.elapsed();
        c.cached += answer.outcome == GuestOutcome::Cache;
        c.refused += answer.outcome == GuestOutcome::Refused;
        c.failed += answer.outcome == GuestOutcome::Failed;
        c.socket->write(mbapFrame(request.transaction, request.unit, answer.pdu));
        // An answer from the line comes from the event loop: the client's next requests may be read now.
        if (answer.outcome == GuestOutcome::Line || answer.outcome == GuestOutcome::Failed)
            QTimer::singleShot(0, c.socket, [this, id] { readFrom(id); });
    });
}

void ModbusTcpServer::drop(quint64 id, const QString& why)
{
    auto it = m_clients.find(id);
    if (it == m_clients.end()) return;
    const Client& c = it->second;
    say(QStringLiteral("client %1 leaves (%2): %3 requests, %4 from the cache, %5 refused, %6 without an answer")
            .arg(c.name, why)
            .arg(c.requests)
            .arg(c.cached)
            .arg(c.refused)
            .arg(c.failed));
    m_share.withdraw(id);
    QTcpSocket* socket = c.socket;
    m_clients.erase(it);
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

void ModbusTcpServer::sweep()
{
    const qint64 now = m_clock.elapsed();
    std::vector<quint64> idle;
    for (const auto& [id, client] : m_clients)
        if (client.pending == 0 && now - client.lastMs > kIdleMs) idle.push_back(id);
    if (!idle.empty() && !m_idleSaid)
        qCInfo(lcGuests).noquote()
            << QStringLiteral("Modbus TCP clients silent for %1 s are closed").arg(kIdleMs / 1000);
    m_idleSaid = m_idleSaid || !idle.empty();
    for (const quint64 id : idle)
        drop(id, QStringLiteral("idle"));
    if (now - m_minuteStartMs >= 60'000) {
        if (m_unsaid > 0)
            qCInfo(lcGuests).noquote()
                << QStringLiteral("%1 more Modbus TCP clients came or went in the last minute").arg(m_unsaid);
        m_minuteStartMs = now;
        m_saidThisMinute = 0;
        m_unsaid = 0;
    }
}

// Connects and leaves: a few a minute in the journal, the rest counted.
void ModbusTcpServer::say(const QString& text)
{
    if (m_saidThisMinute >= kSaidPerMinute) {
        ++m_unsaid;
        return;
    }
    ++m_saidThisMinute;
    qCInfo(lcGuests).noquote() << text;
}

} // namespace orvik::collector
