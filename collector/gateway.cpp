#include "collector/gateway.h"

#include "collector/journal.h"

namespace orvik::collector {

namespace {

// The terminal's requests are counted apart from every TCP client's (whose ids count up from 1).
constexpr quint64 kSharePortClient = ~quint64 { 0 };

LineShare::Rules rulesOf(const Config& config)
{
    return { config.modbusTcpCache, config.modbusTcpWrites, config.periodMs, config.retries, config.replyTimeoutMs };
}

} // namespace

Gateway::Gateway(const Config& config)
    : m_share(rulesOf(config))
{
    if (config.modbusTcpPort != 0)
        m_server
            = std::make_unique<ModbusTcpServer>(m_share, QHostAddress(config.modbusTcpAddress), config.modbusTcpPort);
    if (config.sharePort.isEmpty()) return;
    m_port = std::make_unique<SharePort>(m_share, config.sharePort, kSharePortClient);
    if (const QString error = m_port->open(); !error.isEmpty()) {
        qCCritical(lcGuests).noquote()
            << QStringLiteral("cannot share the line on %1: %2").arg(config.sharePort, error);
        m_port.reset();
        return;
    }
    qCInfo(lcGuests).noquote() << QStringLiteral("the line is shared on %1").arg(config.sharePort);
}

void Gateway::setRules(const Config& config)
{
    m_share.setRules(rulesOf(config));
}

// The doors close before the share they lead to.
Gateway::~Gateway()
{
    m_server.reset();
    m_port.reset();
}

} // namespace orvik::collector
