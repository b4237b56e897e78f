/*
 * Connects the collector to systemd and to signals. notify hands state strings to sd_notify, and
 * watchdogIntervalMs turns the watchdog period into a ping interval. SignalPipe routes SIGTERM,
 * SIGINT and SIGHUP through a self-pipe so that its handler runs on the event loop.
 */
#include "collector/service.h"

#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace orvik::collector {

namespace {

// File-global because a signal handler receives only the signal number and has no object to reach.
int g_pipe[2] = { -1, -1 };

void onSignal(int signal)
{
    // The write can change errno, so errno is restored for the code the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void notify(const QString& state)
{
    sd_notify(0, state.toUtf8().constData());
}

qint64 watchdogIntervalMs()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return 0;
    // usec / 2000 is half the period in milliseconds (30,000,000 µs gives 15,000 ms). The floor of
    // 1 keeps a tiny period from reading as 0, which means no watchdog.
    return std::max<qint64>(1, static_cast<qint64>(usec / 2000));
}

SignalPipe::SignalPipe(std::function<void(int)> handler)
    : m_handler(std::move(handler))
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        unsigned char byte = 0;
        // The read end is non-blocking, so this drains every queued signal and stops when the pipe
        // is empty.
        while (::read(g_pipe[0], &byte, 1) == 1)
            m_handler(byte);
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

SignalPipe::~SignalPipe()
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::signal(signal, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
}

} // namespace orvik::collector
