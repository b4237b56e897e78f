// The collector's cycle on a scripted line: a silent slave is quarantined, asked less and less often up to the cap,
// while the live one keeps the period, and its first answer ends the quarantine within the cap. And what the journal
// makes of a slave that flaps.
#include "collector/cycle.h"
#include "collector/line_journal.h"
#include "serial/fake_serial_control.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace orvik;
using namespace orvik::collector;

namespace {

constexpr int kBoundMs = 20000;

class TestCycle : public QObject {
    Q_OBJECT
private slots:
    void quarantine();
    void journalOfAFlappingSlave();
};

void TestCycle::quarantine()
{
    FakeSerialControl line;
    QElapsedTimer clock;
    clock.start();
    bool nineAnswers = false;
    QList<std::pair<qint64, int>> asked; // when, which slave
    line.onWrite = [&](const QByteArray& frame) {
        const int slave = static_cast<quint8>(frame.at(0));
        asked.append({ clock.elapsed(), slave });
        QByteArray answer;
        if (slave == 3) answer = QByteArray::fromHex("03 03 04 00 00 30 39 0D E1");
        if (slave == 9 && nineAnswers) answer = QByteArray::fromHex("09 03 04 00 00 30 39 A7 E1");
        if (!answer.isEmpty()) QTimer::singleShot(2, this, [&line, answer] { line.deliver(answer); });
    };
    line.setSettings(QStringLiteral("9600,N,8,1"));
    line.setPortOpen(true);
    Config config;
    config.slaves = { 3, 9 };
    config.periodMs = 50;
    config.replyTimeoutMs = 40; // a silent slave asked twice a cycle would make the cycle about 120 ms
    config.retries = 1;
    config.quarantineCapMs = 400;
    QList<std::pair<int, bool>> said;
    Cycle::Events events;
    events.quarantine = [&](quint8 slave, bool in, qint64) { said.append({ slave, in }); };
    Cycle cycle(line, config, events);
    cycle.start(true);

    const auto asks = [&](int slave, qsizetype from) {
        return std::count_if(asked.begin() + from, asked.end(), [&](const auto& a) { return a.second == slave; });
    };
    QVERIFY(QTest::qWaitFor([&] { return said.size() == 1; }, kBoundMs));
    QCOMPARE(said.first(), std::make_pair(9, true));
    QCOMPARE(asks(9, 0), 2 * Cycle::kQuarantineAfter); // asked with its retry until then
    const qsizetype from = asked.size();
    const qint64 since = clock.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return asks(3, from) >= 40; }, kBoundMs));
    // Backing off 100, 200, 400, 400 ms: a handful of asks where every cycle would have asked twice.
    QVERIFY2(asks(9, from) >= 3 && asks(9, from) <= 7, qPrintable(QString::number(asks(9, from))));
    const double meanGapMs = static_cast<double>(clock.elapsed() - since) / static_cast<double>(asks(3, from));
    QVERIFY2(meanGapMs < 80, qPrintable(QString::number(meanGapMs)));

    nineAnswers = true;
    const qint64 back = clock.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return said.size() == 2; }, kBoundMs));
    QCOMPARE(said.last(), std::make_pair(9, false));
    QVERIFY2(
        clock.elapsed() - back <= config.quarantineCapMs + 300, qPrintable(QString::number(clock.elapsed() - back)));
    const qsizetype after = asked.size();
    QVERIFY(QTest::qWaitFor([&] { return asks(3, after) >= 5; }, kBoundMs));
    QVERIFY(asks(9, after) >= 4); // every cycle again
    cycle.stop();
}

// A cycle a second for three minutes: slave 4 answers, is silent, is late (read on the retry) by turns for a minute,
// then answers for two.
void TestCycle::journalOfAFlappingSlave()
{
    QStringList said;
    LineJournal journal([&](bool warning, const QString& text) {
        said << (warning ? QStringLiteral("W ") : QStringLiteral("I ")) + text;
    });
    const PollResult distance = PollResult::of(12345);
    const PollResult silence = PollResult::without(PollOutcome::NoAnswer);
    for (qint64 s = 0; s < 180; ++s) {
        Reading r;
        r.slave = 4;
        r.poll = (s >= 60 || s % 3 == 0) ? distance : s % 3 == 1 ? silence : distance;
        r.first = (s < 60 && s % 3 == 2) ? PollOutcome::NoAnswer : r.poll.outcome;
        journal.reading(r, s * 1000);
    }
    journal.tick(180 * 1000);
    const QStringList expected {
        "W slave 4: no answer",
        "W slave 4: late, read only on a retry",
        "W slave 4 in the last minute: 20 answers, 20 late, 20 no answer, 0 damaged, 0 bad",
        "W slave 4 in the last minute: 60 answers, 0 late, 0 no answer, 0 damaged, 0 bad",
        "I slave 4 steady: answers",
    };
    QCOMPARE(said.join(u'\n'), expected.join(u'\n'));
}

} // namespace

QTEST_GUILESS_MAIN(TestCycle)
#include "tst_cycle.moc"
