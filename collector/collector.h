// The collector program: the line opened by its path, the cycle, and where each reading goes (the broker, the daily
// CSV, the --once table), with the service's faults and signals around them.
//
// A reading travels: Cycle::answered (serial/request_exchange.h ended the wait, the core said what the frame came to)
// -> Collector::reading, which stamps nothing itself: the reading's one SampleTime goes to the feed and to the CSV
// alike, and the reading to the line's journal (collector/line_journal.h). The cycle itself decides which slaves are
// due (quarantine); systemd hears from a timer of its own (the watchdog and the status), never from the cycle.
#pragma once

#include "collector/config.h"
#include "collector/cycle.h"
#include "collector/daily_csv.h"
#include "collector/gateway.h"
#include "collector/line_journal.h"
#include "collector/service.h"
#include "collector/site_feed.h"
#include "serial/qt_serial_control.h"

#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

namespace orvik::collector {

class Collector {
public:
    // `arguments` are read again, the file with them, on SIGHUP.
    Collector(Config config, QStringList arguments);
    ~Collector();

    // Starts the work on the event loop; the program's exit status comes through QCoreApplication::exit. False when
    // --once cannot open its port (said in one line): there is nothing to wait for, the status is 1.
    bool start();

    // "  3  1.235 m  12.4 ms", "  4  no answer", "  5  CRC", "  6  echo only", "  7  bad answer".
    static QString tableLine(const Reading& reading);

private:
    void build();
    void tearDown(bool keepGateway = false);
    bool openLine();
    void retry();
    void lineLost(const QString& why);
    void reading(const Reading& reading);
    void cycleEnded(qint64 cycleMs);
    void feedWatchdog();
    void tellStatus(const QString& extra = {});
    QString statusText() const;
    void signalled(int signal);
    void reload();
    QString settingsText() const;

    Config m_config;
    QStringList m_arguments;
    std::unique_ptr<QtSerialControl> m_port;
    std::unique_ptr<Cycle> m_cycle;
    std::unique_ptr<SiteFeed> m_feed;
    std::unique_ptr<DailyCsv> m_csv;
    std::unique_ptr<Gateway> m_gateway; // other masters on the line
    std::unique_ptr<SignalPipe> m_signals;
    QTimer m_retry;
    // Fed on its own timer, half the unit's WatchdogSec, whatever the period: a cycle a minute apart is not a hang.
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    LineJournal m_journal;
    QString m_waitingWhy; // why the port is not open, empty while it is
    qint64 m_cycleMs = -1;
    bool m_lostSaid = false;
    bool m_ready = false;
    bool m_allAnswered = true;
};

} // namespace orvik::collector
