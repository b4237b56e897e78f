#include "collector/share_port.h"

#include "modbus/gateway_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace orvik::collector {

namespace {

// The terminal has no wire rate: a master's frame arrives in one or a few writes, and this much quiet ends it.
constexpr int kSilenceMs = 4;
constexpr int kMaxWaiting = 4;
constexpr qsizetype kMaxFrame = 256;

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SharePort::SharePort(LineShare& share, QString link, quint64 clientId)
    : m_share(share)
    , m_link(std::move(link))
    , m_clientId(clientId)
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(kSilenceMs);
    m_silence.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] { frameEnded(); });
}

SharePort::~SharePort()
{
    m_share.withdraw(m_clientId);
    m_notifier.reset();
    if (m_master >= 0) {
        if (QFileInfo(m_link).isSymLink()) QFile::remove(m_link);
        ::close(m_master);
        ::close(m_slave);
    }
}

QString SharePort::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) return systemError("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return systemError("unlockpt");
    const QString terminal = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(terminal.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return systemError("open the terminal");
    // Raw from the start: an echoing terminal would hand every answer back as a request.
    termios raw {};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    // Open to whoever may open serial ports, as a real adapter is: the service runs as its own user, the monitor as
    // the person at the screen. Best effort; without it only the service's own user gets in.
    if (const group* dialout = ::getgrnam("dialout")) {
        if (::fchown(m_slave, static_cast<uid_t>(-1), dialout->gr_gid) == 0) ::fchmod(m_slave, 0660);
    }
    const QFileInfo link(m_link);
    QDir().mkpath(link.absolutePath());
    if (link.exists() && !link.isSymLink()) return QStringLiteral("%1 exists and is not a link").arg(m_link);
    if (link.isSymLink()) QFile::remove(m_link);
    if (!QFile::link(terminal, m_link)) return QStringLiteral("cannot make the link %1").arg(m_link);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readable(); });
    return {};
}

void SharePort::readable()
{
    char bytes[512];
    const ssize_t n = ::read(m_master, bytes, sizeof bytes);
    if (n <= 0) return;
    // A master asks again only once it has its answer or has given up on it: an answer it never read (it closed the
    // port, or timed out) is stale now, and must not pass for the next one.
    if (m_rx.isEmpty()) ::tcflush(m_slave, TCIFLUSH);
    m_rx.append(bytes, static_cast<qsizetype>(n));
    // A run-on stream of bytes that never pauses is no frame: kept to the longest one.
    if (m_rx.size() > kMaxFrame) m_rx = m_rx.right(kMaxFrame);
    m_silence.start();
}

// A frame whose CRC fails is ignored, as a device on a wire would.
void SharePort::frameEnded()
{
    const QByteArray frame = std::exchange(m_rx, QByteArray());
    if (!rtuFrameIntact(frame) || m_pending >= kMaxWaiting) return;
    const auto unit = static_cast<quint8>(frame[0]);
    ++m_pending;
    m_share.submit(m_clientId, unit, frame.mid(1, frame.size() - 3), [this, unit](const GuestAnswer& answer) {
        --m_pending;
        if (answer.outcome == GuestOutcome::Failed) return;
        const QByteArray out = answer.outcome == GuestOutcome::Line ? answer.frame : rtuFrame(unit, answer.pdu);
        // A master that is not reading loses the answer, as it would on the wire.
        if (::write(m_master, out.constData(), static_cast<size_t>(out.size())) < 0) return;
    });
}

} // namespace orvik::collector
