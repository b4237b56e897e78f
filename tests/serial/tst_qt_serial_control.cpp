/*
 * Tests QtSerialControl against a pseudo-terminal. Each test creates a PtyDevice and links its
 * slave path as COMn in a temporary directory, which ORVIK_PORTS_DIR names. A control built with
 * resolveListedPort is then opened by number. The tests drive the control through setCommPort,
 * setSettings, setPortOpen and setOutputData. They watch the far end through the pty's line state
 * and heard bytes, and the near end through a Receiver installed as the OnComm handler. The cases
 * cover line settings, stale bytes, thresholds, the open lock, refusals, losing the device, and
 * handlers that reopen or throw.
 */
#include "pty_device.h"
#include "serial/port_listing.h"
#include "serial/qt_serial_control.h"
#include "wire_kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <ctime>

using namespace orvik;
using orvik::test::hexBytes;
using orvik::test::PtyDevice;

namespace {

// Reads CPU time used by all threads of the process, in milliseconds; time spent asleep does not
// count. For example, 2 s and 345678901 ns gives 2000 + 345 = 2345.
qint64 processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Collects what the program's receive handler would see.
struct Receiver {
    // Every commEvent the handler saw, in arrival order, receive or not.
    QList<int> events;
    QList<int> counts; // bytes waiting at each receive event
    QByteArray bytes;
    bool take = true; // false leaves the bytes in the control
    // Becomes true if any call ran off the application's main thread, and stays true; the |= keeps
    // later on-thread calls from hiding it.
    bool offThread = false;

    // Replaces the control's OnComm handler with one that captures this, so the Receiver must
    // outlive every event the control delivers. Only kComEvReceive events record a waiting count
    // and, when take is set, drain the data.
    void attach(SerialControl& control)
    {
        control.setOnComm([this](SerialControl* sender) {
            offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            events.append(sender->commEvent());
            if (sender->commEvent() == kComEvReceive) {
                counts.append(sender->inBufferCount());
                if (take) bytes += sender->inputData();
            }
        });
    }
};

// Upper bound for each QTRY wait; those waits return as soon as the condition holds, so the bound
// costs time only when a test fails.
constexpr int kWaitMs = 5000;

} // namespace

class TestQtSerialControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void opensAtTheSettings_data();
    void opensAtTheSettings();
    void lineRefusesSettings();
    void bytesBothWaysOnTheWindowThread();
    void staleBytesNeverArrive();
    void discardKeepsBytesInTheDriver();
    void thresholdAndInputLen();
    void secondOpenFails_data();
    void secondOpenFails();
    void refusals_data();
    void refusals();
    void vanishedDeviceReportsOnceAndRests();
    void reopenInsideReceiveHandler();
    void throwingHandlerKeepsPortWorking();

private:
    void plugIn(int number, const PtyDevice& pty);
    // Holds the COMn links; it is created with the test object and removed with it.
    QTemporaryDir m_ports;
};

void TestQtSerialControl::initTestCase()
{
    QVERIFY(m_ports.isValid());
    // Must be set before any control resolves a port number, so every test looks for COMn links in
    // this directory.
    qputenv("ORVIK_PORTS_DIR", m_ports.path().toLocal8Bit());
}

void TestQtSerialControl::cleanup()
{
    // QDir::System is needed here because each test's pty is gone by now, which leaves its link
    // dangling; without that flag the broken links would not be listed.
    for (const QString& name : QDir(m_ports.path()).entryList(QDir::System | QDir::NoDotAndDotDot))
        QFile::remove(m_ports.filePath(name));
}

void TestQtSerialControl::plugIn(int number, const PtyDevice& pty)
{
    const QString link = m_ports.filePath(QStringLiteral("COM%1").arg(number));
    // Any earlier link with this name is removed first, since QFile::link fails when the link name
    // already exists, for example when a test plugs a new pty in under the same number.
    QFile::remove(link);
    QVERIFY(QFile::link(pty.slavePath(), link));
}

// A pty keeps only the rate and the stop-bit flag: it forces 8 data bits without parity and refuses the rest.
void TestQtSerialControl::opensAtTheSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<uint>("baud");
    QTest::addColumn<bool>("twoStopBits");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << 9600u << false;
    QTest::newRow("600,N,8,2") << "600,N,8,2" << 600u << true;
    QTest::newRow("115200,n,8,1") << "115200,n,8,1" << 115200u << false;
    // 1.5 stop bits reach the pty as its two-stop flag, and the unusual rate 250000 must still
    // arrive unchanged.
    QTest::newRow("odd rate, 1.5 stop") << "250000,N,8,1.5" << 250000u << true;
}

void TestQtSerialControl::opensAtTheSettings()
{
    QFETCH(QString, settings);
    QFETCH(uint, baud);
    QFETCH(bool, twoStopBits);
    PtyDevice pty;
    plugIn(7, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(7);
    control.setSettings(settings);
    control.setPortOpen(true);
    // The resolved path equals the pty's slave path, which shows the control followed COM7 through
    // the link.
    QCOMPARE(control.devicePath(), pty.slavePath());
    QCOMPARE(pty.lineState().baud, baud);
    QCOMPARE(pty.lineState().twoStopBits, twoStopBits);
    // A new setting takes effect on the open port at once.
    control.setSettings(QStringLiteral("57600,N,8,1"));
    QCOMPARE(pty.lineState().baud, 57600u);
    QCOMPARE(pty.lineState().twoStopBits, false);
}

void TestQtSerialControl::lineRefusesSettings()
{
    PtyDevice pty;
    plugIn(7, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(7);
    control.setSettings(QStringLiteral("600,E,7,1")); // well formed; checked by the line at the open
    // The text parses, but the pty refuses even parity with 7 data bits, so the failure comes from
    // the open itself.
    QVERIFY_THROWS_EXCEPTION(SerialError, control.setPortOpen(true));
    QVERIFY(!control.portOpen()); // not left half open, holding the lock

    control.setSettings(QStringLiteral("1200,N,8,1"));
    control.setPortOpen(true);
    // A refused change on an open port throws and leaves the port open.
    QVERIFY_THROWS_EXCEPTION(SerialError, control.setSettings(QStringLiteral("600,E,7,1")));
    QVERIFY(control.portOpen());
    // The settings text keeps the last value the line accepted.
    QCOMPARE(control.settings(), QStringLiteral("1200,N,8,1"));
    QCOMPARE(pty.lineState().baud, 1200u); // the rate went back with the refused parity
}

void TestQtSerialControl::bytesBothWaysOnTheWindowThread()
{
    PtyDevice pty;
    plugIn(3, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(3);
    Receiver receiver;
    receiver.attach(control);
    control.setPortOpen(true);
    control.setOutputData(hexBytes("FF 03 00 11 00 06 80 13"));
    QTRY_COMPARE_WITH_TIMEOUT(pty.heard(), hexBytes("FF 03 00 11 00 06 80 13"), kWaitMs);
    pty.send(hexBytes("FF 03 0C 00 01 00 02 00 00 00 0A 00 00 30 39"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes, hexBytes("FF 03 0C 00 01 00 02 00 00 00 0A 00 00 30 39"), kWaitMs);
    // The handler must run on the main thread, where the event loop that QTRY turns is running.
    QVERIFY(!receiver.offThread);
    QVERIFY(!receiver.events.isEmpty());
    QVERIFY(std::all_of(receiver.events.begin(), receiver.events.end(), [](int e) { return e == kComEvReceive; }));
    // The handler drained every byte with inputData, so nothing is left waiting.
    QCOMPARE(control.inBufferCount(), 0);
}

void TestQtSerialControl::staleBytesNeverArrive()
{
    PtyDevice pty;
    plugIn(4, pty);
    pty.send(hexBytes("AA BB CC")); // the line delivered these before the program opened the port
    QtSerialControl control(resolveListedPort);
    control.setCommPort(4);
    Receiver receiver;
    receiver.attach(control);
    control.setPortOpen(true);
    pty.send(hexBytes("01 02"));
    // The exact comparison shows AA BB CC were thrown away at the open rather than delivered
    // later.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes, hexBytes("01 02"), kWaitMs);
}

void TestQtSerialControl::discardKeepsBytesInTheDriver()
{
    PtyDevice pty;
    plugIn(4, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(4);
    control.setPortOpen(true);
    pty.send(hexBytes("01 02"));
    // No handler is attached, so the two bytes stay in the control once an event-loop turn has
    // read them.
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 2, kWaitMs);
    pty.send(hexBytes("03 04 05")); // still in the driver: no event loop has run since
    // Setting the count to zero drops the two buffered bytes; bytes still held by the driver are
    // untouched.
    control.setInBufferCount(0);
    QCOMPARE(control.inBufferCount(), 0);
    // Without an event loop turn the bytes stay in the driver, where only bytesArriving() sees them.
    for (int i = 0; i < 200 && !control.bytesArriving(); ++i)
        QThread::msleep(5);
    // The polling loop sleeps up to 200 × 5 ms = 1 s and runs no event loop in that time.
    QVERIFY(control.bytesArriving());
    // QTRY turns the event loop, which moves the three driver bytes into the control.
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 3, kWaitMs);
    QVERIFY(!control.bytesArriving());
    // Only the new bytes come back, so the earlier 01 02 were really dropped.
    QCOMPARE(control.inputData(), hexBytes("03 04 05"));
}

void TestQtSerialControl::thresholdAndInputLen()
{
    PtyDevice pty;
    plugIn(4, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(4);
    // A threshold of 3 holds back the receive event until 3 bytes wait; an InputLen of 2 caps each
    // inputData read at 2 bytes.
    control.setRThreshold(3);
    control.setInputLen(2);
    Receiver receiver;
    // The handler leaves the bytes in place, so the counts and reads below see the full buffer.
    receiver.take = false;
    receiver.attach(control);
    control.setPortOpen(true);
    pty.send(hexBytes("01 02"));
    QTRY_COMPARE_WITH_TIMEOUT(control.inBufferCount(), 2, kWaitMs);
    pty.send(hexBytes("03"));
    QTRY_VERIFY_WITH_TIMEOUT(!receiver.events.isEmpty(), kWaitMs);
    // Trace: 01 02 leaves 2 bytes waiting and raises no event; 03 brings the count to 3 and raises
    // exactly one event. Reading 2 bytes then leaves 1.
    QCOMPARE(receiver.counts, QList<int> { 3 });
    QCOMPARE(control.inputData(), hexBytes("01 02"));
    QCOMPARE(control.inBufferCount(), 1);
}

void TestQtSerialControl::secondOpenFails_data()
{
    QTest::addColumn<int>("secondName");
    // The same name twice: tst_serial_contract.
    QTest::newRow("second name for the device") << 8;
}

void TestQtSerialControl::secondOpenFails()
{
    QFETCH(int, secondName);
    PtyDevice pty;
    plugIn(7, pty);
    // Both names point to the same pty, so the lock must follow the device and not the name.
    plugIn(8, pty);
    QtSerialControl first(resolveListedPort);
    QtSerialControl second(resolveListedPort);
    first.setCommPort(7);
    second.setCommPort(secondName);
    first.setPortOpen(true);
    QVERIFY_THROWS_EXCEPTION(SerialError, second.setPortOpen(true));
    QVERIFY(!second.portOpen());
    first.setPortOpen(false);
    second.setPortOpen(true); // the lock went with the first close
    QVERIFY(second.portOpen());
}

void TestQtSerialControl::refusals_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("message");
    // Each message is compared with what() text for text.
    QTest::newRow("number naming nothing") << "open 250"
                                           << "COM250 is not a serial port on this machine";
    QTest::newRow("write on a closed port") << "write"
                                            << "COM6: the port is not open";
    QTest::newRow("malformed settings") << "settings"
                                        << "Invalid port settings: ',N,8,1'";
    QTest::newRow("open twice") << "open 6 twice"
                                << "COM6 is already open";
}

void TestQtSerialControl::refusals()
{
    QFETCH(QString, step);
    PtyDevice pty;
    plugIn(6, pty);
    QtSerialControl control(resolveListedPort);
    // Only the open 250 row uses a number with no link behind it.
    control.setCommPort(step == QLatin1String("open 250") ? 250 : 6);
    // Both rows need a port that is already open before the step that fails.
    if (step == QLatin1String("open 6 twice") || step == QLatin1String("settings")) control.setPortOpen(true);
    try {
        if (step == QLatin1String("write"))
            control.setOutputData(hexBytes("01 02"));
        else if (step == QLatin1String("settings"))
            control.setSettings(QStringLiteral(",N,8,1"));
        else
            control.setPortOpen(true);
        // This is reached only when the step did not throw.
        QFAIL("no failure");
    } catch (const SerialError& error) {
        QFETCH(QString, message);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
    // Every refusal leaves the default settings in place.
    QCOMPARE(control.settings(), QStringLiteral("9600,N,8,1"));
    // When the port is open, the line itself still runs at the default rate.
    if (control.portOpen()) QCOMPARE(pty.lineState().baud, 9600u);
    control.setPortOpen(false);
    control.setPortOpen(false); // closing a closed port does nothing
}

void TestQtSerialControl::vanishedDeviceReportsOnceAndRests()
{
    // The pty is held in a unique_ptr so it can be destroyed and a new one plugged in under the
    // same name.
    auto pty = std::make_unique<PtyDevice>();
    plugIn(5, *pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(5);
    Receiver receiver;
    receiver.attach(control);
    control.setPortOpen(true);
    pty->unplug();
    // Exactly one port-lost event arrives and no receive events.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events, QList<int> { kComEventPortLost }, kWaitMs);
    QVERIFY(!control.portOpen());
    // The loss closes the port and clears the resolved path.
    QVERIFY(control.devicePath().isEmpty());

    // The event loop keeps running for a second: a port left open would spin at 100 % of a core.
    const qint64 before = processCpuMs();
    QTest::qWait(1000);
    const qint64 spent = processCpuMs() - before;
    // The bound is 200 ms of CPU in 1000 ms of waiting.
    QVERIFY2(spent < 200, qPrintable(QStringLiteral("%1 ms of CPU in 1 s after the loss").arg(spent)));
    // The second of waiting added no repeated loss events.
    QCOMPARE(receiver.events, QList<int> { kComEventPortLost });

    pty = std::make_unique<PtyDevice>(); // the device comes back under the same name
    plugIn(5, *pty);
    // A plain open works again because the control closed itself when the device was lost.
    control.setPortOpen(true);
    pty->send(hexBytes("42"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.bytes, hexBytes("42"), kWaitMs);
}

void TestQtSerialControl::reopenInsideReceiveHandler()
{
    PtyDevice pty;
    plugIn(2, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(2);
    QByteArray received;
    // The first event, at the default rate, closes the port, switches to 19200 and reopens it from
    // inside the handler. The exact comparison below shows the unread 01 never reaches received;
    // later events, seen at 19200, take the data.
    control.setOnComm([&](SerialControl* sender) {
        if (sender->settings().startsWith(QLatin1String("19200,"))) {
            received += sender->inputData();
            return;
        }
        sender->setPortOpen(false);
        sender->setSettings(QStringLiteral("19200,N,8,1"));
        sender->setPortOpen(true);
    });
    control.setPortOpen(true);
    pty.send(hexBytes("01"));
    // The pty's rate confirms that the reopen inside the handler applied the new settings.
    QTRY_COMPARE_WITH_TIMEOUT(pty.lineState().baud, 19200u, kWaitMs);
    QVERIFY(control.portOpen());
    pty.send(hexBytes("02 03"));
    QTRY_COMPARE_WITH_TIMEOUT(received, hexBytes("02 03"), kWaitMs);
}

void TestQtSerialControl::throwingHandlerKeepsPortWorking()
{
    PtyDevice pty;
    plugIn(2, pty);
    QtSerialControl control(resolveListedPort);
    control.setCommPort(2);
    QByteArray received;
    // Only the first byte makes the handler throw.
    control.setOnComm([&](SerialControl* sender) {
        received += sender->inputData();
        if (received.size() == 1) throw SerialError("boom");
    });
    control.setPortOpen(true);
    // The control reports the exception as a critical message with its what() text; the
    // expectation must be registered before the send that triggers it.
    QTest::ignoreMessage(QtCriticalMsg, "Serial event handler failed: boom");
    pty.send(hexBytes("01"));
    QTRY_COMPARE_WITH_TIMEOUT(received, hexBytes("01"), kWaitMs);
    pty.send(hexBytes("02"));
    // The byte sent after the throw still arrives, so the port and the handler both survived.
    QTRY_COMPARE_WITH_TIMEOUT(received, hexBytes("01 02"), kWaitMs);
}

// The GUI-less main provides the QCoreApplication whose thread Receiver compares against and whose
// event loop the waits run.
QTEST_GUILESS_MAIN(TestQtSerialControl)
#include "tst_qt_serial_control.moc"
