// What a gateway does with a client's bytes before the line: the Modbus TCP framing, and which requests are refused.
#include "modbus/gateway_frames.h"

#include <QTest>

using namespace orvik;

namespace {

// Spaces are removed before QByteArray::fromHex reads the digits, so the rows can be written byte
// by byte like a capture.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TestGatewayFrames : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void refusal_data();
    void refusal();
};

void TestGatewayFrames::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("taken"); // "tid unit pdu" in hex per request, then "bad" or "more"
    // clang-format off
    QTest::newRow("one read") << QList { hex("12 34 00 00 00 06 03 03 00 15 00 02") }
                              << QStringList { "1234 03 0300150002", "more" };
    // The framer keeps partial input between pieces: until all 12 bytes (a 7-byte header and a
    // 5-byte PDU) are in, next() reports "more" once per piece.
    QTest::newRow("header cut in three") << QList { hex("12"), hex("34 00 00 00"), hex("06 03 03 00 15 00 02") }
                                         << QStringList { "more", "more", "1234 03 0300150002", "more" };
    // The length field counts the unit byte plus the PDU: 2 gives unit ff with PDU 2b, and 3 gives
    // unit 01 with PDU 06 00. Both come from one piece, and the short write PDU still passes
    // framing.
    QTest::newRow("two in one piece") << QList { hex("00 01 00 00 00 02 ff 2b 00 02 00 00 00 03 01 06 00") }
                                      << QStringList { "0001 ff 2b", "0002 01 0600", "more" };
    // Once a header is refused the framer stays refused: the well-formed frame appended next also
    // gets "bad".
    QTest::newRow("length 65535") << QList { hex("00 01 00 00 ff ff 01 03"), hex("00 01 00 00 00 02 01 03") }
                                  << QStringList { "bad", "bad" };
    // Length 1 leaves room for the unit byte alone, with no function code.
    QTest::newRow("length 1: no function") << QList { hex("00 01 00 00 00 01 01") } << QStringList { "bad" };
    // Length 0xfe is the unit byte plus 253 PDU bytes, and the frame passes.
    QTest::newRow("longest PDU") << QList { hex("00 01 00 00 00 fe 01") + QByteArray(253, '\x03') }
                                 << QStringList { "0001 01 " + QString(QByteArray(253, '\x03').toHex()), "more" };
    // Read as a header, these bytes give a nonzero protocol field and a length of 0x2F20.
    QTest::newRow("another protocol") << QList { QByteArray("GET / HTTP/1.1\r\n") } << QStringList { "bad" };
    // clang-format on
}

void TestGatewayFrames::framing()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, taken);
    MbapFramer framer;
    QStringList got;
    for (const QByteArray& piece : pieces) {
        framer.append(piece);
        MbapRequest request;
        MbapFramer::Status status;
        // Drains every complete request in the buffer; the first status other than Request ends
        // the loop and is recorded once for the piece.
        while ((status = framer.next(request)) == MbapFramer::Status::Request)
            got << QStringLiteral("%1 %2 %3")
                       .arg(request.transaction, 4, 16, QLatin1Char('0'))
                       .arg(request.unit, 2, 16, QLatin1Char('0'))
                       .arg(QString::fromLatin1(request.pdu.toHex()));
        got << (status == MbapFramer::Status::Bad ? QStringLiteral("bad") : QStringLiteral("more"));
    }
    QCOMPARE(got, taken);
}

void TestGatewayFrames::refusal_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<int>("code"); // 0: passed to the line
    QTest::newRow("read") << hex("03 00 15 00 02") << false << 0;
    // Code 1 is the Modbus illegal-function exception: function 6 is refused while writes are off.
    QTest::newRow("single write, writes off") << hex("06 00 14 00 03") << false << 0x01;
    QTest::newRow("single write, writes on") << hex("06 00 14 00 03") << true << 0;
    // Register 0x0018 is where writeRegisterWord(kRegisterBaudRate, …) writes in the link tests. A
    // write to it gets code 2, illegal data address, even with writes on.
    QTest::newRow("baud rate, writes on") << hex("06 00 18 00 05") << true << 0x02;
    // Function 16 from 0x0014 for 5 registers reaches 0x0018; the next row's 4 registers end at
    // 0x0017 and pass.
    QTest::newRow("multiple over the baud rate")
        << hex("10 00 14 00 05 0a 00 00 00 00 00 00 00 00 00 05") << true << 0x02;
    QTest::newRow("multiple short of it") << hex("10 00 14 00 04 08 00 00 00 00 00 00 00 00") << true << 0;
    // Function 23 reads only 0x0015–0x0016, but its write of one register at 0x0018 draws code 2.
    QTest::newRow("read-write into it") << hex("17 00 15 00 02 00 18 00 01 02 00 05") << true << 0x02;
    // A function-6 PDU too short to hold its address and value gets code 3, illegal data value.
    QTest::newRow("write cut short") << hex("06 00") << true << 0x03;
}

void TestGatewayFrames::refusal()
{
    QFETCH(QByteArray, pdu);
    QFETCH(bool, writes);
    QFETCH(int, code);
    // value_or(0) turns "not refused" into the 0 used in the rows.
    QCOMPARE(guestRefusal(pdu, writes).value_or(0), code);
}

QTEST_GUILESS_MAIN(TestGatewayFrames)
#include "tst_gateway_frames.moc"
