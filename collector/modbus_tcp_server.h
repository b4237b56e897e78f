// The collector's Modbus TCP server: clients' requests go to the line share and their answers back under their own
// transaction ids. A client costs the others nothing: its bytes are read only while it has room in its queue and
// reads its answers, a stream that is not Modbus TCP closes it, an idle one is closed, and at the connection limit one
// that never asked anything, or the longest idle, makes room for a newcomer.
#pragma once

#include "collector/line_share.h"
#include "modbus/gateway_frames.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <map>

class QTcpSocket;

namespace orvik::collector {

class ModbusTcpServer {
public:
    ModbusTcpServer(LineShare& share, const QHostAddress& address, quint16 port);
    ~ModbusTcpServer();
    ModbusTcpServer(const ModbusTcpServer&) = delete;
    ModbusTcpServer& operator=(const ModbusTcpServer&) = delete;

    static constexpr int kMaxClients = 256;
    static constexpr int kQueueDepth = 4; // a client's requests waiting for the line, at most
    static constexpr qint64 kIdleMs = 60'000;

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        MbapFramer framer;
        QString name; // address:port
        int pending = 0;
        qint64 lastMs = 0;
        qint64 requests = 0;
        qint64 cached = 0;
        qint64 refused = 0;
        qint64 failed = 0;
    };

    void listen();
    void accepted();
    bool makeRoom();
    void readFrom(quint64 id);
    void take(quint64 id, Client& client, const MbapRequest& request);
    void drop(quint64 id, const QString& why);
    void sweep();
    void say(const QString& text);

    LineShare& m_share;
    QHostAddress m_address;
    quint16 m_port;
    QTcpServer m_server;
    QTimer m_sweep;
    QElapsedTimer m_clock;
    std::map<quint64, Client> m_clients;
    quint64 m_nextId = 1;
    bool m_listenFailSaid = false;
    bool m_limitSaid = false;
    bool m_idleSaid = false;
    int m_saidThisMinute = 0; // connect and leave lines, at most a few a minute
    int m_unsaid = 0;
    qint64 m_minuteStartMs = 0;
};

} // namespace orvik::collector
