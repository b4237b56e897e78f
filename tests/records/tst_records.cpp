// What the monitor keeps of a run: per-slave statistics (counts, last and median response times at a tenth of a
// millisecond) and the record of shown distances with its CSV.
#include "records/distance_history.h"
#include "records/distance_log.h"
#include "records/slave_statistics.h"
#include "records/time_ticks.h"

#include <QTest>
#include <ctime>

using namespace orvik;

class TestLinkRecords : public QObject {
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
    void distancesAsCsv_data();
    void distancesAsCsv();
    void timeAxisLabels_data();
    void timeAxisLabels();
};

// Each step: 'p' slave 5 polled at 0 µs, 'a<us>' intact answer ending at that time, 'd<us>' damaged one, 'b<us>' an
// answer of the wrong shape, 'c' a device command, 'q' slave 6 polled. Counts: polls, answers, damaged, bad answers,
// no answer, last and median response in tenths of a millisecond (-1 for none).
void TestLinkRecords::describe_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("counts");
    // clang-format off
    QTest::newRow("nothing yet") << QStringList {} << QList<int> { 0, 0, 0, 0, 0, -1, -1 };
    QTest::newRow("poll still waiting") << QStringList { "p" } << QList<int> { 1, 0, 0, 0, 0, -1, -1 };
    QTest::newRow("next poll, no answer") << QStringList { "p", "q" } << QList<int> { 1, 0, 0, 0, 1, -1, -1 };
    QTest::newRow("a command cuts the poll short") << QStringList { "p", "c", "q" } << QList<int> { 1, 0, 0, 0, 1, -1, -1 };
    QTest::newRow("answer after the command") << QStringList { "p", "c", "a5000" } << QList<int> { 1, 0, 0, 0, 1, -1, -1 };
    QTest::newRow("one answer") << QStringList { "p", "a9750", "q" } << QList<int> { 1, 1, 0, 0, 0, 98, 98 };
    QTest::newRow("damaged answer is timed") << QStringList { "p", "d12000" } << QList<int> { 1, 0, 1, 0, 0, 120, 120 };
    QTest::newRow("bad answer is timed") << QStringList { "p", "b12000", "q" } << QList<int> { 1, 0, 0, 1, 0, 120, 120 };
    QTest::newRow("odd count median") << QStringList { "p", "a9000", "p", "a30000", "p", "a9700" }
                                      << QList<int> { 3, 3, 0, 0, 0, 97, 97 };
    QTest::newRow("even count median") << QStringList { "p", "a9000", "p", "a9700", "p", "a10000", "p", "a500000" }
                                       << QList<int> { 4, 4, 0, 0, 0, 5000, 99 };
    QTest::newRow("second answer to one poll") << QStringList { "p", "a5000", "a7000", "q" } << QList<int> { 1, 1, 0, 0, 0, 50, 50 };
    QTest::newRow("answer before the poll left") << QStringList { "p", "a-300" } << QList<int> { 1, 1, 0, 0, 0, 0, 0 };
    QTest::newRow("answer without a poll") << QStringList { "a5000", "q" } << QList<int> { 0, 0, 0, 0, 0, -1, -1 };
    // clang-format on
}

void TestLinkRecords::describe()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, counts);
    SlaveStatistics stats;
    QCOMPARE(stats.requestSent(2, 0), quint8(0));
    QCOMPARE(stats.requestSent(255, 0), quint8(2)); // another slave's polls do not mix in
    for (const QString& step : steps) {
        const qint64 at = step.mid(1).toLongLong();
        if (step == "p") stats.requestSent(5, 0);
        if (step == "c") stats.requestSent(255, 0);
        if (step == "q") stats.requestSent(6, 0);
        if (step.startsWith('a')) stats.answered(5, PollOutcome::Distance, at);
        if (step.startsWith('d')) stats.answered(5, PollOutcome::Damaged, at);
        if (step.startsWith('b')) stats.answered(5, PollOutcome::BadAnswer, at);
    }
    const auto u = [&](int i) { return static_cast<quint32>(counts[i]); };
    const SlaveStatistics::Counts expected { u(0), u(1), u(2), u(3), u(4), counts[5], counts[6] };
    QCOMPARE(stats.counts(5), expected);
    stats.reset();
    QCOMPARE(stats.counts(5), SlaveStatistics::Counts {});
    QCOMPARE(stats.counts(0), std::nullopt);
    QCOMPARE(stats.counts(17), std::nullopt);
}

// Local time with its offset at each sample, in a zone given the way POSIX spells it (no zone database needed).
void TestLinkRecords::distancesAsCsv_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("csv");
    const QByteArray head = "time,slave,distance_m,outcome\r\n";
    // A row for every poll, with what it came to: slave 7 never answered, slave 3's answer was damaged; then the clock
    // is set back an hour. A pause writes no row.
    auto rows = [&head](const char* hour, const char* hourBack, const char* zone) {
        const QByteArray day = "2026-12-09T";
        return head + day + hour + ":37:14.123" + zone + ",3,1.235,ok\r\n" + day + hour + ":37:14.323" + zone
            + ",7,,no answer\r\n" + day + hour + ":37:14.623" + zone + ",3,,damaged\r\n" + day + hour + ":37:15.004"
            + zone + ",16,-0.001,ok\r\n" + day + hourBack + ":37:15.504" + zone + ",3,1.235,ok\r\n";
    };
    QTest::newRow("UTC") << QByteArray("UTC0") << rows("14", "13", "+00:00");
    QTest::newRow("east") << QByteArray("CST-8") << rows("22", "21", "+08:00");
    QTest::newRow("west, half hours") << QByteArray("NST3:30") << rows("11", "10", "-03:30").replace(":37:", ":07:");
}

void TestLinkRecords::distancesAsCsv()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, csv);
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    DistanceLog log;
    QCOMPARE(log.toCsv(), QByteArray("time,slave,distance_m,outcome\r\n"));
    log.add({ 1000, 1796827034123 }, 3, 12345); // 2026-12-09 14:37:14.123 UTC
    log.markGap({ 1200, 1796827034323 }, 7);
    log.markGap({ 1500, 1796827034623 }, 3, PollOutcome::Damaged);
    log.addPause({ 1600, 1796827034723 });
    log.add({ 1881, 1796827035004 }, 16, -16);
    log.add({ 2381, 1796827035504 - 3'600'000 }, 3, 12345);
    QCOMPARE(log.toCsv(), csv);
    QVERIFY(log.wasPolled(7) && !log.hasAnswered(7));
    // Read back, the rows are the same: the times, the values as written, the outcomes.
    std::vector<HistoryPoll> polls;
    QCOMPARE(parseDistanceCsv(csv + "garbage\r\n2026-12-09T14:37:16+00:00,3,1.2,no answer\r\n", polls), 2);
    DistanceLog back;
    fillHistory(polls, back);
    QCOMPARE(back.size(), 5);
    QCOMPARE(back.series(3)->valueAt(0), 12350); // the millimetres the CSV kept
    QCOMPARE(back.series(3)->gaps().front().outcome, PollOutcome::Damaged);
    log.clear();
    QCOMPARE(log.size(), 0);
    qputenv("TZ", saved);
    tzset();
}

// Ticks on round local times, labelled no finer and no coarser than their step, the date where the day changes.
void TestLinkRecords::timeAxisLabels_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("fromMs");
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<QStringList>("labels");
    constexpr qint64 noon = 1796817615000; // 2026-12-09 12:00:15 UTC
    constexpr qint64 eleven = 1796857200000; // 2026-12-09 23:00 UTC
    QTest::newRow("10 s") << QByteArray("UTC0") << noon << 10'000LL
                          << QStringList { "12:00:16\n12-09", "12:00:18", "12:00:20", "12:00:22", "12:00:24" };
    QTest::newRow("0.2 s") << QByteArray("UTC0") << noon << 200LL
                           << QStringList { "12:00:15.050\n12-09", "12:00:15.100", "12:00:15.150", "12:00:15.200" };
    QTest::newRow("three hours over midnight")
        << QByteArray("UTC0") << eleven << 3 * 3'600'000LL
        << QStringList { "23:30\n12-09", "00:00\n12-10", "00:30", "01:00", "01:30", "02:00" };
    QTest::newRow("a week") << QByteArray("UTC0") << eleven << 7 * 86'400'000LL
                            << QStringList { "12-10", "12-11", "12-12", "12-13", "12-14", "12-15", "12-16" };
    QTest::newRow("hours where the offset is 3:30")
        << QByteArray("NST3:30") << eleven << 6 * 3'600'000LL
        << QStringList { "20:00\n12-09", "21:00", "22:00", "23:00", "00:00\n12-10", "01:00" };
}

void TestLinkRecords::timeAxisLabels()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, fromMs);
    QFETCH(qint64, spanMs);
    QFETCH(QStringList, labels);
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    const TimeTicks ticks = timeTicks(fromMs, fromMs + spanMs, 10);
    qputenv("TZ", saved);
    tzset();
    QCOMPARE(ticks.labels, labels);
}

QTEST_APPLESS_MAIN(TestLinkRecords)
#include "tst_records.moc"
