// The devices on the simulated line, driven without a pty: replies byte for byte, exceptions, rate switching,
// measurements and the distance wave.
#include "distance_source.h"
#include "line_rate.h"
#include "sensor_line.h"
#include "wire.h"

#include <QSet>
#include <QTest>
#include <QtEndian>

using namespace orvik::sim;

namespace {

// Fixed distance 1234.5 mm; sensors 1-5 and 16 only; the configured device answers under 255.
LineConfig testConfig()
{
    LineConfig config;
    // Address 16 is served and 17 is not; the "sensor 16", "address 17" and "sensor not served"
    // rows depend on this exact list.
    config.slaves = { 1, 2, 3, 4, 5, 16 };
    // The distance is kept in tenths of a millimetre, so 12345 is 1234.5 mm and shows up in
    // replies as the register pair 00 00 30 39 (0x3039 = 12345).
    config.distance = DistanceSource::fixed(12345);
    // With this set, the device asked at 255 replies with FF as its address;
    // answersUnderItsLogicalAddress clears it to see the other behaviour.
    config.answerUnder255 = true;
    return config;
}

// "[@baud ]REQUEST -> [REPLY]": a request heard at a speed (9600 unless given) and the reply it must get.
struct Exchange {
    // The request bytes together with the speed they were heard at; a speed other than the line's
    // rate makes the line ignore the frame.
    RxFrame frame;
    // Empty when the line must stay silent, and also when the text has no arrow, as in
    // requestText.
    QByteArray reply;
};

// Splits the text at the arrow. The left side may start with "@baud ", which sets the speed and is
// removed before the hex is parsed. For example, "@19200 FF 03 ..." gives baud 19200 and the bytes
// FF 03 ... .
Exchange exchangeOf(const QString& text)
{
    QString request = text.section(QStringLiteral("->"), 0, 0).trimmed();
    Exchange ex;
    ex.frame.baud = 9600;
    if (request.startsWith(u'@')) {
        // The first word "@19200" loses its '@' through mid(1); a speed that cannot be parsed
        // gives 0, which no line rate matches.
        ex.frame.baud = request.section(u' ', 0, 0).mid(1).toInt();
        request = request.section(u' ', 1);
    }
    ex.frame.bytes = fromHex(request);
    ex.reply = fromHex(text.section(QStringLiteral("->"), 1, 1));
    return ex;
}

// Like the session: a switch of rate takes effect once the reply has left.
Outcome play(SensorLine& line, const RxFrame& frame, double seconds = 0.0)
{
    // handle only reports a new rate; applying it after the reply is built is what lets the echo
    // of a rate write go out at the old speed.
    Outcome out = line.handle(frame, seconds);
    if (out.switchRate) line.switchRate(*out.switchRate);
    return out;
}

} // namespace

// Each slot with a _data twin runs once per row added there.
class TestSimDevices : public QObject {
    Q_OBJECT
private slots:
    void crcFrames_data();
    void crcFrames();
    void conversation_data();
    void conversation();
    void oddShapes_data();
    void oddShapes();
    void answersUnderItsLogicalAddress();
    void requestText_data();
    void requestText();
    void rateSwitchOnlyOnRateWrite();
    void measurementSamplesTheTarget();
    void waveIsSlowAndPlausible();
    void rateRegister_data();
    void rateRegister();
};

// Each row pairs a body with the frame that withCrc must build, which is the body followed by two
// CRC bytes, low byte first. The last row is the ASCII digits 1 to 9, whose CRC-16/MODBUS check
// value 0x4B37 appears as 37 4B.
void TestSimDevices::crcFrames_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("frame");
    QTest::newRow("device info read") << "FF 03 00 11 00 06"
                                      << "FF 03 00 11 00 06 80 13";
    QTest::newRow("poll 1") << "01 03 00 15 00 02"
                            << "01 03 00 15 00 02 D5 CF";
    QTest::newRow("poll 16") << "10 03 00 15 00 02"
                             << "10 03 00 15 00 02 D6 8E";
    QTest::newRow("measure") << "FF 06 00 10 00 01"
                             << "FF 06 00 10 00 01 5C 11";
    QTest::newRow("calibrate") << "FF 06 00 58 00 0B"
                               << "FF 06 00 58 00 0B 5C 00";
    QTest::newRow("rate 9600") << "FF 06 00 18 25 80"
                               << "FF 06 00 18 25 80 07 23";
    QTest::newRow("check string") << "31 32 33 34 35 36 37 38 39"
                                  << "31 32 33 34 35 36 37 38 39 37 4B";
}

void TestSimDevices::crcFrames()
{
    QFETCH(QString, body);
    QFETCH(QString, frame);
    // The frames are compared as hex text so that a mismatch prints readably.
    const QByteArray framed = withCrc(fromHex(body));
    QCOMPARE(toHex(framed), frame);
    QVERIFY(crcValid(framed));
    // Every position is flipped, the two CRC bytes included, and each single flip must make the
    // frame fail the check.
    for (qsizetype i = 0; i < framed.size(); ++i) {
        QByteArray hit = framed;
        hit[i] = static_cast<char>(hit[i] ^ 0x10);
        QVERIFY2(!crcValid(hit), qPrintable(QStringLiteral("byte %1 flipped").arg(i)));
    }
}

// All the exchanges of a row are played in order on one fresh line, so written registers and a
// changed rate carry from one exchange to the next. Rows with a single exchange check one reply or
// exception on the initial state.
void TestSimDevices::conversation_data()
{
    QTest::addColumn<QStringList>("exchanges");
    // clang-format off
    QTest::newRow("device info at start") << QStringList {
        "FF 03 00 11 00 06 80 13 -> FF 03 0C 00 00 00 01 00 00 00 01 00 00 30 39 09 72" };
    QTest::newRow("written values read back") << QStringList {
        "FF 06 00 11 00 03 8C 10 -> FF 06 00 11 00 03 8C 10",
        "FF 06 00 13 01 2C 6D 9C -> FF 06 00 13 01 2C 6D 9C",
        "FF 06 00 14 00 40 DD E0 -> FF 06 00 14 00 40 DD E0",
        "FF 03 00 11 00 04 01 D2 -> FF 03 08 00 03 00 01 01 2C 00 40 6D 39" };
    QTest::newRow("trigger reads 0") << QStringList { "FF 03 00 10 00 01 90 11 -> FF 03 02 00 00 91 90" };
    QTest::newRow("rate reads 9600") << QStringList { "FF 03 00 18 00 01 11 D3 -> FF 03 02 25 80 8A A0" };
    QTest::newRow("service command kept") << QStringList {
        "FF 06 00 58 00 21 DD DF -> FF 06 00 58 00 21 DD DF",
        "FF 03 00 58 00 01 10 07 -> FF 03 02 00 21 51 88" };
    // Register 23 (0x17) lies in a gap of the map, so exception 02 is returned; a range that
    // merely crosses the gap fails the same way.
    QTest::newRow("hole at 23") << QStringList { "FF 03 00 17 00 01 21 D0 -> FF 83 02 A1 01" };
    QTest::newRow("range over the hole") << QStringList { "FF 03 00 16 00 03 F1 D1 -> FF 83 02 A1 01" };
    QTest::newRow("past the map") << QStringList { "FF 03 00 58 00 02 50 06 -> FF 83 02 A1 01" };
    // Counts outside what a read accepts, 126 (0x7E) here and 0 in the next row, give exception 03
    // rather than 02.
    QTest::newRow("count 126") << QStringList { "FF 03 00 58 00 7E 51 E7 -> FF 83 03 60 C1" };
    QTest::newRow("count 0") << QStringList { "FF 03 00 10 00 00 51 D1 -> FF 83 03 60 C1" };
    QTest::newRow("function 4") << QStringList { "FF 04 00 15 00 02 75 D1 -> FF 84 01 E3 30" };
    QTest::newRow("mode 4") << QStringList { "FF 06 00 11 00 04 CD D2 -> FF 86 03 63 91" };
    QTest::newRow("logical 0") << QStringList { "FF 06 00 14 00 00 DC 10 -> FF 86 03 63 91" };
    QTest::newRow("logical 65") << QStringList { "FF 06 00 14 00 41 1C 20 -> FF 86 03 63 91" };
    // A value that is no known rate is refused with exception 03, and the rate register still
    // reads 0x2580 = 9600 afterwards.
    QTest::newRow("no such rate") << QStringList {
        "FF 06 00 18 12 34 11 64 -> FF 86 03 63 91",
        "FF 03 00 18 00 01 11 D3 -> FF 03 02 25 80 8A A0" };
    QTest::newRow("physical read-only") << QStringList { "FF 06 00 12 00 05 FC 12 -> FF 86 02 A2 51" };
    QTest::newRow("service 12") << QStringList { "FF 06 00 58 00 0C 1D C2 -> FF 86 03 63 91" };
    // After the echo the line is at 19200: the same read sent at 9600 gets silence, and at 19200
    // it is answered, with the sensors moved along too.
    QTest::newRow("rate switch after echo") << QStringList {
        "FF 06 00 18 4B 00 2A E3 -> FF 06 00 18 4B 00 2A E3",
        "FF 03 00 18 00 01 11 D3 -> ",
        "@19200 FF 03 00 18 00 01 11 D3 -> FF 03 02 4B 00 A7 60",
        "@19200 03 03 00 15 00 02 D4 2D -> 03 03 04 00 00 30 39 0D E1" };
    QTest::newRow("switch to 115200") << QStringList {
        "FF 06 00 18 C2 00 4D 73 -> FF 06 00 18 C2 00 4D 73",
        "@115200 FF 03 00 11 00 02 81 D0 -> FF 03 04 00 00 00 01 24 3C" };
    // Every request in this group is dropped without a reply: wrong speed, bad CRC, a frame too
    // short, or a read one byte too long.
    QTest::newRow("wrong speed") << QStringList { "@600 FF 03 00 11 00 06 80 13 -> " };
    QTest::newRow("bad crc") << QStringList { "FF 03 00 11 00 06 80 12 -> " };
    QTest::newRow("too short") << QStringList { "FF 03 -> " };
    QTest::newRow("read with extra byte") << QStringList { "FF 03 00 11 00 06 00 80 13 -> " };
    // A sensor answers a two-register read at register 21 with the fixed distance 0x00003039 =
    // 12345.
    QTest::newRow("sensor distance") << QStringList { "03 03 00 15 00 02 D4 2D -> 03 03 04 00 00 30 39 0D E1" };
    QTest::newRow("sensor 16") << QStringList { "10 03 00 15 00 02 D6 8E -> 10 03 04 00 00 30 39 2F 20" };
    QTest::newRow("sensor low word") << QStringList { "03 03 00 16 00 01 64 2C -> 03 03 02 30 39 15 96" };
    // Sensors refuse anything beyond the distance registers: reads past them get exception 02,
    // writes get 02, and other functions get 01.
    QTest::newRow("sensor beyond distance") << QStringList { "03 03 00 15 00 03 15 ED -> 03 83 02 61 31" };
    QTest::newRow("sensor info read") << QStringList { "03 03 00 11 00 01 D5 ED -> 03 83 02 61 31" };
    QTest::newRow("sensor write") << QStringList { "03 06 00 15 00 01 58 2C -> 03 86 02 62 61" };
    QTest::newRow("sensor function 16") << QStringList { "03 10 00 15 00 01 11 EF -> 03 90 01 2C 00" };
    // Address 6 is not in the slave list, 17 is outside it, and 0 is a broadcast; none of them
    // gets a reply.
    QTest::newRow("sensor not served") << QStringList { "06 03 00 15 00 02 D4 78 -> " };
    QTest::newRow("address 17") << QStringList { "11 03 00 15 00 02 D7 5F -> " };
    QTest::newRow("broadcast") << QStringList { "00 03 00 15 00 02 D4 1E -> " };
    // clang-format on
}

void TestSimDevices::conversation()
{
    QFETCH(QStringList, exchanges);
    SensorLine line(testConfig());
    for (const QString& text : exchanges) {
        const Exchange ex = exchangeOf(text);
        // An empty frame means the row's hex could not be parsed, so the row itself is at fault.
        QVERIFY2(!ex.frame.bytes.isEmpty(), qPrintable(text));
        const Outcome out = play(line, ex.frame);
        QVERIFY2(toHex(out.reply) == toHex(ex.reply), qPrintable(text + QStringLiteral(" got ") + toHex(out.reply)));
    }
}

// Sensor 3 answers its distance polls in a wrong shape; sensor 2 is not touched.
void TestSimDevices::oddShapes_data()
{
    // The shape name is turned into an odd shape by parseOddShape and attached to address 3 only.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("replies"); // to successive polls of sensor 3
    const QString intact = "03 03 04 00 00 30 39 0D E1";
    // clang-format off
    QTest::newRow("one register") << "one-register" << QStringList { "03 03 02 00 00 C1 84" };
    QTest::newRow("four registers") << "four-registers" << QStringList { "03 03 08 00 00 30 39 00 00 00 00 07 9A" };
    QTest::newRow("function 4") << "function-4" << QStringList { "03 04 04 00 00 30 39 0C 56" };
    QTest::newRow("byte count") << "byte-count" << QStringList { "03 03 06 00 00 30 39 74 21" };
    QTest::newRow("write echo") << "write-echo" << QStringList { "03 06 00 15 30 39 4D FE" };
    // Shapes apply poll by poll in this order, so the intact reply alternates with three different
    // wrong shapes.
    QTest::newRow("mixed") << "mixed" << QStringList { intact, "03 03 02 00 00 C1 84", intact,
        "03 03 08 00 00 30 39 00 00 00 00 07 9A", intact, "03 04 04 00 00 30 39 0C 56" };
    // clang-format on
}

void TestSimDevices::oddShapes()
{
    QFETCH(QString, shape);
    QFETCH(QStringList, replies);
    LineConfig config = testConfig();
    // Only address 3 gets the shape; the poll of sensor 2 after each one checks that the other
    // addresses keep the intact reply.
    config.oddShapes.byAddress.insert(3, *parseOddShape(shape));
    SensorLine line(config);
    for (const QString& reply : replies) {
        QCOMPARE(toHex(play(line, exchangeOf("03 03 00 15 00 02 D4 2D -> ").frame).reply), reply);
        QCOMPARE(toHex(play(line, exchangeOf("02 03 00 15 00 02 D5 FC -> ").frame).reply),
            QStringLiteral("02 03 04 00 00 30 39 1D 21"));
    }
}

// By default the device asked at 255 answers under its logical address; a write of 20 changes it once confirmed.
void TestSimDevices::answersUnderItsLogicalAddress()
{
    // Without answerUnder255 the device replies as 01. The echo of writing 0x40 to register 20
    // still carries 01; the next reply, the echo of the 19200 rate write, already carries 40. The
    // last request is then sent at 19200.
    LineConfig config = testConfig();
    config.answerUnder255 = false;
    SensorLine line(config);
    for (const char* text : { "FF 03 00 11 00 06 80 13 -> 01 03 0C 00 00 00 01 00 00 00 01 00 00 30 39 77 32",
             "FF 06 00 14 00 40 DD E0 -> 01 06 00 14 00 40 C8 3E", "FF 06 00 18 4B 00 2A E3 -> 40 06 00 18 4B 00 30 2C",
             "@19200 FF 03 00 17 00 01 21 D0 -> 40 83 02 90 E5" }) {
        const Exchange ex = exchangeOf(QString::fromLatin1(text));
        QCOMPARE(toHex(play(line, ex.frame).reply), toHex(ex.reply));
    }
}

void TestSimDevices::requestText_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("text");
    // The text describes each request in decimal: 0x11 is register 17, 0x18 is 24, and 0xC200 =
    // 49664 is the register form of 115200. Frames that are ignored get the reason instead.
    QTest::newRow("info") << "FF 03 00 11 00 06 80 13"
                          << "read 255 reg 17 x6";
    QTest::newRow("poll") << "03 03 00 15 00 02 D4 2D"
                          << "read 3 reg 21 x2";
    QTest::newRow("rate") << "FF 06 00 18 C2 00 4D 73"
                          << "write 255 reg 24 = 49664 (115200 baud)";
    QTest::newRow("bad rate") << "FF 06 00 18 12 34 11 64"
                              << "write 255 reg 24 = 4660 (no such rate)";
    QTest::newRow("function 4") << "FF 04 00 15 00 02 75 D1"
                                << "function 4 to 255";
    QTest::newRow("speed") << "@600 FF 03 00 11 00 06 80 13"
                           << "ignored: speed 600 != 9600";
    QTest::newRow("crc") << "FF 03 00 11 00 06 80 12"
                         << "ignored: bad crc";
    QTest::newRow("address") << "11 03 00 15 00 02 D7 5F"
                             << "ignored: address 17 not served";
    QTest::newRow("length") << "FF 03 00 11 00 06 00 12 A0"
                            << "ignored: function 3 frame of 9 bytes";
}

void TestSimDevices::requestText()
{
    QFETCH(QString, request);
    QFETCH(QString, text);
    SensorLine line(testConfig());
    // handle is used directly because only the description matters here, not a rate switch.
    const Outcome out = line.handle(exchangeOf(request).frame, 0.0);
    QCOMPARE(out.request, text);
    // wrongSpeed must be set exactly for the row whose description is about speed.
    QCOMPARE(out.wrongSpeed, text.contains(u"speed"));
}

void TestSimDevices::rateSwitchOnlyOnRateWrite()
{
    SensorLine line(testConfig());
    // A write to register 17 and a refused rate write must not ask for a switch; only the valid
    // write of 0xC200 yields 115200.
    const Outcome mode = line.handle(exchangeOf("FF 06 00 11 00 03 8C 10").frame, 0.0);
    QVERIFY(!mode.switchRate);
    const Outcome refused = line.handle(exchangeOf("FF 06 00 18 12 34 11 64").frame, 0.0);
    QVERIFY(!refused.switchRate);
    const Outcome rate = line.handle(exchangeOf("FF 06 00 18 C2 00 4D 73").frame, 0.0);
    QCOMPARE(rate.switchRate, std::optional<int>(115200));
    // The echo still leaves at the old speed: the model alone does not switch.
    QCOMPARE(line.rate(), 9600);
}

void TestSimDevices::measurementSamplesTheTarget()
{
    LineConfig config = testConfig();
    config.distance = DistanceSource::wave();
    SensorLine line(config);
    // A two-register distance read from the device at 255, answered from unit 0 of the wave.
    const RxFrame readDistance = exchangeOf("FF 03 00 15 00 02 C0 11").frame;
    const QByteArray before = line.handle(readDistance, 10.0).reply;
    QCOMPARE(toHex(line.handle(readDistance, 10.0).reply), toHex(before)); // held, not live
    // Writing 1 to register 16 triggers a measurement at t = 10, and the echo comes back
    // unchanged.
    QCOMPARE(toHex(line.handle(exchangeOf("FF 06 00 10 00 01 5C 11").frame, 10.0).reply), "FF 06 00 10 00 01 5C 11");
    const QByteArray after = line.handle(readDistance, 20.0).reply;
    // This holds only if the wave at 10 s differs from the value held before the trigger.
    QVERIFY(after != before);
    // The read at 20 s returns the value sampled at the trigger time, 10 s, not the value at 20 s.
    const qint32 expected = config.distance.at(0, 10.0);
    // Bytes 3 to 6 follow the address, function and byte count, and carry the 32-bit distance
    // big-endian.
    const QByteArray value = after.mid(3, 4);
    QCOMPARE(qFromBigEndian<qint32>(value.constData()), expected);
    // Continuous mode follows the target on every read.
    line.handle(exchangeOf("FF 06 00 11 00 02 4D D0").frame, 20.0);
    QCOMPARE(qFromBigEndian<qint32>(line.handle(readDistance, 30.0).reply.mid(3, 4).constData()),
        config.distance.at(0, 30.0));
}

void TestSimDevices::waveIsSlowAndPlausible()
{
    const DistanceSource wave = DistanceSource::wave();
    QSet<qint32> atStart;
    // Units 0 to 16 are checked every half second up to 199.5 s. Each must stay between 10000 and
    // 70000 (1 m to 7 m in tenths of a millimetre), move by less than 300 per step, and swing by
    // more than 3000 overall.
    for (int unit = 0; unit <= 16; ++unit) {
        atStart.insert(wave.at(unit, 0.0));
        qint32 low = wave.at(unit, 0.0);
        qint32 high = low;
        for (double t = 0.5; t < 200.0; t += 0.5) {
            const qint32 v = wave.at(unit, t);
            QVERIFY2(
                v >= 10000 && v <= 70000, qPrintable(QStringLiteral("unit %1 at %2 s: %3").arg(unit).arg(t).arg(v)));
            QVERIFY(std::abs(v - wave.at(unit, t - 0.5)) < 300); // under 3 cm in half a second
            low = std::min(low, v);
            high = std::max(high, v);
        }
        QVERIFY2(high - low > 3000, "the distance moves");
    }
    // Seventeen distinct starting values means no two units start at the same distance.
    QCOMPARE(atStart.size(), 17);
}

void TestSimDevices::rateRegister_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("rate"); // 0: no rate
    // These are the register forms of the nine rates in kLineRates order: 0x0258 = 600 up to
    // 0xE100 = 57600. 0xC200 is 115200 (0x1C200) without its top bit, since a register holds 16
    // bits.
    const int values[] = { 0x0258, 0x04B0, 0x0960, 0x12C0, 0x2580, 0x4B00, 0x9600, 0xE100, 0xC200 };
    for (int i = 0; i < 9; ++i)
        QTest::addRow("%d", kLineRates[i]) << values[i] << kLineRates[i];
    // Rows with rate 0 must decode to no rate.
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("14400") << 14400 << 0;
    QTest::newRow("115200 whole") << 0xFFFF << 0;
}

void TestSimDevices::rateRegister()
{
    QFETCH(int, value);
    QFETCH(int, rate);
    QCOMPARE(rateFromRegister(static_cast<quint16>(value)).value_or(0), rate);
    // The reverse mapping is checked only for real rates, so 115200 must give back 0xC200.
    if (rate != 0) QCOMPARE(int { registerFromRate(rate) }, value);
}

QTEST_GUILESS_MAIN(TestSimDevices)
#include "tst_sim_devices.moc"
