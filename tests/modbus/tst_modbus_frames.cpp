// Request frames, the CRC, and the assembly of received bytes into hex text.
#include "modbus/crc16.h"
#include "modbus/request_frame.h"
#include "modbus/rx_assembly.h"
#include "wire_kit.h"

#include <QTest>
#include <climits>

using namespace orvik;
using namespace orvik::test;

class TestLinkFrames : public QObject {
    Q_OBJECT

private slots:
    void crcOfRange_data();
    void crcOfRange();
    void crcOfWholeFrameIsZero_data();
    void crcOfWholeFrameIsZero();
    void requestFrames_data();
    void requestFrames();
    void frameLeavesAsEightBytes();
    void hexByte_data();
    void hexByte();
    void receivedDeliveries_data();
    void receivedDeliveries();
    void frameHeldOpenForPendingBytes();
};

void TestLinkFrames::crcOfRange_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("crcOnWire"); // low byte first, as the frame carries it

    // The ASCII digits "123456789" are the standard CRC check input; the Modbus CRC-16 of them is
    // 0x4B37, which a frame carries as 37 4B.
    const QString digits = wireHex(QByteArray("123456789"));
    QTest::newRow("check value") << digits << 0 << 8 << "37 4B";
    // These are the first six bytes of the device information read; its CRC 80 13 matches the one
    // that frame carries in requestFrames_data.
    QTest::newRow("request bytes 0-5") << "FF 03 00 11 00 06 AA BB" << 0 << 5 << "80 13";
    // first and last are inclusive: 2..10 is exactly the nine digits after the two leading zeros.
    QTest::newRow("inner range") << "00 00 " + digits << 2 << 10 << "37 4B";
    QTest::newRow("one byte") << "01" << 0 << 0 << "7E 80";
    // When first is above last the range is empty, leaving the initial value 0xFFFF.
    QTest::newRow("empty range") << digits << 5 << 4 << "FF FF";
    // A 2-byte reply checks its CRC over bytes 0..count-3, which is 0..-1, so this empty range
    // must also give 0xFFFF.
    QTest::newRow("reply of 2 bytes: last is -1") << "FF FF" << 0 << -1 << "FF FF";
    QTest::newRow("negative first clamps to 0") << digits << -1000 << 8 << "37 4B";
    // The scratch buffer is 256 bytes, the nine digits followed by zeros, so last 255 covers all
    // of it. The rows below show indexes clamped into 0..255.
    QTest::newRow("whole buffer") << digits << 0 << 255 << "C7 3C";
    QTest::newRow("all but the last byte") << digits << 0 << 254 << "50 C7";
    QTest::newRow("last beyond buffer clamps to 255") << digits << 0 << 100000 << "C7 3C";
    QTest::newRow("first beyond buffer") << digits << 256 << 300 << "FF FF";
    // The extremes must behave like their clamped values: INT_MIN..INT_MIN is empty, and
    // INT_MIN..INT_MAX is the whole buffer.
    QTest::newRow("extreme indexes") << digits << INT_MIN << INT_MIN << "FF FF";
    QTest::newRow("whole range from INT_MIN to INT_MAX") << digits << INT_MIN << INT_MAX << "C7 3C";
}

void TestLinkFrames::crcOfRange()
{
    QFETCH(QString, buffer);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, crcOnWire);

    const auto scratch = hexArray<256>(buffer);
    const quint16 crc = CalcCrc16(scratch, first, last);
    QByteArray wire;
    // The CRC travels low byte first, so the low byte is appended before the high byte to match
    // the wire text.
    wire.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
    QCOMPARE(wireHex(wire), crcOnWire);
}

void TestLinkFrames::crcOfWholeFrameIsZero_data()
{
    QTest::addColumn<QString>("frame");
    QTest::newRow("device information read") << "FF 03 00 11 00 06 80 13";
    QTest::newRow("distance reply") << "03 03 04 00 00 30 39 0D E1";
    QTest::newRow("device information reply") << "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8";
}

void TestLinkFrames::crcOfWholeFrameIsZero()
{
    QFETCH(QString, frame);
    const auto scratch = hexArray<256>(frame);
    // Running the CRC over a frame that ends with its own CRC, low byte first, gives 0. The range
    // ends at the frame's last byte, not the buffer's.
    QCOMPARE(CalcCrc16(scratch, 0, static_cast<int>(hexBytes(frame).size()) - 1), quint16(0));
}

void TestLinkFrames::requestFrames_data()
{
    QTest::addColumn<RequestFrame>("frame");
    QTest::addColumn<QString>("wire");

    // Writes and the device information read go to address 255 (FF), while polls carry the slave's
    // address. The last two bytes are the CRC of the first six.
    QTest::newRow("device information read") << deviceInfoRead() << "FF 03 00 11 00 06 80 13";
    QTest::newRow("distance poll of slave 1") << distancePoll(1) << "01 03 00 15 00 02 D5 CF";
    QTest::newRow("distance poll of slave 16") << distancePoll(16) << "10 03 00 15 00 02 D6 8E";
    // writeRegister puts its middle argument, 0 in every row, in byte 4 and the value in byte 5,
    // as in 00 10 00 01.
    QTest::newRow("single measurement") << writeRegister(kRegisterMeasure, 0, 1) << "FF 06 00 10 00 01 5C 11";
    QTest::newRow("calibration") << writeRegister(kRegisterCommand, 0, kCommandCalibrate) << "FF 06 00 58 00 0B 5C 00";
    QTest::newRow("power") << writeRegister(kRegisterCommand, 0, kCommandPower) << "FF 06 00 58 00 16 9C 09";
    QTest::newRow("save") << writeRegister(kRegisterCommand, 0, kCommandSave) << "FF 06 00 58 00 21 DD DF";
    QTest::newRow("working mode 2") << writeRegister(kRegisterMode, 0, 2) << "FF 06 00 11 00 02 4D D0";
    QTest::newRow("logical address 7") << writeRegister(kRegisterLogicalAddress, 0, 7) << "FF 06 00 14 00 07 9D D2";
    // writeRegisterWord splits a 16-bit value over bytes 4 and 5, high byte first: 300 is 0x012C.
    QTest::newRow("delay 300 s") << writeRegisterWord(kRegisterDelay, 300) << "FF 06 00 13 01 2C 6D 9C";
    QTest::newRow("baud 9600") << writeRegisterWord(kRegisterBaudRate, 9600) << "FF 06 00 18 25 80 07 23";
    // 115200 is 0x1C200; only 0xC200 fits the register, so the frame carries C2 00.
    QTest::newRow("baud 115200 keeps the low 16 bits")
        << writeRegisterWord(kRegisterBaudRate, 115200) << "FF 06 00 18 C2 00 4D 73";
    QTest::newRow("baud 57600") << writeRegisterWord(kRegisterBaudRate, 57600) << "FF 06 00 18 E1 00 54 43";
    QTest::newRow("baud 600") << writeRegisterWord(kRegisterBaudRate, 600) << "FF 06 00 18 02 58 1C 89";
    // buildRequest takes the address, function and register, then the values of bytes 4 and 5. So
    // 255, 3, 21, 0, 2 gives FF 03 00 15 00 02 before the CRC.
    QTest::newRow("built by hand") << buildRequest(255, 3, 21, 0, 2) << "FF 03 00 15 00 02 C0 11";
}

void TestLinkFrames::requestFrames()
{
    QFETCH(RequestFrame, frame);
    QFETCH(QString, wire);
    QCOMPARE(wireHex(frame), wire);
}

void TestLinkFrames::frameLeavesAsEightBytes()
{
    // toByteArray must carry all eight bytes of the frame in order, CRC included.
    const QByteArray bytes = toByteArray(writeRegisterWord(kRegisterBaudRate, 115200));
    QCOMPARE(wireHex(bytes), QStringLiteral("FF 06 00 18 C2 00 4D 73"));
}

void TestLinkFrames::hexByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    QTest::newRow("line feed") << 0x0A << "0A ";
    QTest::newRow("all ones") << 0xFF << "FF ";
    QTest::newRow("zero") << 0x00 << "00 ";
    QTest::newRow("letter then digit") << 0xA0 << "A0 ";
    QTest::newRow("below 16 gets a leading 0") << 0x01 << "01 ";
    QTest::newRow("every letter") << 0xBC << "BC ";
    QTest::newRow("high bit") << 0x80 << "80 ";
}

void TestLinkFrames::hexByte()
{
    QFETCH(int, byte);
    QFETCH(QString, text);
    // The text starts non-empty, so the row shows that appendHexByte appends two upper-case digits
    // and a space rather than replacing the text.
    QString rxText = QStringLiteral("01 ");
    appendHexByte(rxText, static_cast<quint8>(byte));
    QCOMPARE(rxText, "01 " + text);
}

// Each delivery is "count|wire hex of the array the port returned".
void TestLinkFrames::receivedDeliveries_data()
{
    QTest::addColumn<QStringList>("deliveries");
    QTest::addColumn<QList<int>>("appended");
    QTest::addColumn<QString>("rxText");

    QTest::newRow("one 9-byte reply") << QStringList { "9|03 03 04 00 00 30 39 0D E1" } << QList<int> { 9 }
                                      << "03 03 04 00 00 30 39 0D E1 ";
    // Bytes arriving in pieces join into one text, three characters per byte, with no mark between
    // deliveries.
    QTest::newRow("9 bytes in three deliveries") << QStringList { "3|03 03 04", "2|00 00", "4|30 39 0D E1" }
                                                 << QList<int> { 3, 2, 4 } << "03 03 04 00 00 30 39 0D E1 ";
    // appendReceived takes the smaller of the count and the array's size: a count of 5 with 3
    // bytes present appends 3, and a count of 2 with 4 present appends 2.
    QTest::newRow("array shorter than the count") << QStringList { "5|01 02 03" } << QList<int> { 3 } << "01 02 03 ";
    QTest::newRow("array longer than the count") << QStringList { "2|01 02 03 04" } << QList<int> { 2 } << "01 02 ";
    // A count of 0 or below appends nothing and returns 0, never the negative count.
    QTest::newRow("count 0 appends nothing") << QStringList { "0|01 02" } << QList<int> { 0 } << "";
    QTest::newRow("negative count appends nothing") << QStringList { "-1|01 02" } << QList<int> { 0 } << "";
    QTest::newRow("empty array") << QStringList { "4|" } << QList<int> { 0 } << "";
    QTest::newRow("zero count between bytes")
        << QStringList { "1|FF", "0|", "1|00" } << QList<int> { 1, 0, 1 } << "FF 00 ";
    // The assembly only concatenates: two 5-byte replies become one 10-byte text. Telling them
    // apart is left to the reply checks, where the merged frame fails its CRC.
    QTest::newRow("two replies merged") << QStringList { "5|03 83 02 61 31", "5|01 83 02 61 30" } << QList<int> { 5, 5 }
                                        << "03 83 02 61 31 01 83 02 61 30 ";
}

void TestLinkFrames::receivedDeliveries()
{
    QFETCH(QStringList, deliveries);
    QFETCH(QList<int>, appended);
    QFETCH(QString, rxText);

    QString text;
    qint32 count = 0;
    for (qsizetype i = 0; i < deliveries.size(); ++i) {
        const QStringList parts = deliveries[i].split(QLatin1Char('|'));
        // appendReceived adds what it appended to count and returns it, so count tracks the bytes
        // in text across deliveries.
        const int n = appendReceived(text, count, parts[0].toInt(), hexBytes(parts[1]));
        QCOMPARE(n, appended[i]);
    }
    QCOMPARE(text, rxText);
    // Each byte is two digits and a space, so the text is always three times the count in length.
    QCOMPARE(count * 3, text.size());
}

// When the silence timer fires with bytes pending, the frame stays open, but never more than a few times in a row
// for a driver whose bytes never come; bytes that do arrive start the count again.
void TestLinkFrames::frameHeldOpenForPendingBytes()
{
    FrameCloser closer;
    // With nothing pending, holdOpen lets the frame close.
    QVERIFY(!closer.holdOpen(false));
    // Up to kMaxHolds silences in a row with bytes pending keep the frame open; the next one
    // closes it.
    for (int i = 0; i < FrameCloser::kMaxHolds; ++i)
        QVERIFY(closer.holdOpen(true));
    QVERIFY(!closer.holdOpen(true));
    // After that refusal the count has restarted, so this hold is the first of a new run.
    QVERIFY(closer.holdOpen(true)); // a new frame starts a new count
    closer.bytesAppended(0);
    // The loop starts at 1 because the hold above already counts; bytesAppended(0) between them
    // leaves the holds going, up to kMaxHolds in total.
    for (int i = 1; i < FrameCloser::kMaxHolds; ++i)
        QVERIFY(closer.holdOpen(true));
    // Three arriving bytes restart the count, so kMaxHolds more holds pass before the refusal
    // below.
    closer.bytesAppended(3);
    for (int i = 0; i < FrameCloser::kMaxHolds; ++i)
        QVERIFY(closer.holdOpen(true));
    QVERIFY(!closer.holdOpen(true));
}

QTEST_APPLESS_MAIN(TestLinkFrames)
#include "tst_modbus_frames.moc"
