// A noisy line: the simulator flips one bit in a share of the reply bytes, and may answer in a wrong shape. Over 500
// polls every reply must reach the memo as it was on the line, and every distance the window shows and records must be
// one the simulator sent for that slave in an undamaged reply of the awaited shape, never a damaged or odd one.
#include "records/distance_text.h"
#include "reliability_harness.h"

#include <QtTest>

using namespace orvik;
using namespace orvik::reltest;

namespace {

constexpr int kPolls = 500;
constexpr int kReplyMs = 5000; // generous: a loaded machine under the sanitizers

// "distance 7 = 12345 (1.2345 m)" -> 12345 for slave 7.
std::optional<qint32> sentDistance(const LineRecord& reply, int slave)
{
    static const QRegularExpression note(QStringLiteral("\\Adistance (\\d+) = (-?\\d+) "));
    const QRegularExpressionMatch m = note.match(reply.note);
    if (!m.hasMatch() || m.captured(1).toInt() != slave) return std::nullopt;
    return m.captured(2).toInt();
}

// The record's rows per slave: the distances in metres, how many polls had none, and every row's outcome in order.
QMap<int, QList<double>> recordedDistances(
    const QByteArray& csv, QMap<int, int>& gaps, QMap<int, QList<QByteArray>>& outcomes)
{
    QMap<int, QList<double>> got;
    const QList<QByteArray> rows = csv.split('\n');
    for (const QByteArray& row : rows.mid(1)) {
        const QList<QByteArray> cells = row.trimmed().split(',');
        if (cells.size() < 4) continue;
        outcomes[cells[1].toInt()] << cells[3];
        if (cells[2].isEmpty())
            ++gaps[cells[1].toInt()];
        else
            got[cells[1].toInt()] << cells[2].toDouble();
    }
    return got;
}

} // namespace

class TestRelNoise : public QObject {
    Q_OBJECT

private slots:
    void noisyRepliesNeverShowAWrongDistance_data();
    void noisyRepliesNeverShowAWrongDistance();
};

void TestRelNoise::noisyRepliesNeverShowAWrongDistance_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QStringList>("shapes"); // the sim's --odd-shape options
    QTest::newRow("1 % of bytes") << "0.01"
                                  << "101" << QStringList {};
    QTest::newRow("5 % of bytes") << "0.05"
                                  << "105" << QStringList {};
    QTest::newRow("odd shapes, 2 % of bytes")
        << "0.02"
        << "128"
        << QStringList { "--odd-shape", "mixed", "--odd-shape", "7:function-4", "--odd-shape", "9:byte-count" };
}

void TestRelNoise::noisyRepliesNeverShowAWrongDistance()
{
    QFETCH(QString, rate);
    QFETCH(QString, seed);
    QFETCH(QStringList, shapes);
    PortsFolder ports;
    SimLine sim(ports.path(), QStringLiteral("COM42"));
    QVERIFY(sim.start(
        QStringList { "--baud", "115200", "--noise", rate, "--seed", seed, "--turnaround-ms", "1" } + shapes));
    TForm1Probe probe { TForm1Probe::RealLine {} };
    // The search is not under test here (noise can make it take any number of passes): straight to connected.
    probe.connectDirectly(115200, 42);

    // One poll at a time, the next as soon as the reply's frame has ended: the tick cannot overtake a reply.
    QStringList shown; // after each poll, the text of the polled slave's box
    for (int poll = 0; poll < kPolls; ++poll) {
        const int lines = memoLineCount(probe);
        probe.Timer1Timer();
        QVERIFY2(waitUntil([&] { return memoLineCount(probe) == lines + 1; }, kReplyMs),
            qPrintable(QStringLiteral("poll %1: no memo line for the reply").arg(poll)));
        shown << probe.DistanceEdits()[probe.CurrentSlave()]->text();
    }
    QVERIFY(probe.failures.isEmpty());

    // The memo holds every reply exactly as the simulator put it on the line, damage included.
    const QList<LineRecord> replies = sim.replies();
    QCOMPARE(replies.size(), kPolls);
    const QStringList memo = memoLines(probe);
    int damaged = 0;
    int odd = 0;
    std::array<QString, 17> latest; // the text of the last undamaged distance per slave
    QMap<int, QList<double>> intact; // per slave, in metres
    std::array<int, 17> polled {}; // per slave
    QMap<int, QList<QByteArray>> expected; // per slave, what each poll came to by the simulator's log
    for (int poll = 0; poll < kPolls; ++poll) {
        const int slave = poll % 16 + 1;
        const LineRecord& reply = replies[poll];
        QCOMPARE(memo[poll], memoLine(reply.bytes));
        const std::optional<qint32> sent = sentDistance(reply, slave);
        QVERIFY2(sent || reply.note.startsWith(u"wrong shape"), qPrintable(reply.note));
        ++polled[slave];
        if (!crcValid(reply.bytes)) {
            ++damaged;
            // Noise on the address byte makes the frame someone else's: the poll then went unanswered.
            expected[slave] << (reply.bytes.at(0) == slave ? "damaged" : "no answer");
        } else if (!sent) {
            ++odd;
            expected[slave] << "bad answer";
        } else {
            expected[slave] << "ok";
            // An undamaged reply carries the value the simulator meant.
            QCOMPARE(bigEndian32(reply.bytes, 3), *sent);
            latest[slave] = distanceText(*sent);
            intact[slave] << std::round(*sent / 10.0) / 1000.0;
        }
        QCOMPARE(shown[poll], latest[slave]);
    }
    // The record holds each intact distance once, in order, and a row for every poll with what the simulator's log
    // says it came to: every reply was heard, so each poll's verdict is in at its reply.
    QMap<int, int> gaps;
    QMap<int, QList<QByteArray>> outcomes;
    const QMap<int, QList<double>> recorded = recordedDistances(probe.recordCsv(), gaps, outcomes);
    QCOMPARE(recorded, intact);
    for (int slave = 1; slave <= 16; ++slave) {
        const int rows = static_cast<int>(recorded.value(slave).size()) + gaps.value(slave);
        QVERIFY2(rows == polled[slave],
            qPrintable(QStringLiteral("slave %1: %2 rows, %3 polls").arg(slave).arg(rows).arg(polled[slave])));
        QCOMPARE(outcomes.value(slave), expected.value(slave));
    }
    if (!shapes.isEmpty()) QVERIFY2(odd >= 50 && gaps.value(1) >= 10, qPrintable(QString::number(odd)));
    // The noise did reach the line: at 1 % about 45 of 500 nine-byte replies are hit, at 5 % about 185.
    QVERIFY2(damaged >= 10, qPrintable(QStringLiteral("only %1 damaged replies").arg(damaged)));
    qInfo("%d polls, %d damaged and %d odd replies, none shown", kPolls, damaged, odd);
}

QTEST_MAIN(TestRelNoise)
#include "tst_rel_noise.moc"
