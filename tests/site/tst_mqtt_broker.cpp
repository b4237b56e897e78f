// The MQTT client against a real mosquitto broker on free local ports, read by a real subscriber (mosquitto_sub):
// plain, with a password file, with TLS and a CA made for the test; then one row per fault a site's network and
// broker bring (a link cut under load through a proxy the test owns, a broker restarted without persistence, a name
// that never resolves, a TLS broker away for 20 s, an access list that denies a topic, a topic no broker may take,
// an access list that denies discovery, a password refused then accepted, a broker that never answers, an outage,
// a name slow to resolve, a broker that hangs up on MQTT 5).
#include "collector/site_feed.h"
#include "local_tcp.h"
#include "site/paho/paho_client.h"
#include "site/site_session.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvik;

namespace {

constexpr int kBoundMs = 30'000;

using orvik::testkit::accepts;
using orvik::testkit::freePort;

bool run(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    return p.waitForFinished(kBoundMs) && p.exitCode() == 0;
}

} // namespace

class TestMqttBroker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void publish_data();
    void publish();
    void linkLost_data();
    void linkLost();
    void brokerRestart();
    void nameNeverResolves();
    void tlsBrokerAway();
    void refusedTopics();
    void aclDeniesDiscovery();
    void passwordRefusedThenAccepted();
    void neverAnswers_data();
    void neverAnswers();
    void slowName();
    void hangsUpOnVersion5();

private:
    void startBroker();
    void stopBroker();
    QStringList received(const QString& topic) const;
    MqttSettings settingsFor(const QString& listener) const;

    QTemporaryDir m_dir;
    QProcess m_broker;
    mutable QProcess m_subscriber;
    mutable QString m_heard; // everything the subscriber has printed
    QString m_brokerProgram;
    QMap<QString, int> m_ports; // listener name: port
};

// One broker with four listeners: anonymous, a password file, TLS with a CA made here, and an access list that lets
// anonymous clients publish under t/ only. Without persistence: a restart loses every retained message.
void TestMqttBroker::initTestCase()
{
    m_brokerProgram = QStandardPaths::findExecutable("mosquitto", { "/usr/sbin", "/usr/bin" });
    QVERIFY2(!m_brokerProgram.isEmpty(), "mosquitto is installed by scripts/deps");
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    QVERIFY(run("mosquitto_passwd", { "-b", "-c", d + "/passwd", "ann", "right-password" }, d));
    const QString san = "subjectAltName=IP:127.0.0.1,DNS:localhost";
    QVERIFY(run("openssl",
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA", "-keyout", "ca.key",
            "-out", "ca.crt" },
        d));
    QVERIFY(run("openssl",
        { "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-addext", san, "-keyout", "server.key",
            "-out", "server.csr" },
        d));
    QVERIFY(run("openssl",
        { "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
            "-copy_extensions", "copy", "-out", "server.crt" },
        d));
    QFile acl(d + "/acl");
    QVERIFY(acl.open(QIODevice::WriteOnly));
    acl.write("topic readwrite t/#\n");
    acl.close();
    for (const char* name : { "plain", "password", "tls", "acl" })
        m_ports[name] = freePort();
    QFile conf(d + "/mosquitto.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("user root\nper_listener_settings true\npersistence false\n"
                              "log_type error\nlistener %2 127.0.0.1\nallow_anonymous true\n"
                              "listener %3 127.0.0.1\nallow_anonymous false\npassword_file %1/passwd\n"
                              "listener %4 127.0.0.1\nallow_anonymous true\ncafile %1/ca.crt\ncertfile %1/server.crt\n"
                              "keyfile %1/server.key\nlistener %5 127.0.0.1\nallow_anonymous true\nacl_file %1/acl\n")
                   .arg(d)
                   .arg(m_ports["plain"])
                   .arg(m_ports["password"])
                   .arg(m_ports["tls"])
                   .arg(m_ports["acl"])
                   .toUtf8());
    conf.close();
    startBroker();
    m_subscriber.start("mosquitto_sub",
        { "-h", "127.0.0.1", "-p", QString::number(m_ports["plain"]), "-t", "t/#", "-v", "-q", "1", "-c", "-i",
            "orvik-test-subscriber" });
    QVERIFY(m_subscriber.waitForStarted(kBoundMs));
    // The subscription is in place once a retained probe comes back.
    QProcess probe;
    probe.start("mosquitto_pub",
        { "-h", "127.0.0.1", "-p", QString::number(m_ports["plain"]), "-t", "t/probe", "-m", "x", "-q", "1", "-r" });
    QVERIFY(probe.waitForFinished(kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(!received("t/probe").isEmpty(), kBoundMs);
}

void TestMqttBroker::startBroker()
{
    m_broker.setProcessChannelMode(QProcess::ForwardedChannels);
    m_broker.start(m_brokerProgram, { "-c", m_dir.path() + "/mosquitto.conf" });
    QVERIFY(m_broker.waitForStarted(kBoundMs));
    for (int port : m_ports)
        QTRY_VERIFY_WITH_TIMEOUT(accepts(port), kBoundMs);
}

void TestMqttBroker::stopBroker()
{
    m_broker.terminate();
    QVERIFY(m_broker.waitForFinished(kBoundMs));
}

void TestMqttBroker::cleanupTestCase()
{
    for (QProcess* p : { &m_subscriber, &m_broker }) {
        p->terminate();
        p->waitForFinished(kBoundMs);
    }
}

// The payloads that arrived on one topic, in order ("-v" prints each as "topic payload").
QStringList TestMqttBroker::received(const QString& topic) const
{
    m_heard += QString::fromUtf8(m_subscriber.readAllStandardOutput());
    QStringList payloads;
    for (const QString& line : m_heard.split('\n')) {
        if (line.startsWith(topic + ' ')) payloads << line.mid(topic.size() + 1);
    }
    return payloads;
}

MqttSettings TestMqttBroker::settingsFor(const QString& listener) const
{
    MqttSettings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_ports[listener];
    s.tls = listener == "tls";
    return s;
}

void TestMqttBroker::publish_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("testCa"); // the CA made here, else the system's CA folder
    QTest::addColumn<QString>("refusal"); // empty: publishes
    // clang-format off
    QTest::newRow("plain") << "plain" << "" << "" << false << "";
    QTest::newRow("right password") << "password" << "ann" << "right-password" << false << "";
    QTest::newRow("wrong password") << "password" << "ann" << "wrong" << false << "Not authorized (0x87)";
    QTest::newRow("tls with the test CA") << "tls" << "" << "" << true << "";
    QTest::newRow("tls, certificate not trusted") << "tls" << "" << "" << false << "SSL routines: certificate verify failed";
    // clang-format on
}

// Publishes one message; when the broker takes it, the subscriber hears it, and dropping the connection without a
// goodbye gives the last will.
void TestMqttBroker::publish()
{
    QFETCH(QString, listener);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, testCa);
    QFETCH(QString, refusal);
    MqttSettings s = settingsFor(listener);
    s.user = user;
    s.password = password;
    if (testCa) s.caFile = m_dir.path() + "/ca.crt";
    const QString topic = QStringLiteral("t/%1").arg(QTest::currentDataTag()).replace(' ', '_');
    PahoClient publisher;
    publisher.start(s, topic, { topic + "/will", "offline", false });
    publisher.publish({ topic, "hello", false });
    if (!refusal.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(publisher.state() == MqttClient::State::Refused, kBoundMs);
        QCOMPARE(publisher.reason(), refusal);
        QCOMPARE(publisher.waiting(), 1u);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(publisher.state() == MqttClient::State::Connected, kBoundMs);
    // As the program closes: the event loop no longer runs, the flush alone takes the broker's acknowledgement.
    publisher.publish({ topic, "bye", false });
    publisher.flush(kBoundMs);
    QCOMPARE(publisher.sent(), 2u);
    QTRY_COMPARE_WITH_TIMEOUT(received(topic), (QStringList { "hello", "bye" }), kBoundMs);
    publisher.stop();
    QTRY_COMPARE_WITH_TIMEOUT(received(topic + "/will"), QStringList { "offline" }, kBoundMs);
}

namespace {

// CPU this process has used so far (user and system), from /proc/self/stat.
qint64 cpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// A line as the window publishes it: its status online on every connect (the last will says offline), and a
// numbered distance at every polling tick. It notes the longest gap between ticks, as a polling window would.
struct PolledLine {
    PolledLine(PahoClient& lineClient, const QString& lineTopic)
        : client(lineClient)
        , topic(lineTopic)
    {
        client.setEvents({ {}, [this] { this->client.publish({ this->topic + "/status", "online", true }); }, {}, {} });
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            longestGapMs = std::max(longestGapMs, sinceTick.restart());
            this->client.publish({ this->topic, QByteArray::number(next++), false });
        });
    }
    void start(int intervalMs)
    {
        sinceTick.start();
        ticker.start(intervalMs);
    }
    QStringList expected() const
    {
        QStringList numbers;
        for (int i = 0; i < next; ++i)
            numbers << QString::number(i);
        return numbers;
    }
    MqttMessage will() const { return { topic + "/status", "offline", true }; }

    PahoClient& client;
    QString topic;
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    int next = 0;
};

} // namespace

void TestMqttBroker::linkLost_data()
{
    QTest::addColumn<int>("awayMs"); // 0: frozen for a second, then reset
    QTest::newRow("cut") << 0;
    QTest::newRow("outage") << 16'000;
}

// Under a line publishing every 20 ms, the proxy either freezes the link (messages in flight both ways) then resets
// it, or takes the broker away for sixteen seconds (connections refused). The broker publishes the last will, the
// client reconnects by itself, back within seconds of the broker (a backoff doubling to a minute would try next 15 s
// after its return), the line says online again, and every distance arrives once, in order, the held ones before
// those published since.
void TestMqttBroker::linkLost()
{
    QFETCH(int, awayMs);
    const QString topic = QStringLiteral("t/") + QTest::currentDataTag();
    TcpProxy proxy { quint16(m_ports["plain"]) };
    MqttSettings s = settingsFor("plain");
    s.port = proxy.port();
    PahoClient client;
    PolledLine line(client, topic);
    client.start(s, QTest::currentDataTag(), line.will());
    line.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(received(topic).size() >= 50, kBoundMs);
    if (awayMs == 0) {
        proxy.freeze();
        QTest::qWait(1000); // fifty more distances published while nothing passes
        proxy.cut();
    } else {
        proxy.setAway(true);
        QTest::qWait(awayMs);
        proxy.setAway(false);
    }
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Connected, kBoundMs);
    qInfo("connected again %lld ms after the broker", back.elapsed());
    QVERIFY2(back.elapsed() < 10'000, qPrintable(QString::number(back.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(received(topic + "/status"), (QStringList { "online", "offline", "online" }), kBoundMs);
    const int before = line.next;
    QTRY_VERIFY_WITH_TIMEOUT(line.next >= before + 50, kBoundMs);
    line.ticker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(received(topic), line.expected(), kBoundMs);
    QCOMPARE(client.dropped(), 0u);
}

// A broker restarted without persistence has lost every retained message and published the last will: the client's
// reconnect tells the owner, whose announcements bring the line's status back.
void TestMqttBroker::brokerRestart()
{
    PahoClient client;
    PolledLine line(client, "t/restart");
    client.start(settingsFor("plain"), "restart", line.will());
    QTRY_COMPARE_WITH_TIMEOUT(received("t/restart/status"), QStringList { "online" }, kBoundMs);
    stopBroker();
    startBroker();
    // The broker publishes the will as it shuts down. The subscriber subscribes again, and hears the status back
    // live, or as the broker's retained message, or both.
    QTRY_VERIFY_WITH_TIMEOUT(received("t/restart/status").size() >= 3, 2 * kBoundMs);
    const QStringList statuses = received("t/restart/status");
    QCOMPARE(statuses.mid(0, 3), (QStringList { "online", "offline", "online" }));
    QCOMPARE(statuses.mid(3), QStringList(statuses.size() - 3, "online"));
}

// The broker's name takes ten seconds to fail at every attempt: the owner's thread goes on publishing at its
// polling ticks on time, and the dialog says why no link is made.
void TestMqttBroker::nameNeverResolves()
{
    QVERIFY2(qEnvironmentVariable("ORVIK_SLOW_NAME") == "broker.slow.test", "the test runs with the resolver shim");
    MqttSettings s = settingsFor("plain");
    s.host = "broker.slow.test";
    PahoClient client;
    PolledLine line(client, "t/slow");
    client.start(s, "slow", line.will());
    line.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Reconnecting, kBoundMs);
    QTest::qWait(3000); // into the next attempt's ten seconds
    QVERIFY2(line.longestGapMs < 200, qPrintable(QString::number(line.longestGapMs)));
    QCOMPARE(client.sent(), 0u);
    QCOMPARE(client.waiting(), std::size_t(line.next));
    // The session's thread waits with the library for the name; the client goes once it is free.
    line.ticker.stop();
    client.stop();
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Off, kBoundMs);
}

// The TLS broker goes for 20 s (connections refused) and comes back: the client retries with its doubling delay and
// no spinning, and is connected again within one delay of its return.
void TestMqttBroker::tlsBrokerAway()
{
    MqttSettings s = settingsFor("tls");
    s.caFile = m_dir.path() + "/ca.crt";
    PahoClient client;
    PolledLine line(client, "t/tls");
    client.start(s, "tls", line.will());
    QTRY_COMPARE_WITH_TIMEOUT(received("t/tls/status"), QStringList { "online" }, kBoundMs);
    stopBroker();
    const qint64 cpuBefore = cpuMs();
    QElapsedTimer away;
    away.start();
    QTest::qWait(20'000);
    const qint64 cpuAway = cpuMs() - cpuBefore;
    QVERIFY2(cpuAway * 100 < away.elapsed() * 5, qPrintable(QStringLiteral("%1 ms of CPU").arg(cpuAway)));
    QVERIFY(client.state() == MqttClient::State::Reconnecting);
    startBroker();
    // The delays double up to 16 s after 20 s away; the next one is at most 32 s.
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Connected, 40'000);
}

// A topic the access list denies is refused by the broker (MQTT 5's reason code) and one no broker may take (a
// wildcard) by the client itself: each counted and shown, dropped, and the next message goes through.
void TestMqttBroker::refusedTopics()
{
    PahoClient client;
    client.start(settingsFor("acl"), "acl", { "t/acl/status", "offline", true });
    client.publish({ "homeassistant/sensor/x/config", "{}", true });
    client.publish({ "plant/+/x/status", "online", true });
    client.publish({ "t/acl", "after", false });
    QTRY_COMPARE_WITH_TIMEOUT(received("t/acl"), QStringList { "after" }, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(client.refused(), 2u, kBoundMs);
    QCOMPARE(client.sent(), 1u);
    QCOMPARE(client.waiting(), 0u);
    QCOMPARE(client.lastRefusal(), QStringLiteral("homeassistant/sensor/x/config: Not authorized (0x87)"));
}

namespace {

// A site session over the Paho client, as both programs run it; the client stays reachable for its own counts, and
// every event is kept.
struct Site {
    explicit Site(const MqttSettings& settings)
        : session(
            QStringLiteral("test"), QStringLiteral("pc1"), [this](const SiteEvent& e) { events.push_back(e); },
            [this](QString*) {
                auto made = std::make_unique<PahoClient>();
                client = made.get();
                return made;
            })
    {
        session.apply(settings);
    }
    PahoClient* client = nullptr;
    std::vector<SiteEvent> events;
    SiteSession session;
};

} // namespace

// The access list lets the line publish under t/ only, so every discovery message is refused: the link stays up
// (the line's status said online once), the distances flow, and after a reconnect no refused topic is sent again.
void TestMqttBroker::aclDeniesDiscovery()
{
    TcpProxy proxy { quint16(m_ports["acl"]) };
    MqttSettings s = settingsFor("acl");
    s.port = proxy.port();
    s.prefix = "t/ha";
    s.homeAssistant = true;
    Site site(s);
    site.session.lineUp("L");
    for (qint32 i = 0; i < 3; ++i)
        for (quint8 slave = 1; slave <= 2; ++slave)
            site.session.distance(slave, i, QDateTime::currentMSecsSinceEpoch());
    QTRY_COMPARE_WITH_TIMEOUT(received("t/ha/L/2/distance").size(), 3, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(site.client->waiting(), 0u, kBoundMs);
    QCOMPARE(site.session.status().refusedTopics.size(), 2);
    QVERIFY(!received("t/ha/L/status").contains("offline"));
    // The first connect may send a discovery message twice (queued, and announced) before the broker's answer.
    const quint64 refused = site.client->refused();
    proxy.cut();
    QTRY_COMPARE_WITH_TIMEOUT(received("t/ha/L/status").count("offline"), 1, kBoundMs); // the will
    site.session.distance(1, 9, QDateTime::currentMSecsSinceEpoch());
    QTRY_COMPARE_WITH_TIMEOUT(received("t/ha/L/1/distance").size(), 4, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(site.client->waiting(), 0u, kBoundMs);
    QCOMPARE(site.client->refused(), refused);
}

// A user the broker does not know yet is refused and asked again, ever less often; once the password file has it,
// the next attempt connects and what waited goes out.
void TestMqttBroker::passwordRefusedThenAccepted()
{
    MqttSettings s = settingsFor("password");
    s.user = "bob";
    s.password = "later";
    PahoClient client;
    client.start(s, "bob", { "t/bob/status", "offline", true });
    client.publish({ "t/bob", "waited", false });
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Refused, kBoundMs);
    QVERIFY(run("mosquitto_passwd", { "-b", m_dir.path() + "/passwd", "bob", "later" }, m_dir.path()));
    ::kill(pid_t(m_broker.processId()), SIGHUP); // the broker reads its password file again
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == MqttClient::State::Connected, kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(received("t/bob"), QStringList { "waited" }, kBoundMs);
}

void TestMqttBroker::neverAnswers_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed port") << "127.0.0.1" << true << "TCP/TLS connect failure";
    QTest::newRow("name never resolves") << "broker.slow.test" << false << "broker.slow.test: ";
}

// A broker that never answers is said in the journal at its first failure, with the reason and what is waiting.
void TestMqttBroker::neverAnswers()
{
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    QFETCH(QString, reason);
    MqttSettings s = settingsFor("plain");
    s.host = host;
    if (closedPort) s.port = freePort();
    Site site(s);
    site.session.lineUp("L");
    const auto down = [&] {
        return std::find_if(site.events.begin(), site.events.end(),
            [](const SiteEvent& e) { return e.status.link == SiteStatus::Link::Reconnecting; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(down() != site.events.end(), kBoundMs);
    const QString line = collector::SiteFeed::journalLine(*down());
    const QString broker = QStringLiteral("%1:%2").arg(host).arg(s.port);
    QVERIFY2(line.startsWith("MQTT: " + broker + " not reached: " + reason), qPrintable(line));
    QVERIFY2(line.endsWith("1 waiting, 0 dropped, 0 refused"), qPrintable(line));
}

// A name that takes ten seconds to resolve has a time limit of its own: the connect still has its whole time.
void TestMqttBroker::slowName()
{
    MqttSettings s = settingsFor("plain");
    s.host = "broker.late.test";
    PahoClient client;
    client.start(s, "late", { "t/late/status", "offline", true });
    client.publish({ "t/late", "through", false });
    QTRY_COMPARE_WITH_TIMEOUT(received("t/late"), QStringList { "through" }, kBoundMs);
}

// A broker that hangs up on an MQTT 5 CONNECT is asked in MQTT 3.1.1 at once.
void TestMqttBroker::hangsUpOnVersion5()
{
    TcpProxy proxy { quint16(m_ports["plain"]) };
    proxy.hangUpOnVersion5();
    MqttSettings s = settingsFor("plain");
    s.port = proxy.port();
    PahoClient client;
    client.start(s, "v311", { "t/v311/status", "offline", true });
    client.publish({ "t/v311", "through", false });
    QTRY_COMPARE_WITH_TIMEOUT(received("t/v311"), QStringList { "through" }, kBoundMs);
    QCOMPARE(proxy.versions(), (QList<int> { 5, 4 }));
}

QTEST_MAIN(TestMqttBroker)
#include "tst_mqtt_broker.moc"
