// The line shared with other masters: the line share, and the doors to it the configuration opens (Modbus TCP, a
// pseudo-terminal). The collector gives it the cycle's line and its intact distances, and asks it before each poll.
#pragma once

#include "collector/config.h"
#include "collector/line_share.h"
#include "collector/modbus_tcp_server.h"
#include "collector/share_port.h"

#include <memory>

namespace orvik::collector {

class Gateway {
public:
    static bool wanted(const Config& config) { return config.modbusTcpPort != 0 || !config.sharePort.isEmpty(); }

    // The same Modbus TCP address and shared terminal: a reload keeps the doors, and their clients.
    static bool sameDoors(const Config& a, const Config& b)
    {
        return wanted(b) && a.modbusTcpAddress == b.modbusTcpAddress && a.modbusTcpPort == b.modbusTcpPort
            && a.sharePort == b.sharePort;
    }

    explicit Gateway(const Config& config);
    ~Gateway();

    void setRules(const Config& config);
    // The line is going: a request on it is answered 0x0A, the queue waits for the next attach.
    void detach() { m_share.detach(); }
    void attach(RequestExchange& line, std::function<qint64()> spareMs) { m_share.attach(line, std::move(spareMs)); }
    bool lend(qint64 spareMs, std::function<void()> resume) { return m_share.lend(spareMs, std::move(resume)); }
    void reading(quint8 slave, quint32 registers) { m_share.reading(slave, registers); }
    void cycleEnded() { m_share.cycleEnded(); }
    QStringList statistics() const { return m_share.statistics(); }

private:
    LineShare m_share;
    std::unique_ptr<ModbusTcpServer> m_server;
    std::unique_ptr<SharePort> m_port;
};

} // namespace orvik::collector
