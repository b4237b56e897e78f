// Reply decoding and dispatch, the distance text, the integer conversion and the port-name order.
#include "modbus/frame_meaning.h"
#include "modbus/reply_decoder.h"
#include "modbus/rx_assembly.h"
#include "records/distance_text.h"
#include "records/poll_outcome.h"
#include "serial/int_conversion.h"
#include "serial/port_names.h"
#include "wire_kit.h"

#include <QLocale>
#include <QTest>
#include <climits>

using namespace orvik;
using namespace orvik::test;

namespace {

// Sets the process's default locale for one test and puts the previous one back.
class DefaultLocale {
public:
    // m_saved is built by QLocale's default constructor before this body runs, so it holds the
    // default in force before setDefault. The destructor puts that back even when a QCOMPARE
    // returns early.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    // Captured at construction, before the constructor body replaces the default.
    QLocale m_saved;
};

// A function-3 reply of `size` bytes whose CRC is right over its whole length, as if the buffer had no limit. Its
// CRC high byte is made 0, so a check that read past the buffer as zeros would take a 257-byte reply for valid.
QByteArray longValidReply(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    // Function 3 makes the frame a read reply; the filler around it only has to be fixed for the
    // search below.
    bytes[1] = 3;
    quint16 crc = 0xFFFF;
    // Tries all 65536 values of bytes 0 and 2 together and stops at the first whose CRC high byte
    // is 0. decodeLongText checks the last byte afterwards, so a search that found none fails the
    // test.
    for (int tweak = 0; tweak < 0x10000; ++tweak) {
        bytes[0] = static_cast<char>(tweak >> 8);
        bytes[2] = static_cast<char>(tweak & 0xFF);
        // The CRC covers everything but the two CRC bytes, over the reply's full length rather
        // than 256 bytes.
        crc = modbusCrc(QByteArrayView(bytes).first(size - 2));
        if ((crc >> 8) == 0) break;
    }
    // Stored low byte first, so the high byte, 0 when the search succeeded, is the reply's last
    // byte.
    bytes[size - 2] = static_cast<char>(crc & 0xFF);
    bytes[size - 1] = static_cast<char>(crc >> 8);
    return bytes;
}

} // namespace

class TestLinkReplies : public QObject {
    Q_OBJECT

private slots:
    void decodeHexText_data();
    void decodeHexText();
    void decodeLongText_data();
    void decodeLongText();
    void replyCrc_data();
    void replyCrc();
    void frameMeaning_data();
    void frameMeaning();
    void pollOutcome_data();
    void pollOutcome();
    void deviceInfo_data();
    void deviceInfo();
    void distanceValueAtEdges_data();
    void distanceValueAtEdges();
    void distanceText_data();
    void distanceText();
    void distanceTextInLocale_data();
    void distanceTextInLocale();
    void strToInt_data();
    void strToInt();
    void portNumber_data();
    void portNumber();
    void sortPortNames_data();
    void sortPortNames();
};

void TestLinkReplies::decodeHexText_data()
{
    QTest::addColumn<QString>("rxText");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("frame"); // the bytes read

    // rxTextBytes reads one byte per three-character group, two hex digits and then a separator.
    // It stops at the count or at the end of the text, whichever comes first.
    QTest::newRow("distance reply") << "03 03 04 00 00 30 39 0D E1 " << 9 << "03 03 04 00 00 30 39 0D E1";
    QTest::newRow("count below the groups") << "03 03 04 00 00 " << 3 << "03 03 04";
    QTest::newRow("count above the groups") << "01 02 " << 5 << "01 02";
    QTest::newRow("no trailing blank") << "01 02" << 2 << "01 02";
    // A group needs both digits: a single character yields nothing, while "0A" with no trailing
    // separator still counts.
    QTest::newRow("a lone digit is no group") << "0" << 1 << "";
    QTest::newRow("two digits are a group") << "0A" << 1 << "0A";
    QTest::newRow("empty text") << "" << 3 << "";
    // A count of 0 or below reads nothing.
    QTest::newRow("count 0") << "01 02 " << 0 << "";
    QTest::newRow("negative count") << "01 02 " << -5 << "";
    // Only '0'–'9' and 'A'–'F' count as digits; any other character, lower-case letters included,
    // gives a 0 digit. So "G1" becomes 01 and "1G" becomes 10.
    QTest::newRow("lower case reads as 0") << "0a a0 " << 2 << "00 00";
    QTest::newRow("non-hex reads as 0") << "G1 1G 1: " << 3 << "01 10 10";
    QTest::newRow("Chinese reads as 0") << "波特 1率 " << 2 << "00 10";
    // The separator position is never checked, so X and Y are skipped like blanks.
    QTest::newRow("third character skipped whatever it is") << "01X02YFF" << 3 << "01 02 FF";
}

void TestLinkReplies::decodeHexText()
{
    QFETCH(QString, rxText);
    QFETCH(int, count);
    QFETCH(QString, frame);

    QCOMPARE(wireHex(rxTextBytes(rxText, count)), frame);
}

void TestLinkReplies::decodeLongText_data()
{
    QTest::addColumn<int>("size");
    // 257 is the first size past the 256-byte buffer.
    QTest::newRow("257 bytes") << 257;
    QTest::newRow("1000 bytes") << 1000;
}

// A frame longer than the buffer: it is read whole, only its first 256 bytes fit the buffer, and it is never a valid
// reply, even when its CRC would be right over its whole length.
void TestLinkReplies::decodeLongText()
{
    QFETCH(int, size);
    const QByteArray reply = longValidReply(size);
    // Confirms that longValidReply found a CRC with high byte 0, without which the row would not
    // test what it claims.
    QCOMPARE(reply.back(), '\0');
    QString rxText;
    // Builds the received text as the assembly would: two digits and a space per byte.
    for (char byte : reply)
        rxText += wireHex(QByteArray(1, byte)) + QLatin1Char(' ');

    // rxTextBytes is not bounded by the buffer: all size bytes come back.
    const QByteArray bytes = rxTextBytes(rxText, size);
    QCOMPARE(bytes, reply);
    ScratchBuffer frame {};
    // Only the first 256 bytes fit the scratch buffer, while the count passed below still says
    // size.
    std::copy_n(bytes.begin(), frame.size(), frame.begin());
    // replyCrcValid refuses any count above the buffer, so the frame fails although its CRC is
    // right over its full length.
    QVERIFY(!replyCrcValid(frame, size));
    // 17 (0x11) and 21 (0x15) are the registers of the device information read and of the distance
    // poll in the link frame tests. With either, the over-long frame is Damaged.
    for (quint8 reg : { 17, 21 })
        QCOMPARE(interpretFrame(bytes, SentRequest { quint8(reply[0]), reg, {} }).kind, FrameKind::Damaged);
}

void TestLinkReplies::replyCrc_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("valid");

    QTest::newRow("distance reply") << "03 03 04 00 00 30 39 0D E1" << 9 << true;
    // A changed CRC byte fails, and so does a swapped pair, since the CRC must be stored low byte
    // first.
    QTest::newRow("distance reply ending in E0") << "03 03 04 00 00 30 39 0D E0" << 9 << false;
    QTest::newRow("CRC bytes swapped") << "03 03 04 00 00 30 39 E1 0D" << 9 << false;
    QTest::newRow("device information") << "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8" << 17 << true;
    QTest::newRow("baud echo") << "01 06 00 18 4B 00 3F 3D" << 8 << true;
    // An exception reply is five bytes long and checks like any other.
    QTest::newRow("exception reply") << "03 83 02 61 31" << 5 << true;
    // Two valid replies under one count fail, because the CRC is then taken over all 17 bytes.
    QTest::newRow("two replies merged") << "03 03 04 00 00 30 39 0D E1 01 06 00 18 4B 00 3F 3D" << 17 << false;
    // The count decides where the CRC is read: with 8, the bytes 39 0D are taken as the CRC and
    // fail.
    QTest::newRow("count shorter than the frame") << "03 03 04 00 00 30 39 0D E1" << 8 << false;
    // With 2 bytes the CRC covers nothing, so it must be 0xFFFF, stored FF FF.
    QTest::newRow("2 bytes: CRC of nothing") << "FF FF" << 2 << true;
    QTest::newRow("2 bytes, wrong") << "FF FE" << 2 << false;
    // Fewer than 2 bytes cannot hold a CRC. Such counts fail, as do negative counts and counts
    // beyond the 256-byte buffer.
    QTest::newRow("1 byte has no CRC") << "FF" << 1 << false;
    QTest::newRow("0 bytes") << "" << 0 << false;
    QTest::newRow("negative count") << "FF FF" << -1 << false;
    QTest::newRow("beyond the buffer") << "" << 257 << false;
    QTest::newRow("far beyond the buffer") << "" << INT_MAX << false;
}

void TestLinkReplies::replyCrc()
{
    QFETCH(QString, frame);
    QFETCH(int, count);
    QFETCH(bool, valid);
    QCOMPARE(replyCrcValid(hexArray<256>(frame), count), valid);
}

// The frame judged against the request just sent: who may answer, the shape of the awaited answer, and an adapter's
// copy of the request.
void TestLinkReplies::frameMeaning_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<FrameKind>("kind");
    // answered is false for foreign frames, echoes alone, too-short frames and the damaged reply
    // to the read sent to 255.
    QTest::addColumn<bool>("answered");
    // echoBytes counts the leading bytes taken as the adapter's copy of the request before the
    // rest was judged.
    QTest::addColumn<int>("echoBytes");

    const QString infoRead = "FF 03 00 11 00 06 80 13";
    const QString info = "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8";
    const QString poll1 = "01 03 00 15 00 02 D5 CF";
    const QString poll3 = "03 03 00 15 00 02 D4 2D";
    const QString poll4 = "04 03 00 15 00 02 D5 9A";
    const QString distance3 = "03 03 04 00 00 30 39 0D E1";
    // The baud write sets register 0x18 to 0x4B00; baudConfirmed is the same write answered under
    // address 1, with its own CRC.
    const QString baudWrite = "FF 06 00 18 4B 00 2A E3";
    const QString baudConfirmed = "01 06 00 18 4B 00 3F 3D";
    // clang-format off
    // Who may answer the device at 255: 255 itself or any unicast address.
    QTest::newRow("device information, its own address") << infoRead << info << FrameKind::DeviceInfo << true << 0;
    QTest::newRow("device information, 255") << infoRead << "FF 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 B0 E8" << FrameKind::DeviceInfo << true << 0;
    QTest::newRow("device information, 247") << infoRead << "F7 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 B8 EE" << FrameKind::DeviceInfo << true << 0;
    // 248 and 0 lie outside 1–247 and 255, so the frame is foreign although its CRC is right.
    QTest::newRow("device information, reserved 248") << infoRead << "F8 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 F7 EA" << FrameKind::ForeignAddress << false << 0;
    QTest::newRow("device information, broadcast 0") << infoRead << "00 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 0F A8" << FrameKind::ForeignAddress << false << 0;
    // With the CRC broken, the reply to the read sent to 255 is Damaged and not answered. The
    // damaged frame of a polled slave below is counted as answered.
    QTest::newRow("device information damaged") << infoRead << "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A9" << FrameKind::Damaged << false << 0;
    // The answer's shape.
    QTest::newRow("late poll answer to the device read") << infoRead << distance3 << FrameKind::Other << true << 0;
    QTest::newRow("device read, 10 data bytes") << infoRead << "01 03 0A 00 02 00 07 00 05 00 01 00 01 E2 40 C7 6E" << FrameKind::Other << true << 0;
    QTest::newRow("device read, 16 bytes") << infoRead << "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 DE 4F" << FrameKind::Other << true << 0;
    QTest::newRow("distance, 2 data bytes") << poll3 << "03 03 02 30 39 15 96" << FrameKind::Other << true << 0;
    QTest::newRow("baud confirmed, its own address") << baudWrite << baudConfirmed << FrameKind::BaudConfirmed << true << 0;
    // At 255 a write's answer is the write itself, so a frame identical to a write request is its
    // confirmation, not an echo.
    QTest::newRow("baud confirmed, 255") << baudWrite << baudWrite << FrameKind::BaudConfirmed << true << 0;
    // BaudConfirmed needs the register and the value of the write; 0x2580, or register 0x11, make
    // the frame Other.
    QTest::newRow("confirmation of another rate") << baudWrite << "01 06 00 18 25 80 12 FD" << FrameKind::Other << true << 0;
    QTest::newRow("confirmation of another register") << baudWrite << "01 06 00 11 00 02 58 0E" << FrameKind::Other << true << 0;
    QTest::newRow("read answer to the baud write") << baudWrite << info << FrameKind::Other << true << 0;
    QTest::newRow("write confirmation to a poll") << poll1 << baudConfirmed << FrameKind::Other << true << 0;
    // A confirmed write to a register other than the baud rate is Other, though answered.
    QTest::newRow("other write confirmed") << "FF 06 00 11 00 02 4D D0" << "FF 06 00 11 00 02 4D D0" << FrameKind::Other << true << 0;
    // Six bytes with a valid CRC are long enough to judge. The 5-byte exception reply, valid in
    // replyCrc_data, is TooShort.
    QTest::newRow("exception of 6 bytes") << poll1 << "01 83 02 00 F1 50" << FrameKind::Other << true << 0;
    QTest::newRow("exception of 5 bytes") << poll3 << "03 83 02 61 31" << FrameKind::TooShort << false << 0;
    // A slave answers only under its own address.
    QTest::newRow("distance of the polled slave") << poll3 << distance3 << FrameKind::Distance << true << 0;
    // poll4 awaits slave 4, so slave 3's valid distance is foreign and not an answer.
    QTest::newRow("previous slave answers late") << poll4 << distance3 << FrameKind::ForeignAddress << false << 0;
    // A damaged frame under the polled slave's address counts as answered; under another address
    // it is foreign.
    QTest::newRow("damaged, polled slave") << poll3 << "03 03 04 00 00 30 39 0D E0" << FrameKind::Damaged << true << 0;
    QTest::newRow("damaged, other slave") << poll4 << "03 03 04 00 00 30 39 0D E0" << FrameKind::ForeignAddress << false << 0;
    // The adapter's copy of the request.
    QTest::newRow("read echo alone") << infoRead << infoRead << FrameKind::Echo << false << 0;
    // When the frame starts with the 8-byte request and more follows, those 8 bytes are taken as
    // the echo and the rest is judged. A second copy is again Echo.
    QTest::newRow("read echo twice") << infoRead << infoRead + " " + infoRead << FrameKind::Echo << false << 8;
    QTest::newRow("echo and answer in one frame") << infoRead << infoRead + " " + info << FrameKind::DeviceInfo << true << 8;
    // The single byte left after the echo is too short to judge.
    QTest::newRow("echo and a stray byte") << infoRead << infoRead + " 00" << FrameKind::TooShort << false << 8;
    QTest::newRow("poll echo and distance") << poll3 << poll3 + " " + distance3 << FrameKind::Distance << true << 8;
    // A write followed by more bytes is stripped like a read, and the confirmation after it is
    // judged.
    QTest::newRow("write echo and confirmation") << baudWrite << baudWrite + " " + baudConfirmed << FrameKind::BaudConfirmed << true << 8;
    // clang-format on
}

void TestLinkReplies::frameMeaning()
{
    QFETCH(QString, sent);
    QFETCH(QString, frame);
    QFETCH(FrameKind, kind);
    QFETCH(bool, answered);
    QFETCH(int, echoBytes);

    const QByteArray request = hexBytes(sent);
    RequestFrame bytes {};
    std::copy(request.begin(), request.end(), bytes.begin());
    // SentRequest carries the address, the register's low byte (byte 3) and the whole request,
    // which the echo rows compare against.
    const SentRequest asked { bytes[0], bytes[3], bytes };
    const FrameMeaning meaning = interpretFrame(hexBytes(frame), asked);
    QCOMPARE(meaning.kind, kind);
    QCOMPARE(meaning.answered, answered);
    QCOMPARE(meaning.echoBytes, echoBytes);
    // The fixtures share their payloads: 00 00 30 39 is 12345, and the device information's
    // physical address byte is 07.
    if (kind == FrameKind::Distance) QCOMPARE(meaning.distance, 12345);
    if (kind == FrameKind::DeviceInfo) QCOMPARE(meaning.device.physicalAddress, quint8(7));
}

// What a poll of slave 3 comes to: a distance only from the answer of the awaited shape.
void TestLinkReplies::pollOutcome_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<PollOutcome>("outcome");
    QTest::addColumn<int>("distance"); // when there is one

    // clang-format off
    QTest::newRow("two registers") << "03 03 04 00 00 30 39 0D E1" << PollOutcome::Distance << 12345;
    QTest::newRow("one register") << "03 03 02 30 39 15 96" << PollOutcome::BadAnswer << 0;
    QTest::newRow("four registers") << "03 03 08 00 00 30 39 00 00 00 00 07 9A" << PollOutcome::BadAnswer << 0;
    QTest::newRow("function 4") << "03 04 04 00 00 30 39 0C 56" << PollOutcome::BadAnswer << 0;
    // The byte count must fit the frame: 6 claimed in a 9-byte frame is refused.
    QTest::newRow("byte count 6 in 9 bytes") << "03 03 06 00 00 30 39 74 21" << PollOutcome::BadAnswer << 0;
    QTest::newRow("write echo") << "03 06 00 15 00 02 18 2D" << PollOutcome::BadAnswer << 0;
    QTest::newRow("exception of 6 bytes") << "03 83 02 00 F0 E8" << PollOutcome::BadAnswer << 0;
    QTest::newRow("damaged") << "03 03 04 00 00 30 39 0D E0" << PollOutcome::Damaged << 0;
    // The poll's own copy, with nothing after it, comes to EchoOnly rather than NoAnswer.
    QTest::newRow("the poll's echo") << "03 03 00 15 00 02 D4 2D" << PollOutcome::EchoOnly << 0;
    // A frame from another slave comes to no answer at all, and so does a 3-byte scrap.
    QTest::newRow("another slave") << "04 03 04 00 00 30 39 7B 21" << PollOutcome::NoAnswer << 0;
    QTest::newRow("a scrap") << "03 03 04" << PollOutcome::NoAnswer << 0;
    // clang-format on
}

void TestLinkReplies::pollOutcome()
{
    QFETCH(QString, frame);
    QFETCH(PollOutcome, outcome);
    QFETCH(int, distance);
    // This is the same poll of slave 3, register 21 (0x15), as poll3 in frameMeaning_data.
    const RequestFrame poll3 { 0x03, 0x03, 0x00, 0x15, 0x00, 0x02, 0xD4, 0x2D };
    const PollResult result = pollResultOf(interpretFrame(hexBytes(frame), SentRequest { 3, 21, poll3 }));
    QCOMPARE(result.outcome, outcome);
    // distance is set only with the Distance outcome; every other outcome carries nullopt.
    QCOMPARE(result.distance, outcome == PollOutcome::Distance ? std::optional<qint32>(distance) : std::nullopt);
}

void TestLinkReplies::deviceInfo_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("bytes"); // mode, physical address, delay, logical address
    QTest::addColumn<int>("distance");

    // In the 17-byte layout each setting is the low byte of a register: mode at byte 4, physical
    // address at 6, delay at 8 and logical address at 10. The distance is the 32-bit value in
    // bytes 11–14, where 00 01 E2 40 is 123456.
    QTest::newRow("example device") << "01 03 0C 00 02 00 07 00 05 00 01 00 01 E2 40 CE A8" << QList<int> { 2, 7, 5, 1 }
                                    << 123456;
    // The mode is passed on as it stands; 4 is not refused here.
    QTest::newRow("mode 4 passed on unchecked")
        << "01 03 0C 00 04 00 07 00 05 00 01 00 01 E2 40 D0 20" << QList<int> { 4, 7, 5, 1 } << 123456;
    // Setting bytes are unsigned, so FF reads 255. The distance is signed, so FF FF CF C7 is
    // -12345.
    QTest::newRow("bytes above 127, negative distance")
        << "01 03 0C 00 03 00 FF 00 FF 00 FE FF FF CF C7 EB 5D" << QList<int> { 3, 255, 255, 254 } << -12345;
    // A frame shorter than the layout: byte 8 is its CRC high byte, what lies beyond it reads 0.
    QTest::newRow("9 bytes under the 17-byte layout")
        << "03 03 04 00 00 30 39 0D E1" << QList<int> { 0, 0x39, 0xE1, 0 } << 0;
}

void TestLinkReplies::deviceInfo()
{
    QFETCH(QString, reply);
    QFETCH(QList<int>, bytes);
    QFETCH(int, distance);

    ScratchBuffer frame {};
    const QByteArray wire = hexBytes(reply);
    const auto count = static_cast<qint32>(wire.size());
    std::copy(wire.begin(), wire.end(), frame.begin());
    // Every fixture carries a valid CRC, so decoding is exercised only on frames that pass the
    // check.
    QVERIFY(replyCrcValid(frame, count));
    // decodeDeviceInfo takes no count, so it reads its fixed offsets whatever the frame's length;
    // the 9-byte row shows the zeros beyond a short frame.
    const DeviceInfo info = decodeDeviceInfo(frame);
    QCOMPARE(int(info.mode), bytes[0]);
    QCOMPARE(int(info.physicalAddress), bytes[1]);
    QCOMPARE(int(info.delay), bytes[2]);
    QCOMPARE(int(info.logicalAddress), bytes[3]);
    QCOMPARE(info.distance, distance);
}

void TestLinkReplies::distanceValueAtEdges_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");

    // kDistanceOffset points at the four data bytes after the byte count, and 00 00 30 39 there
    // gives 12345.
    QTest::newRow("distance reply") << "03 03 04 00 00 30 39 0D E1" << kDistanceOffset << 12345;
    QTest::newRow("largest") << "01 03 04 7F FF FF FF D2 67" << kDistanceOffset << INT_MAX;
    QTest::newRow("smallest") << "01 03 04 80 00 00 00 D3 F3" << kDistanceOffset << INT_MIN;
    QTest::newRow("minus 16") << "01 03 04 FF FF FF F0 BB A3" << kDistanceOffset << -16;
    // The value is read big-endian over four bytes: 00 01 00 02 is 0x00010002.
    QTest::newRow("high word first") << "00 01 00 02" << 0 << 0x00010002;
    // Positions before the buffer read as 0: offset -2 gives 00 00 12 34, which is 0x1234.
    QTest::newRow("negative offset reads 0 before the buffer") << "12 34" << -2 << 0x1234;
    // An offset wholly outside 0..255 reads four zeros, however far out it is.
    QTest::newRow("offset INT_MIN") << "12 34" << INT_MIN << 0;
    QTest::newRow("offset INT_MAX") << "12 34" << INT_MAX << 0;
    QTest::newRow("offset 256") << "12 34" << 256 << 0;
}

void TestLinkReplies::distanceValueAtEdges()
{
    QFETCH(QString, frame);
    QFETCH(int, offset);
    QFETCH(int, value);
    QCOMPARE(distanceValue(hexArray<256>(frame), offset), value);

    // The last bytes of the buffer, with what lies beyond reading as 0.
    ScratchBuffer tail {};
    // These are the last two bytes of the 256-byte buffer. From 254 the read gives 12 34 00 00,
    // and from 253 it gives 00 12 34 00.
    tail[254] = 0x12;
    tail[255] = 0x34;
    QCOMPARE(distanceValue(tail, 254), 0x12340000);
    QCOMPARE(distanceValue(tail, 253), 0x00123400);
}

void TestLinkReplies::distanceText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // Each expected text equals the value plus 5, divided by 10 with truncation toward zero, shown
    // with three decimals. For example, 12345 gives 12350 / 10 = 1235, shown as 1.235.
    QTest::newRow("half up") << 12345 << "1.235";
    QTest::newRow("below half") << 12344 << "1.234";
    QTest::newRow("tens of metres") << 123456 << "12.346";
    QTest::newRow("whole number") << 20000 << "2";
    // Trailing zeros are dropped, and so is the decimal point when no decimals are left.
    QTest::newRow("trailing zeros dropped") << 500 << "0.05";
    QTest::newRow("one decimetre") << 1000 << "0.1";
    QTest::newRow("five rounds up to a millimetre") << 5 << "0.001";
    QTest::newRow("four rounds to 0") << 4 << "0";
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("rounds to the next metre") << 99995 << "10";
    QTest::newRow("zero inside the decimals") << 10010 << "1.001";
    // No group separator is used: 12345678 gives 1234.568.
    QTest::newRow("no group separator") << 12345678 << "1234.568";
    QTest::newRow("negative") << -12345 << "-1.234";
    // Negative values follow the same rule, so they do not mirror positive ones. -16 gives -11 /
    // 10 = -1, shown as -0.001, while -14 gives -9 / 10 = 0.
    QTest::newRow("minus 16 is not symmetric") << -16 << "-0.001";
    QTest::newRow("minus 15") << -15 << "-0.001";
    // A result of 0 prints as 0, with no minus sign.
    QTest::newRow("minus 14 is 0, not -0") << -14 << "0";
    QTest::newRow("minus 6 is 0") << -6 << "0";
    // -10000 gives -9995 / 10 = -999, shown as -0.999; -10005 reaches -1000 and prints -1.
    QTest::newRow("minus one metre is not symmetric") << -10000 << "-0.999";
    QTest::newRow("minus one metre") << -10005 << "-1";
    // INT_MAX + 5 does not wrap in the expected text: 2147483652 / 10 = 214748365, shown as
    // 214748.365.
    QTest::newRow("largest") << INT_MAX << "214748.365";
    // INT_MIN gives -2147483643 / 10 = -214748364.
    QTest::newRow("smallest") << INT_MIN << "-214748.364";
    QTest::newRow("just below largest") << INT_MAX - 2 << "214748.365";
    QTest::newRow("just above smallest") << INT_MIN + 1 << "-214748.364";
}

void TestLinkReplies::distanceText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // An explicit decimal character changes only that character in the text.
    QCOMPARE(orvik::distanceText(value, QLatin1Char('.')), text);
    QString comma = text;
    comma.replace(QLatin1Char('.'), QLatin1Char(','));
    QCOMPARE(orvik::distanceText(value, QLatin1Char(',')), comma);
}

void TestLinkReplies::distanceTextInLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // Without an explicit character, the decimal point comes from the default locale and no group
    // separator is ever used.
    QTest::newRow("C") << QLocale::c() << 12345678 << "1234.568";
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << 12345678 << "1234.568";
    QTest::newRow("German comma, no group dot") << QLocale(QLocale::German, QLocale::Germany) << 12345678 << "1234,568";
    QTest::newRow("German whole number") << QLocale(QLocale::German, QLocale::Germany) << -20005 << "-2";
    // No group separator appears for this locale either.
    QTest::newRow("Swiss apostrophe groups unused")
        << QLocale(QLocale::German, QLocale::Switzerland) << 123456789 << "12345.679";
}

void TestLinkReplies::distanceTextInLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(int, value);
    QFETCH(QString, text);
    // scope restores the previous default locale when the test returns, so later rows start from
    // the same default.
    const DefaultLocale scope(locale);
    QCOMPARE(orvik::distanceText(value), text);
}

void TestLinkReplies::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    // StrToInt accepts at most one sign followed by ASCII decimal digits, with any number of
    // leading zeros, within the 32-bit int range.
    QTest::newRow("plain") << "7" << true << 7;
    QTest::newRow("several digits") << "115200" << true << 115200;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("largest") << "2147483647" << true << INT_MAX;
    QTest::newRow("smallest") << "-2147483648" << true << INT_MIN;
    QTest::newRow("many leading zeros") << "000000000000000000000012" << true << 12;
    // Everything else throws ConversionError. That includes blanks, other number notations,
    // out-of-range values (even those past 64 bits), lone or doubled signs, and digits outside
    // ASCII.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("leading blank") << " 7" << false << 0;
    QTest::newRow("trailing blank") << "7 " << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("C hex") << "0x10" << false << 0;
    QTest::newRow("dollar hex") << "$10" << false << 0;
    QTest::newRow("one past largest") << "2147483648" << false << 0;
    QTest::newRow("one past smallest") << "-2147483649" << false << 0;
    QTest::newRow("far too large") << "99999999999" << false << 0;
    QTest::newRow("long enough to overflow 64 bits") << "99999999999999999999999" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("plus alone") << "+" << false << 0;
    QTest::newRow("two signs") << "--5" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("group separator") << "1,000" << false << 0;
    QTest::newRow("Chinese") << "波特率" << false << 0;
    QTest::newRow("full-width digits") << "１２" << false << 0;
    QTest::newRow("Arabic-Indic digits") << "\u0661\u0662" << false << 0;
}

void TestLinkReplies::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        StrToInt(text);
        QFAIL("no ConversionError");
    } catch (const ConversionError& error) {
        // The message quotes the text exactly as given.
        QCOMPARE(QString::fromUtf8(error.what()), "'" + text + "' is not a valid integer value");
    }
}

void TestLinkReplies::portNumber_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("message"); // empty when the entry converts

    QTest::newRow("COM1") << "COM1" << 1 << "";
    QTest::newRow("COM10") << "COM10" << 10 << "";
    QTest::newRow("COM255") << "COM255" << 255 << "";
    // portNumberOf drops the first three characters, whatever they are, and converts the rest with
    // StrToInt.
    QTest::newRow("first three skipped whatever they are") << "xyz42" << 42 << "";
    // With three characters or fewer nothing is left, and the refusal quotes an empty text.
    QTest::newRow("just COM") << "COM" << 0 << "'' is not a valid integer value";
    QTest::newRow("shorter than three") << "CO" << 0 << "'' is not a valid integer value";
    QTest::newRow("empty entry") << "" << 0 << "'' is not a valid integer value";
    // Dropping "tty" leaves "USB0", which is not a number.
    QTest::newRow("device path") << "ttyUSB0" << 0 << "'USB0' is not a valid integer value";
}

void TestLinkReplies::portNumber()
{
    QFETCH(QString, entry);
    QFETCH(int, number);
    QFETCH(QString, message);

    if (message.isEmpty()) {
        QCOMPARE(portNumberOf(entry), number);
        return;
    }
    // The first call checks that ConversionError is thrown; the second catches it again to compare
    // the message.
    QVERIFY_THROWS_EXCEPTION(ConversionError, portNumberOf(entry));
    try {
        portNumberOf(entry);
    } catch (const ConversionError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void TestLinkReplies::sortPortNames_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // Every case runs under four default locales, so the order must not depend on the locale.
    const QList<QLocale> locales { QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::German, QLocale::Germany) };
    for (const QLocale& locale : locales) {
        const QByteArray name = locale.name().toLatin1();
        // Names compare as text: COM10 sorts before COM2.
        QTest::addRow("%s: as text, not as numbers", name.constData())
            << locale << QStringList { "COM3", "COM1", "COM10", "COM2" }
            << QStringList { "COM1", "COM10", "COM2", "COM3" };
        // Letter case is ignored in the comparison.
        QTest::addRow("%s: case ignored", name.constData())
            << locale << QStringList { "COM2", "com1", "Com3" } << QStringList { "com1", "COM2", "Com3" };
        // Names equal but for case keep their input order, in both directions, so the sort is
        // stable.
        QTest::addRow("%s: equal but for case keeps its order", name.constData())
            << locale << QStringList { "COM1", "com1", "Com1" } << QStringList { "COM1", "com1", "Com1" };
        QTest::addRow("%s: same, other order", name.constData())
            << locale << QStringList { "com1", "Com1", "COM1" } << QStringList { "com1", "Com1", "COM1" };
        // Duplicates are kept, not merged.
        QTest::addRow("%s: duplicates kept", name.constData())
            << locale << QStringList { "COM2", "COM1", "COM2" } << QStringList { "COM1", "COM2", "COM2" };
        QTest::addRow("%s: device names", name.constData())
            << locale << QStringList { "ttyUSB0", "ttyS1", "ttyACM0", "ttyS0" }
            << QStringList { "ttyACM0", "ttyS0", "ttyS1", "ttyUSB0" };
        QTest::addRow("%s: empty", name.constData()) << locale << QStringList {} << QStringList {};
        // Enough names that a sort which is not stable would reorder the ones equal but for case.
        QStringList many;
        QStringList manySorted;
        // Eight spellings for each of three numbers give 24 names. The sorted list groups them by
        // number, and each group keeps the spelling order.
        const QStringList cases { "com%1", "COM%1", "Com%1", "cOm%1", "coM%1", "COm%1", "CoM%1", "cOM%1" };
        for (int number : { 3, 1, 2 }) {
            for (const QString& pattern : cases)
                many << pattern.arg(number);
        }
        for (int number : { 1, 2, 3 }) {
            for (const QString& pattern : cases)
                manySorted << pattern.arg(number);
        }
        QTest::addRow("%s: stable over many names", name.constData()) << locale << many << manySorted;
    }
}

void TestLinkReplies::sortPortNames()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    const DefaultLocale scope(locale);
    QCOMPARE(orvik::sortPortNames(names), sorted);
}

QTEST_APPLESS_MAIN(TestLinkReplies)
#include "tst_modbus_replies.moc"
