// orvik-collector as a user and systemd meet it: its configuration, --once against orvik-sim on a pseudo-terminal,
// and the service (readiness and watchdog on a notify socket the test owns, signals, the daily CSV against the
// sim's own log, a pulled and returned line).
#include "collector/config.h"
#include "collector_run.h"
#include "sim_harness.h"
#include "site/mqtt_options.h"

#include "local_tcp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvik::simtest;
using namespace orvik::collectortest;

namespace {

QStringList logLines(const QString& logPath)
{
    QFile file(logPath);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

// The distances the sim sent intact, per slave, in metres: "TX 9600 03 03 04 ... distance 3 = 12345 (1.2345 m)",
// not hit by its noise. Answers of a wrong shape are logged as such, never as a distance.
QMap<int, QList<double>> simDistances(const QString& logPath)
{
    static const QRegularExpression tx(QStringLiteral(R"( TX .* distance (\d+) = (-?\d+) )"));
    QMap<int, QList<double>> sent;
    for (const QString& line : logLines(logPath)) {
        const auto m = tx.match(line);
        if (m.hasMatch() && !line.contains(u"(noise:")) sent[m.captured(1).toInt()] << m.captured(2).toDouble() / 1e4;
    }
    return sent;
}

// Per slave, the distance polls that reached the sim: "RX 9600 03 03 00 15 00 02 D4 2D ...", whatever it made of them.
QMap<int, int> simPolls(const QString& logPath)
{
    static const QRegularExpression rx(QStringLiteral(R"( RX \d+ ([0-9A-F]{2}) 03 00 15 00 02 )"));
    QMap<int, int> polls;
    for (const QString& line : logLines(logPath))
        if (const auto m = rx.match(line); m.hasMatch()) ++polls[m.captured(1).toInt(nullptr, 16)];
    return polls;
}

// Every value of `got` is one of `sent`, in order, each at most once; returns how many of `sent` were passed over.
int passedOver(const QList<double>& got, const QList<double>& sent, QString* wrong)
{
    qsizetype next = 0;
    int skipped = 0;
    for (const double value : got) {
        const qsizetype from = next;
        while (next < sent.size() && qAbs(sent[next] - value) > 0.00051)
            ++next;
        if (next == sent.size()) {
            *wrong = QStringLiteral("%1 never sent").arg(value);
            return -1;
        }
        skipped += static_cast<int>(next - from);
        ++next;
    }
    return skipped + static_cast<int>(sent.size() - next);
}

// A mosquitto of the test's own on a free port and a subscriber to site/#.
class Broker {
public:
    explicit Broker(const QString& dir)
        : m_dir(dir)
    {
    }
    ~Broker()
    {
        m_subscriber.kill();
        m_subscriber.waitForFinished();
        m_mosquitto.terminate();
        m_mosquitto.waitForFinished();
    }
    // Up once the subscriber hears a probe of its own.
    bool start()
    {
        const QString broker = QStandardPaths::findExecutable("mosquitto", { "/usr/sbin", "/usr/bin" });
        if (broker.isEmpty()) return false;
        m_port = orvik::testkit::freePort();
        QFile conf(m_dir + QStringLiteral("/mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("user root\nlog_type error\nlistener %1 127.0.0.1\nallow_anonymous true\n")
                       .arg(m_port)
                       .toUtf8());
        conf.close();
        m_mosquitto.start(broker, { "-c", conf.fileName() });
        if (!QTest::qWaitFor([&] { return orvik::testkit::accepts(m_port); }, kBoundMs)) return false;
        const QString port = QString::number(m_port);
        m_subscriber.start("mosquitto_sub", { "-h", "127.0.0.1", "-p", port, "-t", "site/#", "-v", "-q", "1" });
        QProcess probe;
        probe.start("mosquitto_pub", { "-h", "127.0.0.1", "-p", port, "-t", "site/probe", "-m", "x", "-r" });
        const bool heard = QTest::qWaitFor([&] { return hear().contains(u"site/probe x"); }, kBoundMs);
        probe.waitForFinished();
        return heard;
    }
    QStringList options() const
    {
        return { "--mqtt-host", "127.0.0.1", "--mqtt-port", QString::number(m_port), "--mqtt-prefix", "site" };
    }
    const QString& hear() { return m_heard += QString::fromUtf8(m_subscriber.readAllStandardOutput()); }
    // The raw values published on each slave's distance topic of line L, in metres.
    QMap<int, QList<double>> distances()
    {
        QMap<int, QList<double>> published;
        static const QRegularExpression distance(QStringLiteral(R"(^site/L/(\d+)/distance (.*)$)"));
        for (const QString& text : hear().split(u'\n')) {
            if (const auto m = distance.match(text); m.hasMatch())
                published[m.captured(1).toInt()]
                    << QJsonDocument::fromJson(m.captured(2).toUtf8())["raw"].toDouble() / 1e4;
        }
        return published;
    }

private:
    QString m_dir;
    int m_port = 0;
    QProcess m_mosquitto;
    QProcess m_subscriber;
    QString m_heard;
};

// Per slave, the distances of the CSV files in the folder; the rows without one (unanswered polls) are counted in
// `gaps`.
QMap<int, QList<double>> csvDistances(const QString& dir, QMap<int, int>* gaps = nullptr)
{
    QMap<int, QList<double>> got;
    for (const QFileInfo& info : QDir(dir).entryInfoList({ QStringLiteral("*.csv") }, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(u',');
            if (cells.size() == 4 && !cells[2].isEmpty() && cells[3] == QStringLiteral("ok"))
                got[cells[1].toInt()] << cells[2].toDouble();
            else if (gaps)
                ++(*gaps)[cells[1].toInt()];
        }
    }
    return got;
}

} // namespace

class TestCollector : public QObject {
    Q_OBJECT
private slots:
    void init();
    void badConfig_data();
    void badConfig();
    void fileUnderCommandLine();
    void sameOptions_data();
    void sameOptions();
    void documentedFile();
    void once_data();
    void once();
    void onceWithoutPort_data();
    void onceWithoutPort();
    void onceAgainstPymodbus();
    void serviceAgainstSimLog();
    void pulledLineReturns();
    void publishesEveryDistance();
    void neverAWrongValue();

private:
    QString port() const { return m_dir->filePath(QStringLiteral("COM7")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCollector::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("ORVIK_PORTS_DIR", m_dir->path().toUtf8());
}

void TestCollector::badConfig_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file"); // the --config file's text, none when empty
    QTest::addColumn<QString>("said"); // in the one line on stderr
    // clang-format off
    QTest::newRow("odd rate") << QStringList { "--baud", "9601" } << "" << "'9601' for baud";
    QTest::newRow("parity") << QStringList { "--parity", "mark" } << "" << "'mark' for parity";
    QTest::newRow("slaves backwards") << QStringList { "--slaves", "4-1" } << "" << "'4-1' for slaves";
    QTest::newRow("slave 17") << QStringList { "--slaves", "1-17" } << "" << "'1-17' for slaves";
    QTest::newRow("slave twice") << QStringList { "--slaves", "1-4,3" } << "" << "'1-4,3' for slaves";
    QTest::newRow("period 0") << QStringList { "--period", "0" } << "" << "'0' for period";
    QTest::newRow("timeout text") << QStringList { "--reply-timeout", "soon" } << "" << "'soon' for reply-timeout";
    QTest::newRow("retries") << QStringList { "--retries", "11" } << "" << "'11' for retries";
    QTest::newRow("mqtt port") << QStringList { "--mqtt-host", "b", "--mqtt-port", "70000" } << "" << "--mqtt-port needs a port from 1 to 65535, not 70000";
    QTest::newRow("password on the command line") << QStringList { "--mqtt-password", "x" } << "" << "ORVIK_MQTT_PASSWORD";
    QTest::newRow("unknown option") << QStringList { "--speed", "9600" } << "" << "--speed";
    QTest::newRow("rate in the file") << QStringList {} << "baud = 14400\n" << "'14400' for baud";
    QTest::newRow("tls in the file") << QStringList {} << "mqtt-host = b\nmqtt-tls = maybe\n" << "'maybe' for mqtt-tls";
    QTest::newRow("modbus-tcp port") << QStringList { "--modbus-tcp", "70000" } << "" << "'70000' for modbus-tcp";
    QTest::newRow("modbus-tcp address") << QStringList { "--modbus-tcp", "plc:502" } << "" << "'plc:502' for modbus-tcp";
    QTest::newRow("modbus-tcp-cache") << QStringList {} << "modbus-tcp-cache = sometimes\n" << "'sometimes' for modbus-tcp-cache";
    QTest::newRow("unknown key in the file") << QStringList {} << "# a line\nspeed = 9600\n" << "unknown key 'speed'";
    // clang-format on
}

void TestCollector::badConfig()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, said);
    args.prepend(port());
    args.prepend(QStringLiteral("--port"));
    if (!file.isEmpty()) {
        QFile config(m_dir->filePath(QStringLiteral("line.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(file.toUtf8());
        args << QStringLiteral("--config") << config.fileName();
    }
    Collector run(args);
    QVERIFY(run.finished());
    QCOMPARE(run.process().exitCode(), 2);
    const QStringList lines = run.errors().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("<3>")) && lines[0].contains(said), qPrintable(lines[0]));
    QVERIFY(run.output().isEmpty());
}

void TestCollector::fileUnderCommandLine()
{
    QFile file(m_dir->filePath(QStringLiteral("line.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[line]\nport = /dev/ttyUSB0\nperiod = 0.25\nslaves = 1-4,6-16\nmqtt-host = broker\n"
               "mqtt-password = \"from file\"\n");
    file.close();
    const auto parsed = orvik::collector::parseConfig(
        { "orvik-collector", "--config", file.fileName(), "--period", "2.5", "--port=/dev/ttyUSB1" }, "from env");
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    QCOMPARE(parsed.config->port, QStringLiteral("/dev/ttyUSB1"));
    QCOMPARE(parsed.config->periodMs, 2500);
    QCOMPARE(parsed.config->slaves.size(), 15);
    QCOMPARE(parsed.config->slaves[4], quint8 { 6 });
    QCOMPARE(parsed.config->mqtt->host, QStringLiteral("broker"));
    QCOMPARE(parsed.config->mqtt->password, QStringLiteral("from file"));
    QCOMPARE(parsed.config->lineName, QStringLiteral("ttyUSB1"));
}

// The MQTT options as the monitor's command line and the collector's read them: the same spellings taken, the same
// refused with the same line, the same settings ("host port tls cafile user prefix ha discovery").
void TestCollector::sameOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("error");
    const QString all = "b 1999 tls ca.pem ann plant ha ha2";
    // clang-format off
    QTest::newRow("--opt value") << QStringList { "--mqtt-host", "b", "--mqtt-port", "1999", "--mqtt-tls", "--mqtt-cafile", "ca.pem", "--mqtt-user", "ann", "--mqtt-prefix", "plant", "--mqtt-ha", "--mqtt-discovery-prefix", "ha2" } << all << "";
    QTest::newRow("--opt=value") << QStringList { "--mqtt-host=b", "--mqtt-port=1999", "--mqtt-tls=yes", "--mqtt-cafile=ca.pem", "--mqtt-user=ann", "--mqtt-prefix=plant", "--mqtt-ha=on", "--mqtt-discovery-prefix=ha2" } << all << "";
    QTest::newRow("switch turned off") << QStringList { "--mqtt-host=b", "--mqtt-tls", "--mqtt-tls=no" } << "b 0 - - - - - -" << "";
    QTest::newRow("empty host") << QStringList { "--mqtt-host=" } << "" << "--mqtt-host needs a host name";
    QTest::newRow("no value") << QStringList { "--mqtt-user" } << "" << "--mqtt-user needs a value";
    QTest::newRow("unknown") << QStringList { "--mqtt-qos=2" } << "" << "unknown option --mqtt-qos";
    QTest::newRow("password") << QStringList { "--mqtt-password=x" } << "" << "the MQTT password is taken from ORVIK_MQTT_PASSWORD, never from the command line";
    QTest::newRow("switch value") << QStringList { "--mqtt-ha=maybe" } << "" << "bad value 'maybe' for mqtt-ha: expected yes or no";
    QTest::newRow("port 0") << QStringList { "--mqtt-host", "b", "--mqtt-port=0" } << "" << "--mqtt-port needs a port from 1 to 65535, not 0";
    QTest::newRow("discovery wildcard") << QStringList { "--mqtt-discovery-prefix=ha/#" } << "" << "--mqtt-discovery-prefix \"ha/#\" is refused: '+' and '#' are wildcards, not part of a topic";
    // clang-format on
}

void TestCollector::sameOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    QFETCH(QString, error);
    const auto summary = [](const std::optional<orvik::MqttSettings>& m) {
        if (!m) return QString();
        const auto text = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
            .arg(m->host)
            .arg(m->port)
            .arg(m->tls ? "tls" : "-", text(m->caFile), text(m->user), text(m->prefix), m->homeAssistant ? "ha" : "-",
                text(m->discoveryPrefix));
    };
    const orvik::MqttArguments monitor = orvik::parseMqttArguments(args, "env");
    QCOMPARE(monitor.error, error);
    QCOMPARE(summary(monitor.settings), settings);
    const auto collector
        = orvik::collector::parseConfig(QStringList { "orvik-collector", "--port", port() } + args, "env");
    QCOMPARE(collector.error, error);
    QCOMPARE(summary(collector.config ? collector.config->mqtt : std::nullopt), settings);
}

// docs/COLLECTOR.md's example file, as written, read by the real collector against the sim.
void TestCollector::documentedFile()
{
    QFile doc(QStringLiteral(ORVIK_COLLECTOR_DOC));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("```ini\n")) + 7;
    QFile file(m_dir->filePath(QStringLiteral("cabinet1.conf")));
    QVERIFY(start > 7 && file.open(QIODevice::WriteOnly));
    file.write(text.mid(start, text.indexOf(QStringLiteral("```"), start) - start).toUtf8());
    file.close();
    const auto parsed = orvik::collector::parseConfig({ "orvik-collector", "--config", file.fileName() }, {});
    QVERIFY2(parsed.config, qPrintable(parsed.error));
    QCOMPARE(parsed.config->lineName, QStringLiteral("cabinet1"));
    QCOMPARE(parsed.config->mqtt->password, QStringLiteral("secret"));
    SimRun line(m_dir->path());
    QVERIFY(line.start({ "--distance", "fixed:1234.5", "--port", "COM7" }));
    Collector run({ "--config", file.fileName(), "--once", "--port", port() });
    QVERIFY(run.finished());
    QCOMPARE(run.output().count(QStringLiteral(" 1.235 m ")), 16);
    QCOMPARE(run.process().exitCode(), 0);
}

void TestCollector::once_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("table"); // address and what follows it, the answer time left out
    QTest::addColumn<int>("status");
    const QStringList fixed { "--distance", "fixed:1234.5" };
    QString all;
    for (int slave = 1; slave <= 16; ++slave)
        all += QStringLiteral("%1 1.235 m|").arg(slave);
    QTest::newRow("sixteen answer") << fixed << QStringList {} << all << 0;
    QTest::newRow("echo at 9600") << fixed + QStringList { "--echo" } << QStringList {} << all << 0;
    QTest::newRow("echo at 115200") << fixed + QStringList { "--echo", "--baud", "115200" }
                                    << QStringList { "--baud", "115200" } << all << 0;
    QTest::newRow("two missing") << fixed + QStringList { "--slaves", "1-14" } << QStringList { "--slaves", "13-16" }
                                 << "13 1.235 m|14 1.235 m|15 no answer|16 no answer|" << 1;
    // Slave 2 answers while slave 3, which is silent, is polled: nobody's answer is credited to 3.
    QTest::newRow("late answer") << fixed + QStringList { "--slaves", "1,2,4-16", "--late-ms", "2:160" }
                                 << QStringList { "--slaves", "1-4", "--retries", "0" }
                                 << "1 1.235 m|2 no answer|3 no answer|4 1.235 m|" << 1;
    QTest::newRow("bad answer") << fixed + QStringList { "--odd-shape", "5:function-4" }
                                << QStringList { "--slaves", "4-5" } << "4 1.235 m|5 bad answer|" << 1;
    QTest::newRow("echo only") << QStringList { "--echo", "--slaves", "none" } << QStringList { "--slaves", "5" }
                               << "5 echo only|" << 1;
}

void TestCollector::once()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    QFETCH(QString, table);
    QFETCH(int, status);
    SimRun line(m_dir->path());
    QVERIFY(line.start(sim + QStringList { "--port", "COM7" }));
    Collector run(QStringList { "--once", "--port", port() } + args);
    QVERIFY(run.finished());
    QString got;
    static const QRegularExpression row(QStringLiteral(R"(^ *(\d+)  (.*?)(  \d+\.\d ms)?$)"));
    for (const QString& text : run.output().split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = row.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        // An answered slave has its time, and nothing else has one.
        QCOMPARE(m.captured(3).isEmpty(), !m.captured(2).endsWith(u" m"));
        got += m.captured(1) + u' ' + m.captured(2) + u'|';
    }
    QCOMPARE(got, table);
    QCOMPARE(run.process().exitCode(), status);
}

void TestCollector::onceWithoutPort_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "gone"
                             << "no such device";
    QTest::newRow("not a terminal") << "plain.txt"
                                    << "Inappropriate ioctl for device";
}

// A script checking a line hears at once, in one line, which port failed and why.
void TestCollector::onceWithoutPort()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(name);
    QFile plain(m_dir->filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    Collector run({ "--once", "--port", path });
    QVERIFY(run.finished(10000)); // measured: 40 ms; before, it never ended
    QCOMPARE(run.process().exitCode(), 1);
    const QStringList lines = run.errors().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(path) && lines[0].contains(reason), qPrintable(lines[0]));
    QVERIFY(run.output().isEmpty());
}

// An independent device: pymodbus behind a socat pty pair, each sensor with a value of its own.
void TestCollector::onceAgainstPymodbus()
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) QSKIP("no /usr/bin/python3");
    QProcess socat;
    socat.start(
        "socat", { "pty,raw,echo=0,link=" + port(), "pty,raw,echo=0,link=" + m_dir->filePath(QStringLiteral("peer")) });
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(port()) && QFile::exists(m_dir->filePath("peer")); }, kBoundMs));
    QProcess peer;
    peer.start("/usr/bin/python3", { QStringLiteral(ORVIK_PYMODBUS_LINE), m_dir->filePath("peer"), "--silent", "7" });
    QVERIFY(QTest::qWaitFor([&] { return peer.readAllStandardOutput().contains("serving"); }, kBoundMs));
    Collector run({ "--once", "--port", port(), "--retries", "0" });
    QVERIFY(run.finished());
    QStringList expected;
    for (int slave = 1; slave <= 16; ++slave)
        expected << (slave == 7 ? QStringLiteral("7  no answer") : QStringLiteral("%1  %1.124 m").arg(slave));
    QStringList got = run.output().split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression answerTime(QStringLiteral("  \\d+\\.\\d ms$"));
    for (QString& text : got)
        text = text.trimmed().remove(answerTime);
    QCOMPARE(got, expected);
    QCOMPARE(run.process().exitCode(), 1);
    peer.kill();
    peer.waitForFinished();
    socat.terminate();
    socat.waitForFinished();
}

// Every distance the sim sent goes to the CSV once, in order, with its value; readiness, the watchdog, SIGHUP and
// SIGTERM go through a notify socket the test owns.
void TestCollector::serviceAgainstSimLog()
{
    const QString log = m_dir->filePath(QStringLiteral("sim.log"));
    const QString csv = m_dir->filePath(QStringLiteral("csv"));
    SimRun line(m_dir->path());
    QVERIFY(line.start({ "--port", "COM7", "--slaves", "1-15", "--log", log }));
    QFile file(m_dir->filePath(QStringLiteral("line.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("port = %1\nperiod = 0.3\ncsv-dir = %2\nretries = 0\n").arg(port(), csv).toUtf8());
    file.close();
    NotifySocket notify(m_dir->filePath(QStringLiteral("notify")));
    Collector run({ "--config", file.fileName() }, notify.path());
    QVERIFY(QTest::qWaitFor([&] { return notify.count("READY=1") == 1; }, kBoundMs));
    QVERIFY(QTest::qWaitFor([&] { return notify.count("WATCHDOG=1") >= 3; }, kBoundMs));
    run.signal(SIGHUP);
    QVERIFY(QTest::qWaitFor([&] { return notify.count("READY=1") == 2; }, kBoundMs));
    const int watchdogs = notify.count("WATCHDOG=1");
    QVERIFY(QTest::qWaitFor([&] { return notify.count("WATCHDOG=1") >= watchdogs + 2; }, kBoundMs));
    run.signal(SIGTERM);
    QVERIFY(run.finished());
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY(notify.messages().last().contains("STOPPING=1"));
    QVERIFY2(run.errors().contains(u"again"), qPrintable(run.errors()));

    QMap<int, int> gaps;
    const QMap<int, QList<double>> got = csvDistances(csv, &gaps);
    const QMap<int, QList<double>> sent = simDistances(log);
    QCOMPARE(got.keys(), sent.keys());
    // In order, each once: the CSV's values are the sim's, but for an answer cut off as the collector stopped or
    // reread its file.
    int cut = 0;
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        QString wrong;
        const int skipped = passedOver(got[it.key()], *it, &wrong);
        QVERIFY2(skipped >= 0, qPrintable(QStringLiteral("slave %1: %2").arg(it.key()).arg(wrong)));
        cut += skipped;
    }
    QVERIFY2(cut <= 2, qPrintable(QString::number(cut)));
    QVERIFY(got[1].size() >= 3);
    QVERIFY(gaps[16] >= 3); // slave 16 is silent: its polls are rows without a distance
}

void TestCollector::pulledLineReturns()
{
    const QString csv = m_dir->filePath(QStringLiteral("csv"));
    auto first = std::make_unique<SimRun>(m_dir->path());
    QVERIFY(first->start({ "--port", "COM7", "--exit-after", "1.5" }));
    Collector run({ "--port", port(), "--period", "0.2", "--slaves", "1-2", "--csv-dir", csv });
    QVERIFY(QTest::qWaitFor([&] { return run.errors().contains(u" lost: "); }, kBoundMs));
    QVERIFY(first->waitForExit());
    // A while without the line: one report, no flood.
    QTest::qWait(2500);
    QCOMPARE(run.errors().count(u"lost"), 1);
    QVERIFY2(run.errors().count(u'\n') <= 3, qPrintable(run.errors()));
    const qsizetype before = csvDistances(csv)[2].size();
    // The line comes back on another pseudo-terminal under the same name.
    SimRun second(m_dir->path());
    QVERIFY(second.start({ "--port", "COM7", "--force" }));
    QVERIFY(QTest::qWaitFor([&] { return run.errors().count(u" open (") == 2; }, kBoundMs));
    QVERIFY(QTest::qWaitFor([&] { return csvDistances(csv)[2].size() >= before + 3; }, kBoundMs));
}

// Against a real mosquitto and a real subscriber: every distance the sim sent, once and in order, then the line
// offline at the end.
void TestCollector::publishesEveryDistance()
{
    if (!QFile::exists(QStringLiteral(ORVIK_PARTS_BUILD_DIR "/orvik-mqtt.so")))
        QSKIP("the MQTT client part (orvik-mqtt) is not built in this tree");
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), "mosquitto is installed by scripts/deps");
    const QString log = m_dir->filePath(QStringLiteral("sim.log"));
    SimRun line(m_dir->path());
    QVERIFY(line.start({ "--port", "COM7", "--log", log }));
    Collector run(
        QStringList { "--port", port(), "--period", "0.2", "--slaves", "1-4", "--retries", "0", "--line", "L" }
        + broker.options());
    QVERIFY(QTest::qWaitFor([&] { return broker.hear().count(u"site/L/4/distance") >= 5; }, kBoundMs));
    run.signal(SIGTERM);
    QVERIFY(run.finished());
    QVERIFY2(run.process().exitCode() == 0, qPrintable(run.errors()));
    QVERIFY(QTest::qWaitFor([&] { return broker.hear().endsWith(u"site/L/status offline\n"); }, kBoundMs));

    const QMap<int, QList<double>> published = broker.distances();
    const QMap<int, QList<double>> sent = simDistances(log);
    QCOMPARE(published.keys(), QList<int>({ 1, 2, 3, 4 }));
    for (int slave = 1; slave <= 4; ++slave) {
        // The last answer may have been on the line as the collector stopped.
        const QList<double>& all = sent[slave];
        const QList<double>& mine = published[slave];
        QVERIFY(mine.size() == all.size() || mine.size() + 1 == all.size());
        QCOMPARE(mine, all.mid(0, mine.size()));
    }
}

// Under every fault the sim can make at once (noise, the adapter's echo, a late sensor, answers of a wrong shape, a
// silent sensor), every value in the CSV and on MQTT is one the slave sent intact, and every poll has a row.
void TestCollector::neverAWrongValue()
{
    if (!QFile::exists(QStringLiteral(ORVIK_PARTS_BUILD_DIR "/orvik-mqtt.so")))
        QSKIP("the MQTT client part (orvik-mqtt) is not built in this tree");
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), "mosquitto is installed by scripts/deps");
    const QString log = m_dir->filePath(QStringLiteral("sim.log"));
    const QString csv = m_dir->filePath(QStringLiteral("csv"));
    SimRun line(m_dir->path());
    QVERIFY(line.start(
        { "--port", "COM7", "--log", log, "--slaves", "1-6", "--noise", "0.03", "--seed", "28", "--echo", "--late-ms",
            "6:130", "--odd-shape", "2:mixed", "--odd-shape", "3:function-4", "--odd-shape", "5:byte-count" }));
    Collector run(QStringList { "--port", port(), "--period", "0.1", "--slaves", "1-7", "--retries", "0", "--line", "L",
                      "--csv-dir", csv }
        + broker.options());
    QVERIFY(QTest::qWaitFor([&] { return simDistances(log)[2].size() >= 15; }, 3 * kBoundMs));
    run.signal(SIGTERM);
    QVERIFY(run.finished());
    QVERIFY2(run.process().exitCode() == 0, qPrintable(run.errors()));

    const QMap<int, QList<double>> sent = simDistances(log);
    const QMap<int, int> polls = simPolls(log);
    QMap<int, int> gaps;
    const QMap<int, QList<double>> inCsv = csvDistances(csv, &gaps);
    const QMap<int, QList<double>> published = broker.distances();
    QVERIFY(QTest::qWaitFor([&] { return broker.hear().endsWith(u"site/L/status offline\n"); }, kBoundMs));
    for (int slave = 1; slave <= 7; ++slave) {
        for (const auto& [where, got] : { std::pair { "CSV", &inCsv }, std::pair { "MQTT", &published } }) {
            QString wrong;
            QVERIFY2(passedOver(got->value(slave), sent.value(slave), &wrong) >= 0,
                qPrintable(QStringLiteral("%1, slave %2: %3").arg(where).arg(slave).arg(wrong)));
        }
        // One row a poll, but for a poll on the line as the collector stopped.
        const int rows = static_cast<int>(inCsv.value(slave).size()) + gaps.value(slave);
        QVERIFY2(rows == polls[slave] || rows + 1 == polls[slave],
            qPrintable(QStringLiteral("slave %1: %2 rows, %3 polls").arg(slave).arg(rows).arg(polls[slave])));
    }
    // The faults did reach the collector: wrong shapes are rows without a value, and are counted as such.
    QVERIFY(inCsv.value(3).isEmpty() && inCsv.value(5).isEmpty() && gaps.value(3) >= 10 && gaps.value(5) >= 10);
    QVERIFY(!inCsv.value(2).isEmpty() && gaps.value(2) >= 5);
    QVERIFY2(run.errors().contains(QRegularExpression(QStringLiteral("slave 3: polls \\d+, answers 0, damaged \\d+, "
                                                                     "bad answers [1-9]"))),
        qPrintable(run.errors()));
}

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
