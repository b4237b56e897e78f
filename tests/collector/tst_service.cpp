// The collector as a service left alone for months: the watchdog under a period longer than it, a CSV whose last
// line a power cut tore, a disk that fills up and a folder that turns read-only, and a second master on the same port.
#include "collector/daily_csv.h"
#include "collector_run.h"
#include "serial/qt_serial_control.h"
#include "sim_harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <sys/mount.h>

using namespace orvik;
using namespace orvik::simtest;
using namespace orvik::collectortest;

namespace {

constexpr qint64 kRowMs = 1765610468431; // 2025-12-13T07:21:08.431Z: a mid-day, so every row is of one day

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TestService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void watchdogOutlivesPeriod();
    void tornTail();
    void diskFullThenReadOnly();
    void secondMaster();

private:
    QString port() const { return m_dir->filePath(QStringLiteral("COM7")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A cycle every 5 s under WatchdogSec=2: fed all along, and the status follows the line away and back.
void TestService::watchdogOutlivesPeriod()
{
    auto sim = std::make_unique<SimRun>(m_dir->path());
    QVERIFY(sim->start({ "--port", "COM7", "--slaves", "1-2" }));
    NotifySocket notify(m_dir->filePath(QStringLiteral("notify")));
    Collector run({ "--port", port(), "--period", "5", "--slaves", "1-2" }, notify.path());
    QVERIFY(QTest::qWaitFor([&] { return notify.count("READY=1") == 1; }, kBoundMs));
    QVERIFY(QTest::qWaitFor([&] { return notify.count("WATCHDOG=1") >= 8; }, kBoundMs));
    qint64 last = -1;
    qint64 widest = 0;
    for (qsizetype i = 0; i < notify.messages().size(); ++i) {
        if (!notify.messages()[i].contains(u"WATCHDOG=1")) continue;
        if (last >= 0) widest = std::max(widest, notify.times()[i] - last);
        last = notify.times()[i];
    }
    QVERIFY2(widest < kWatchdogUsec / 1000, qPrintable(QString::number(widest)));
    QVERIFY2(notify.messages().last().contains(u"2 of 2 slaves answer"), qPrintable(notify.messages().last()));
    sim.reset();
    QVERIFY(QTest::qWaitFor([&] { return notify.messages().last().contains(u"STATUS=waiting for"); }, kBoundMs));
    sim = std::make_unique<SimRun>(m_dir->path());
    QVERIFY(sim->start({ "--port", "COM7", "--slaves", "1-2" }));
    QVERIFY(QTest::qWaitFor([&] { return notify.messages().last().contains(u"2 of 2 slaves answer"); }, kBoundMs));
}

// The cut line stays as it was, on its own; the rows after it are whole.
void TestService::tornTail()
{
    const QString dir = m_dir->filePath(QStringLiteral("csv"));
    collector::DailyCsv csv(dir, QStringLiteral("L"));
    const QString path = csv.fileFor(QDateTime::fromMSecsSinceEpoch(kRowMs).date());
    QVERIFY(QDir().mkpath(dir));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray before = "time,slave,distance_m\r\n2025-12-13T07:21:07.431+00:00,1,2";
    file.write(before);
    file.close();
    csv.add(kRowMs, 3, PollResult::of(12345));
    csv.flush();
    const QByteArray after = fileText(path);
    QVERIFY2(after.startsWith(before + "\r\n2025-12-13T"), after.constData());
    QVERIFY2(after.endsWith("\r\n") && after.count("\r\n") == 3, after.constData());
}

// A full disk is named as one, nothing is written twice or half, everything waiting is written once there is room;
// a read-only folder is named as one.
void TestService::diskFullThenReadOnly()
{
    const QString mount = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount));
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a tmpfs here (not root?)");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
    QFile filler(mount + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (filler.write(QByteArray(4096, 'x')) == 4096) { }
    filler.resize(filler.size() - 4096); // one page left: the rows below need two
    filler.close();
    collector::DailyCsv csv(mount + QStringLiteral("/csv"), QStringLiteral("L"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(": No space left on device; ")));
    for (int i = 0; i < 300; ++i) {
        csv.add(kRowMs + i, static_cast<quint8>(1 + i % 16), PollResult::of(i));
        csv.flush();
    }
    const QString path = csv.fileFor(QDateTime::fromMSecsSinceEpoch(kRowMs).date());
    const QByteArray full = fileText(path);
    QVERIFY2(full.isEmpty() || full.endsWith("\r\n"), full.right(80).constData()); // whole rows only
    QVERIFY(QFile::remove(filler.fileName()));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^writing .* again$")));
    csv.flush();
    const QByteArray all = fileText(path);
    QCOMPARE(all.count("\r\n"), 301); // the header and every row, once
    for (int i = 0; i < 300; i += 37)
        QCOMPARE(all.count(QStringLiteral(".%1+00:00,").arg(431 + i, 3, 10, QLatin1Char('0')).toLatin1()), 1);

    QCOMPARE(::mount(nullptr, QFile::encodeName(mount).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(": Read-only file system; ")));
    csv.add(kRowMs + 300, 1, PollResult::without(PollOutcome::NoAnswer));
    csv.flush();
    QVERIFY(csv.pendingBytes() > 0);
}

// A second master is refused with the holder named, also where Qt's lock file cannot tell (a service's private lock
// folder, which the removed lock file stands for here).
void TestService::secondMaster()
{
    qputenv("ORVIK_PORTS_DIR", m_dir->path().toUtf8());
    SimRun sim(m_dir->path());
    QVERIFY(sim.start({ "--port", "COM7", "--slaves", "1" }));
    Collector first({ "--port", port(), "--period", "0.5", "--slaves", "1" });
    QVERIFY(QTest::qWaitFor([&] { return first.errors().contains(u" open ("); }, kBoundMs));
    const QString device = QFileInfo(port()).canonicalFilePath();
    const QString lockName = QStringLiteral("LCK..") + device.mid(5).replace(u'/', u'_');
    for (const QString& folder :
        { QStringLiteral("/run/lock/"), QStringLiteral("/var/lock/"), QStringLiteral("/tmp/") })
        QFile::remove(folder + lockName);
    QtSerialControl second;
    second.setPortPath(device);
    QString said;
    try {
        second.setPortOpen(true);
    } catch (const SerialError& refused) {
        said = QString::fromUtf8(refused.what());
    }
    const QString holder = QStringLiteral("in use by process %1 (orvik-collector)").arg(first.process().processId());
    QVERIFY2(said.contains(holder), qPrintable(said));
}

} // namespace

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
