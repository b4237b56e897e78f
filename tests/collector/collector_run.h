// orvik-collector run as systemd runs it, for the collector's tests: a notify socket the test owns and the process.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvik::collectortest {

inline constexpr int kBoundMs = 20000; // generous: sanitizers and a shared machine

// With a notify socket, systemd's watchdog too: WatchdogSec=2.
inline constexpr qint64 kWatchdogUsec = 2000000;

// A datagram socket standing in for systemd's: what the collector notifies, in order.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~NotifySocket() { ::close(m_fd); }
    QStringList messages()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0) {
            m_messages << QString::fromUtf8(buffer, n);
            m_times << m_clock.elapsed();
        }
        return m_messages;
    }
    // When each message was taken, in ms since the socket was made (as often as the test looks).
    const QList<qint64>& times() const { return m_times; }
    int count(const QString& line) { return static_cast<int>(messages().join(u'\n').split(u'\n').count(line)); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    QStringList m_messages;
    QList<qint64> m_times;
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

class Collector {
public:
    explicit Collector(const QStringList& args, const QString& notifySocket = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        env.remove(QStringLiteral("WATCHDOG_USEC"));
        if (!notifySocket.isEmpty()) {
            env.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
            env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(kWatchdogUsec));
        }
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(ORVIK_COLLECTOR_PATH), args);
    }
    ~Collector()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool finished(int ms = kBoundMs) { return m_process.waitForFinished(ms); }
    QString errors()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QString output() { return QString::fromUtf8(m_process.readAllStandardOutput()); }
    void signal(int sig) { ::kill(static_cast<pid_t>(m_process.processId()), sig); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_err;
};

} // namespace orvik::collectortest
