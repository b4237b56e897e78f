#include "collector/daily_csv.h"

#include "collector/journal.h"
#include "records/distance_csv.h"
#include "site/mqtt_feed.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik::collector {

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes on every way out.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The folder and its parents; 0 or the errno of the step that failed (a read-only parent is EROFS, not ENOENT).
int makeFolder(const QString& dir)
{
    if (QDir().mkpath(dir)) return 0;
    return ::mkdir(QFile::encodeName(dir).constData(), 0755) == 0 ? 0 : errno;
}

// Writes all of `bytes`, or returns the errno that stopped it.
int writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// True when the file ends inside a line: its last byte is not a line end.
bool tornTail(int fd, off_t size)
{
    char last = '\n';
    return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

} // namespace

DailyCsv::DailyCsv(QString dir, QString line)
    : m_dir(std::move(dir))
    , m_line(topicLevel(line))
{
}

DailyCsv::~DailyCsv()
{
    flush();
}

QString DailyCsv::fileFor(const QDate& day) const
{
    return QDir(m_dir).filePath(QStringLiteral("%1-%2.csv").arg(m_line, day.toString(Qt::ISODate)));
}

void DailyCsv::add(qint64 wallMs, quint8 slave, const PollResult& poll)
{
    if (m_pendingBytes >= kMaxPendingBytes) {
        ++m_dropped;
        return;
    }
    QByteArray& rows = m_pending[QDateTime::fromMSecsSinceEpoch(wallMs).date()];
    const qsizetype before = rows.size();
    appendCsvRow(rows, wallMs, slave, poll);
    m_pendingBytes += rows.size() - before;
}

void DailyCsv::flush()
{
    while (!m_pending.empty()) {
        const auto& [day, rows] = *m_pending.begin();
        if (const int error = write(day, rows); error != 0) {
            failed(fileFor(day), error);
            return;
        }
        m_pendingBytes -= rows.size();
        m_pending.erase(m_pending.begin());
        if (!m_failing) continue;
        qCInfo(lcCsv).noquote() << QStringLiteral("writing %1 again").arg(fileFor(day))
                + (m_dropped > 0 ? QStringLiteral("; %1 rows were given up while it failed").arg(m_dropped)
                                 : QString());
        m_failing = false;
        m_dropped = 0;
    }
}

void DailyCsv::failed(const QString& file, int error)
{
    if (m_failing && m_sinceSaid.elapsed() < kRemindMs) return;
    QString text = QStringLiteral("cannot write %1: %2; %3 bytes of rows wait, tried again each cycle")
                       .arg(file, errorText(error))
                       .arg(m_pendingBytes);
    if (m_dropped > 0)
        text += QStringLiteral("; %1 rows given up, more than %2 bytes waited").arg(m_dropped).arg(kMaxPendingBytes);
    qCCritical(lcCsv).noquote() << text;
    m_failing = true;
    m_sinceSaid.start();
}

int DailyCsv::write(const QDate& day, const QByteArray& rows)
{
    if (const int error = makeFolder(m_dir); error != 0) return error;
    const QByteArray path = QFile::encodeName(fileFor(day));
    // Read and write: the last byte is read to find a torn tail.
    Fd file { ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644) };
    struct stat status { };
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) return errno;
    QByteArray out;
    if (status.st_size == 0)
        out = kDistanceCsvHeader;
    else if (tornTail(file.fd, status.st_size))
        out = "\r\n"; // the cut line stays as it was, on its own
    out += rows;
    int error = writeAll(file.fd, out);
    if (error == 0 && ::fdatasync(file.fd) != 0) error = errno;
    if (error != 0) {
        // Cut back what this write managed, so the retry neither doubles a row nor leaves half of one.
        if (::ftruncate(file.fd, status.st_size) == 0) ::fdatasync(file.fd);
        return error;
    }
    if (status.st_size == 0) {
        // A new file's name must reach the disk too, or a cut loses the whole file.
        Fd folder { ::open(QFile::encodeName(m_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
        if (folder.fd >= 0) ::fsync(folder.fd);
    }
    return 0;
}

} // namespace orvik::collector
