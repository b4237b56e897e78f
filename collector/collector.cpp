/*
 * Runs one serial line as a service, building the port, the polling cycle and its outputs
 * (gateway, MQTT feed, daily CSV) from the configuration. It then opens the port and passes each
 * reading to those outputs and to the journal. A port that fails to open or is lost is tried again
 * on a timer. SIGHUP reads the configuration again; any other signal logs each slave's statistics
 * and stops. In once mode it prints a single cycle as a table and exits, with 1 if any reading
 * lacked a distance. No signals, watchdog, feed or CSV are used in that mode.
 */
#include "collector/collector.h"

#include "collector/journal.h"
#include "records/distance_text.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

namespace orvik::collector {

namespace {

constexpr int kRetryMs = 2000; // a pulled adapter is looked for this often
constexpr int kBrokerGraceMs = 2000; // what the broker gets at the end to take what is waiting
constexpr int kStatusMs = 10000; // the status's refresh without a watchdog

// Distance falls through with NoAnswer to "no answer"; tableLine asks for a reason only when the
// poll has no distance.
QString reason(PollOutcome outcome)
{
    switch (outcome) {
    case PollOutcome::Damaged:
        return QStringLiteral("CRC");
    case PollOutcome::BadAnswer:
        return QStringLiteral("bad answer");
    case PollOutcome::EchoOnly:
        return QStringLiteral("echo only");
    case PollOutcome::Distance:
    case PollOutcome::NoAnswer:
        break;
    }
    return QStringLiteral("no answer");
}

QString tenthsText(qint32 tenths)
{
    // Tenths of a millisecond: 97 gives "9.7 ms".
    return QStringLiteral("%1.%2 ms").arg(tenths / 10).arg(tenths % 10);
}

// "polls 12, answers 10, damaged 0, bad answers 1, no answer 1, response 9.8 ms (median 9.7 ms)".
QString statisticsText(const SlaveStatistics::Counts& c)
{
    const QString text = QStringLiteral("polls %1, answers %2, damaged %3, bad answers %4, no answer %5, response ")
                             .arg(c.polls)
                             .arg(c.answers)
                             .arg(c.damaged)
                             .arg(c.badAnswers)
                             .arg(c.silent);
    // A negative last time means no answer was ever timed, so no median is shown either.
    if (c.lastTenthsMs < 0) return text + QStringLiteral("none");
    return text + tenthsText(c.lastTenthsMs) + QStringLiteral(" (median %1)").arg(tenthsText(c.medianTenthsMs));
}

} // namespace

// The journal writes its own lines through this callback, as warnings or info under lcLine.
Collector::Collector(Config config, QStringList arguments)
    : m_config(std::move(config))
    , m_arguments(std::move(arguments))
    , m_journal([](bool warning, const QString& text) {
        if (warning)
            qCWarning(lcLine).noquote() << text;
        else
            qCInfo(lcLine).noquote() << text;
    })
{
    m_retry.setInterval(kRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this] { retry(); });
    QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdog, [this] { feedWatchdog(); });
    m_clock.start();
}

Collector::~Collector()
{
    tearDown();
}

QString Collector::tableLine(const Reading& r)
{
    // The slave number is right-aligned in three columns, then the distance and the answer time in
    // ms with one decimal: answerUs 12340 shows as "12.3 ms".
    const QString head = QStringLiteral("%1  ").arg(r.slave, 3);
    if (!r.poll.distance) return head + reason(r.poll.outcome);
    return head
        + QStringLiteral("%1 m  %2 ms")
              .arg(distanceText(*r.poll.distance))
              .arg(static_cast<double>(r.result.answerUs) / 1000.0, 0, 'f', 1);
}

QString Collector::settingsText() const
{
    // Only baud and parity come from the configuration; data bits and stop bits are always 8 and
    // 1, so 9600 with even parity gives "9600,E,8,1".
    const char parity = m_config.line.parity == LineParity::Even ? 'E'
        : m_config.line.parity == LineParity::Odd                ? 'O'
                                                                 : 'N';
    return QStringLiteral("%1,%2,8,1").arg(m_config.line.baud).arg(QLatin1Char(parity));
}

bool Collector::start()
{
    if (!m_config.once) {
        m_signals = std::make_unique<SignalPipe>([this](int signal) { signalled(signal); });
        const qint64 interval = watchdogIntervalMs();
        // The watchdog timer fires at the watchdog interval when one is set, else every kStatusMs
        // just to refresh the status.
        m_watchdog.start(static_cast<int>(interval > 0 ? interval : kStatusMs));
    }
    build();
    // Outside once mode a port that did not open still counts as started, since openLine has begun
    // retrying.
    return openLine() || !m_config.once;
}

// The port, the cycle and the outputs for the present configuration; the port stays closed.
void Collector::build()
{
    m_port = std::make_unique<QtSerialControl>();
    m_port->setPortPath(m_config.port);
    m_port->setSettings(settingsText());
    Cycle::Events events;
    events.reading = [this](const Reading& r) { reading(r); };
    events.ended = [this](qint64 ms) { cycleEnded(ms); };
    events.portLost = [this](const QString& why) { lineLost(why); };
    events.overran = [this](qint64 ms) {
        qCWarning(lcLine).noquote() << QStringLiteral(
            "a cycle takes %1 ms, longer than the period of %2 ms: cycles now run back to back")
                                           .arg(ms)
                                           .arg(m_config.periodMs);
    };
    events.quarantine = [this](quint8 slave, bool quarantined, qint64 sinceWallMs) {
        m_journal.quarantine(slave, quarantined, sinceWallMs, m_config.quarantineCapMs);
        tellStatus();
    };
    // On a reload a gateway that was kept gets the new rules instead of being made again; the
    // cycle lends it its spare time through lend.
    if (!m_config.once && Gateway::wanted(m_config)) {
        if (m_gateway)
            m_gateway->setRules(m_config);
        else
            m_gateway = std::make_unique<Gateway>(m_config);
        events.lend = [this](qint64 spareMs, std::function<void()> resume) {
            return m_gateway->lend(spareMs, std::move(resume));
        };
    }
    m_cycle = std::make_unique<Cycle>(*m_port, m_config, std::move(events));
    // Attached only once the cycle exists, because it needs the cycle's line and spare time.
    if (m_gateway) m_gateway->attach(m_cycle->line(), [this] { return m_cycle->spareMs(); });
    // Once mode writes only to stdout, so it gets no feed or CSV.
    if (m_config.once) return;
    if (m_config.mqtt) m_feed = std::make_unique<SiteFeed>(*m_config.mqtt, m_config.lineName);
    if (!m_config.csvDir.isEmpty()) m_csv = std::make_unique<DailyCsv>(m_config.csvDir, m_config.lineName);
}

// keepGateway: the doors to the line stay open (a reload that leaves them as they are); their guests wait for the
// new line.
void Collector::tearDown(bool keepGateway)
{
    // The cycle stops first so that no reading arrives after the outputs are told the line is down
    // and flushed. The broker gets kBrokerGraceMs to take what waits. The gateway is detached or
    // dropped before the cycle it was attached to is destroyed.
    m_retry.stop();
    if (m_cycle) m_cycle->stop();
    if (m_feed) m_feed->lineDown();
    if (m_csv) m_csv->flush();
    if (m_feed) m_feed->flush(kBrokerGraceMs);
    if (keepGateway && m_gateway)
        m_gateway->detach();
    else
        m_gateway.reset();
    m_cycle.reset();
    m_port.reset();
    m_feed.reset();
    m_csv.reset();
    m_journal.reset();
    // -1 tells statusText that no cycle has ended yet.
    m_cycleMs = -1;
}

// Opens the port by its path, the links resolved anew: a returning adapter is found under whatever name it got.
bool Collector::openLine()
{
    try {
        m_port->setPortOpen(true);
    } catch (const SerialError& failure) {
        if (m_config.once) {
            qCCritical(lcLine).noquote() << QString::fromUtf8(
                failure.what()); // the port and why; nothing is tried again
            return false;
        }
        // m_lostSaid keeps repeated failures from logging on every retry, while the status still
        // carries the latest reason.
        if (!m_lostSaid)
            qCCritical(lcLine).noquote()
                << QStringLiteral("%1; trying again every %2 s").arg(failure.what()).arg(kRetryMs / 1000);
        m_lostSaid = true;
        m_waitingWhy = QString::fromUtf8(failure.what());
        tellStatus();
        m_retry.start();
        return false;
    }
    qCInfo(lcLine).noquote()
        << QStringLiteral("%1 open (%2) at %3").arg(m_config.port, m_port->devicePath(), settingsText());
    // A successful open clears the waiting reason, so the status turns to readings, and stops the
    // retry timer.
    m_lostSaid = false;
    m_waitingWhy.clear();
    tellStatus();
    m_retry.stop();
    if (m_feed) m_feed->lineUp();
    // The cycle repeats only outside once mode.
    m_cycle->start(!m_config.once);
    return true;
}

void Collector::retry()
{
    openLine();
}

void Collector::lineLost(const QString& why)
{
    if (m_config.once) {
        qCCritical(lcLine).noquote() << QStringLiteral("%1: %2").arg(m_config.port, why);
        QCoreApplication::exit(1);
        return;
    }
    qCCritical(lcLine).noquote()
        << QStringLiteral("%1 lost: %2; trying again every %3 s").arg(m_config.port, why).arg(kRetryMs / 1000);
    m_lostSaid = true;
    // The port is closed so that the next retry opens it anew by its path. The journal and the
    // cycle time are reset, so the status shows the first cycle again.
    m_port->setPortOpen(false);
    if (m_feed) m_feed->lineDown();
    if (m_csv) m_csv->flush();
    m_journal.reset();
    m_cycleMs = -1;
    m_waitingWhy = why;
    tellStatus();
    m_retry.start();
}

void Collector::reading(const Reading& r)
{
    const bool answered = r.poll.distance.has_value();
    if (m_config.once) {
        std::printf("%s\n", tableLine(r).toUtf8().constData());
        m_allAnswered = m_allAnswered && answered;
        return;
    }
    // The CSV gets every reading, answered or not. The gateway and the feed get a distance only
    // when there is one, but the feed always gets whether the slave answered.
    if (m_csv) m_csv->add(r.at.wallMs, r.slave, r.poll);
    if (m_gateway && r.poll.distance) m_gateway->reading(r.slave, static_cast<quint32>(*r.poll.distance));
    if (m_feed) {
        if (r.poll.distance) m_feed->distance(r.slave, *r.poll.distance, r.at.wallMs);
        m_feed->slaveStatus(r.slave, r.result.meaning.answered);
    }
    m_journal.reading(r, m_clock.elapsed());
}

void Collector::cycleEnded(qint64 cycleMs)
{
    if (m_config.once) {
        std::fflush(stdout);
        QCoreApplication::exit(m_allAnswered ? 0 : 1);
        return;
    }
    if (m_csv) m_csv->flush();
    m_cycleMs = cycleMs;
    if (m_gateway) m_gateway->cycleEnded();
    // READY=1 is sent only once, after the first cycle ends.
    if (!m_ready) {
        m_ready = true;
        tellStatus(QStringLiteral("READY=1"));
    }
}

// Fed while the event loop runs and the cycle moves; a cycle stuck on one request starves it, and systemd restarts.
void Collector::feedWatchdog()
{
    m_journal.tick(m_clock.elapsed());
    // A stalled cycle gets only a STATUS line, without WATCHDOG=1.
    if (m_cycle && m_cycle->stalled()) {
        notify(QStringLiteral("STATUS=stuck: a request to %1 never ended").arg(m_config.port));
        return;
    }
    tellStatus(QStringLiteral("WATCHDOG=1"));
}

void Collector::tellStatus(const QString& extra)
{
    const QString status = QStringLiteral("STATUS=") + statusText();
    // An extra message such as READY=1 shares the notification, ahead of the status line.
    notify(extra.isEmpty() ? status : extra + QLatin1Char('\n') + status);
}

// What `systemctl status` shows: the line as it is now.
QString Collector::statusText() const
{
    // A waiting reason comes before anything else; before the first cycle ends there are no counts
    // to give.
    if (!m_waitingWhy.isEmpty()) return QStringLiteral("waiting for %1: %2").arg(m_config.port, m_waitingWhy);
    if (m_cycleMs < 0) return QStringLiteral("reading %1, the first cycle").arg(m_config.port);
    QString text = QStringLiteral("reading %1: %2 of %3 slaves answer")
                       .arg(m_config.port)
                       .arg(m_journal.answering())
                       .arg(m_config.slaves.size());
    if (const int q = m_journal.quarantined(); q > 0) text += QStringLiteral(", %1 silent and asked seldom").arg(q);
    return text + QStringLiteral(", a cycle in %1 ms").arg(m_cycleMs);
}

void Collector::signalled(int signal)
{
    if (signal == SIGHUP) {
        reload();
        return;
    }
    qCInfo(lcService).noquote() << QStringLiteral("stopping");
    notify(QStringLiteral("STOPPING=1"));
    // What each slave did over the run, for whoever reads the journal after a stop.
    if (m_cycle) {
        // Configured slaves with no counts yet are left out.
        for (const quint8 slave : m_config.slaves) {
            if (const auto counts = m_cycle->statistics().counts(slave))
                qCInfo(lcLine).noquote() << QStringLiteral("slave %1: %2").arg(slave).arg(statisticsText(*counts));
        }
    }
    if (m_gateway) {
        for (const QString& line : m_gateway->statistics())
            qCInfo(lcGuests).noquote() << line;
    }
    tearDown();
    QCoreApplication::exit(0);
}

// The file is read again; a bad one leaves the running configuration as it is.
void Collector::reload()
{
    if (m_config.configFile.isEmpty()) {
        qCWarning(lcService).noquote() << QStringLiteral("SIGHUP: no configuration file to read again");
        return;
    }
    notify(QStringLiteral("RELOADING=1"));
    // Parsed from the same arguments as at start, with the password taken from the
    // ORVIK_MQTT_PASSWORD environment variable.
    ConfigResult next = parseConfig(m_arguments, qEnvironmentVariable("ORVIK_MQTT_PASSWORD"));
    if (!next.config) {
        qCCritical(lcService).noquote()
            << QStringLiteral("%1: %2; keeping the running configuration").arg(m_config.configFile, next.error);
        // READY=1 is sent after a failed read too, ending the reload announced above.
        notify(QStringLiteral("READY=1"));
        return;
    }
    qCInfo(lcService).noquote() << QStringLiteral("read %1 again").arg(m_config.configFile);
    // The gateway is kept only when the new configuration has the same doors; build then gives it
    // the new rules.
    tearDown(Gateway::sameDoors(m_config, *next.config));
    m_config = *next.config;
    build();
    // If the port fails to open, openLine starts the retry timer, so the reload still ends with
    // READY=1.
    openLine();
    notify(QStringLiteral("READY=1"));
}

} // namespace orvik::collector
