#include "collector/line_share.h"

#include "modbus/gateway_frames.h"

#include <algorithm>
#include <utility>

namespace orvik::collector {

LineShare::LineShare(Rules rules)
    : m_rules(rules)
{
    m_clock.start();
}

void LineShare::attach(RequestExchange& line, std::function<qint64()> spareMs)
{
    m_line = &line;
    m_spareMs = std::move(spareMs);
    pump();
}

void LineShare::detach()
{
    m_line = nullptr;
    m_resume = {};
    if (!m_current) return;
    Job job = std::move(*m_current);
    m_current.reset();
    count(job.unit, GuestOutcome::Failed);
    job.reply({ GuestOutcome::Failed, exceptionPdu(static_cast<quint8>(job.pdu[0]), kExceptionPathUnavailable), {} });
}

// Whether the front request may have the line now (true: it gets it). Its longest time on the line is its request,
// the gap, its longest answer and the reply timeout; a damaged answer's second try may take more, rarely, and the
// cycle's own overrun rule copes with that. A request that has waited a whole period in which no guest had the line
// goes regardless.
bool LineShare::mayGo(qint64 spareMs)
{
    if (m_queue.empty()) return false;
    const Job& job = m_queue.front();
    const qint64 now = m_clock.elapsed();
    if (now - std::max(job.queuedMs, m_lastGuestMs) >= m_rules.freshMs) return true;
    const LineTiming& timing = m_line->timing();
    const qint64 wireNs = timing.wireNs(static_cast<int>(job.pdu.size()) + 3)
        + timing.wireNs(rtuLongestAnswer(rtuFrame(job.unit, job.pdu))) + 2 * timing.silenceNs();
    const qint64 attemptMs = m_rules.replyTimeoutMs + wireNs / 1'000'000 + 1;
    return attemptMs <= spareMs;
}

std::optional<GuestAnswer> LineShare::answerAtOnce(quint8 unit, const QByteArray& pdu) const
{
    if (const std::optional<quint8> code = guestRefusal(pdu, m_rules.writes))
        return GuestAnswer { GuestOutcome::Refused, exceptionPdu(pdu.isEmpty() ? 0 : pdu[0], *code), {} };
    const std::optional<DistanceRead> read = distanceRead(pdu);
    const Fresh& fresh = m_fresh[unit];
    if (m_rules.cache && read && fresh.age.isValid() && fresh.age.elapsed() < m_rules.freshMs)
        return GuestAnswer { GuestOutcome::Cache, distanceAnswer(*read, fresh.registers), {} };
    return std::nullopt;
}

void LineShare::submit(quint64 client, quint8 unit, const QByteArray& pdu, Reply reply)
{
    if (std::optional<GuestAnswer> answer = answerAtOnce(unit, pdu)) {
        count(unit, answer->outcome);
        reply(*answer);
        return;
    }
    m_queue.push_back(Job { client, unit, pdu, 0, m_clock.elapsed(), std::move(reply) });
    pump();
}

void LineShare::withdraw(quint64 client)
{
    std::erase_if(m_queue, [client](const Job& job) { return job.client == client; });
}

bool LineShare::lend(qint64 spareMs, std::function<void()> resume)
{
    if (!m_current && !mayGo(spareMs)) return false;
    m_resume = std::move(resume);
    if (!m_current) {
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        sendCurrent();
    }
    return true;
}

void LineShare::reading(quint8 slave, quint32 registers)
{
    m_fresh[slave].registers = registers;
    m_fresh[slave].age.start();
}

// Starts the first queued request when the line is free: between cycles, or when the cycle lends it.
void LineShare::pump()
{
    if (m_current || !m_line || m_line->busy() || !mayGo(m_spareMs())) return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    sendCurrent();
}

void LineShare::sendCurrent()
{
    ++m_current->attempts;
    m_lastGuestMs = m_clock.elapsed();
    m_line->exchangeFrame(
        rtuFrame(m_current->unit, m_current->pdu), [this](const ExchangeResult& result) { finished(result); });
}

void LineShare::finished(const ExchangeResult& result)
{
    if (result.end == ExchangeEnd::Damaged && m_current->attempts <= m_rules.retries) {
        sendCurrent();
        return;
    }
    Job job = std::move(*m_current);
    m_current.reset();
    GuestAnswer answer;
    const auto function = static_cast<quint8>(job.pdu[0]);
    if (result.end == ExchangeEnd::Answered) {
        answer = { GuestOutcome::Line, result.frame.mid(1, result.frame.size() - 3), result.frame };
    } else {
        const quint8 code = result.end == ExchangeEnd::PortLost ? kExceptionPathUnavailable : kExceptionTargetFailed;
        answer = { GuestOutcome::Failed, exceptionPdu(function, code), {} };
    }
    count(job.unit, answer.outcome);
    job.reply(answer);
    // The cycle waited for this one: it goes on now, and the next guest waits for the cycle's next poll.
    if (std::function<void()> resume = std::exchange(m_resume, {})) {
        resume();
        return;
    }
    pump();
}

void LineShare::count(quint8 unit, GuestOutcome outcome)
{
    Counts& c = m_counts[unit];
    switch (outcome) {
    case GuestOutcome::Line:
        ++c.line;
        break;
    case GuestOutcome::Cache:
        ++c.cache;
        break;
    case GuestOutcome::Refused:
        ++c.refused;
        break;
    case GuestOutcome::Failed:
        ++c.failed;
        break;
    }
}

QStringList LineShare::statistics() const
{
    QStringList lines;
    for (int unit = 0; unit < 256; ++unit) {
        const Counts& c = m_counts[static_cast<size_t>(unit)];
        const qint64 all = c.line + c.cache + c.refused + c.failed;
        if (all == 0) continue;
        lines << QStringLiteral("guests asked unit %1 %2 times: %3 answered on the line, %4 from the cache, %5 "
                                "refused, %6 without an intact answer")
                     .arg(unit)
                     .arg(all)
                     .arg(c.line)
                     .arg(c.cache)
                     .arg(c.refused)
                     .arg(c.failed);
    }
    return lines;
}

} // namespace orvik::collector
