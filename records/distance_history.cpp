/*
 * Reads distance CSV text back into polls and replays them into a DistanceLog. loadDistanceCsv
 * maps or reads each file, parseDistanceCsv splits it into lines and parseRow turns each line into
 * a HistoryPoll, counting the lines it rejects. The polls of all files are gathered first and only
 * then handed to fillHistory. fillHistory sorts them by wall time, derives each slave's pause
 * threshold from the median time between its polls, and gives the log a pause wherever that
 * threshold is passed, then the poll itself.
 */
#include "records/distance_history.h"

#include "records/distance_log.h"

#include <QFile>
#include <algorithm>
#include <array>

namespace orvik {

namespace {

// A slave unpolled for this many times its usual interval was not being polled: its line breaks there.
constexpr qint64 kPauseIntervals = 3;
// The floor keeps a slave polled every 500 ms from breaking after 1.5 s: its threshold is
// max(1500, 2000) = 2000 ms.
constexpr qint64 kPauseFloorMs = 2'000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Worked example, 1970-03-01: y stays 1970, era 4, yoe 370, doy 0, doe 135139, and 584388 +
    // 135139 - 719468 = 59, the 31 + 28 days of January and February.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads exactly n decimal digits starting at `at` into out; it returns false if they run past the
// end or any is not a digit, and with n 0 it returns true with out 0.
bool digits(QByteArrayView s, qsizetype at, qsizetype n, qint64& out)
{
    out = 0;
    if (at + n > s.size()) return false;
    for (qsizetype i = at; i < at + n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// 2026-12-09T14:37:14.123+08:00 (or Z) to ms since the epoch.
bool parseTime(QByteArrayView s, qint64& ms)
{
    qint64 y, mo, d, h, mi, sec, milli = 0;
    // Every field is fixed width, so a one-digit month or missing seconds fails; a size of at
    // least 20 also makes s[19] readable below.
    if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-'
        || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi)
        || s[16] != ':' || !digits(s, 17, 2, sec))
        return false;
    qsizetype i = 19;
    if (s[i] == '.') {
        if (!digits(s, 20, 3, milli)) return false;
        i = 23;
    }
    qint64 offsetMin = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else {
        qint64 oh, om;
        if (i + 6 > s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, oh) || s[i + 3] != ':'
            || !digits(s, i + 4, 2, om))
            return false;
        offsetMin = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
        i += 6;
    }
    // Anything after the offset rejects the string; month and day are only range checked, 1 to 12
    // and 1 to 31.
    if (i != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    // The offset is subtracted from the local time, so 14:37 at +08:00 becomes 06:37 UTC.
    ms = ((daysFromCivil(y, mo, d) * 24 + h) * 60 + mi - offsetMin) * 60'000 + sec * 1000 + milli;
    return true;
}

// Metres as the CSV writes them ("1.235", "-0.001", "2") to 0.1 mm.
bool parseMetres(QByteArrayView s, qint32& value)
{
    // Worked example: "1.235" gives whole 1 and tenths 235 after three decimals, padded to 2350,
    // so value 12350; "-0.001" gives -10 and "2" gives 20000. A lone "-" or "." holds no digit, so
    // any stays false.
    qsizetype i = 0;
    const bool negative = !s.isEmpty() && s[0] == '-';
    if (negative) ++i;
    qint64 whole = 0;
    qint64 tenths = 0; // of a tenth of a millimetre: four decimals
    int decimals = 0;
    bool any = false;
    for (; i < s.size() && s[i] != '.'; ++i, any = true) {
        // The bound is checked before each digit is added, which limits how many integer digits
        // are taken.
        if (s[i] < '0' || s[i] > '9' || whole > 300'000) return false;
        whole = whole * 10 + (s[i] - '0');
    }
    if (i < s.size()) {
        for (++i; i < s.size(); ++i, ++decimals, any = true) {
            // A fifth decimal would be finer than 0.1 mm and rejects the field.
            if (s[i] < '0' || s[i] > '9' || decimals == 4) return false;
            tenths = tenths * 10 + (s[i] - '0');
        }
    }
    for (; decimals < 4; ++decimals)
        tenths *= 10;
    const qint64 v = whole * 10'000 + tenths;
    value = static_cast<qint32>(negative ? -v : v);
    return any;
}

// Splits on commas into at most four fields, and a fifth rejects the line. Three fields is the
// layout without the outcome column, where the outcome follows from whether a distance is present.
bool parseRow(QByteArrayView line, HistoryPoll& poll)
{
    std::array<QByteArrayView, 4> fields;
    qsizetype count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != ',') continue;
        if (count == 4) return false;
        fields[std::size_t(count++)] = line.sliced(start, i - start);
        start = i + 1;
    }
    qint64 slave = 0;
    // The slave must be one to three digits in 1..255; an empty field parses as 0 and fails.
    if (count < 3 || !parseTime(fields[0], poll.wallMs) || fields[1].size() > 3
        || !digits(fields[1], 0, fields[1].size(), slave) || slave < 1 || slave > 255)
        return false;
    poll.slave = static_cast<quint8>(slave);
    const bool hasValue = !fields[2].isEmpty();
    if (hasValue && !parseMetres(fields[2], poll.value)) return false;
    const std::optional<PollOutcome> outcome
        = count == 4 ? pollOutcomeFromWord(fields[3]) : (hasValue ? PollOutcome::Distance : PollOutcome::NoAnswer);
    // A row whose outcome word disagrees with its distance field ("ok" with no distance, or a
    // distance with any other word) is rejected, so a distance is kept only for Distance.
    if (!outcome || (*outcome == PollOutcome::Distance) != hasValue) return false;
    poll.outcome = *outcome;
    return true;
}

} // namespace

qsizetype parseDistanceCsv(QByteArrayView text, std::vector<HistoryPoll>& polls)
{
    qsizetype bad = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // The last line may lack a newline; a trailing newline leaves `at` at the end and ends the
        // loop.
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        // Blank lines and any header line are skipped rather than counted as bad.
        if (line.isEmpty() || line.startsWith("time,")) continue;
        HistoryPoll poll {};
        if (parseRow(line, poll))
            polls.push_back(poll);
        else
            ++bad;
    }
    return bad;
}

void fillHistory(std::vector<HistoryPoll>& polls, DistanceLog& log)
{
    const auto earlier = [](const HistoryPoll& a, const HistoryPoll& b) { return a.wallMs < b.wallMs; };
    // Stable, so polls with equal times keep their file order; the check skips the sort when the
    // files already come in order.
    if (!std::is_sorted(polls.begin(), polls.end(), earlier)) std::stable_sort(polls.begin(), polls.end(), earlier);
    // Each slave's usual interval: the median of the times between its polls.
    std::array<std::vector<qint64>, 256> intervals;
    std::array<qint64, 256> last;
    last.fill(-1);
    for (const HistoryPoll& poll : polls) {
        if (last[poll.slave] >= 0) intervals[poll.slave].push_back(poll.wallMs - last[poll.slave]);
        last[poll.slave] = poll.wallMs;
    }
    std::array<qint64, 256> pauseAfter;
    for (std::size_t s = 0; s < intervals.size(); ++s) {
        auto& v = intervals[s];
        qint64 median = 0;
        if (!v.empty()) {
            // For an even count this takes the upper median: intervals 400, 500, 600, 700 give
            // 600.
            std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
            median = v[v.size() / 2];
        }
        // A slave with a single poll has no interval, median 0, and falls back to the 2000 ms
        // floor.
        pauseAfter[s] = std::max(median * kPauseIntervals, kPauseFloorMs);
        // Frees each slave's intervals before the log is filled.
        v = {};
    }
    last.fill(-1);
    for (const HistoryPoll& poll : polls) {
        // Both clocks get the wall time, so the log sees a constant offset of zero and its wall
        // labels are the CSV's times.
        const SampleTime at { poll.wallMs, poll.wallMs };
        // The pause is stamped at the time of the poll that ends the silence and added before that
        // poll, so the line breaks just ahead of it.
        if (last[poll.slave] >= 0 && poll.wallMs - last[poll.slave] > pauseAfter[poll.slave])
            log.addPause(at, poll.slave);
        last[poll.slave] = poll.wallMs;
        log.addPoll(at, poll.slave,
            poll.outcome == PollOutcome::Distance ? PollResult::of(poll.value) : PollResult::without(poll.outcome));
    }
}

HistoryLoad loadDistanceCsv(const QStringList& paths, DistanceLog& log)
{
    HistoryLoad load;
    std::vector<HistoryPoll> polls;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            load.unreadable << QStringLiteral("%1: %2").arg(path, file.errorString());
            continue;
        }
        // Mapped rather than read: a day of a busy line is tens of megabytes, read once.
        const qint64 size = file.size();
        // An empty file is not mapped; if mapping fails, the file is read whole into copy instead.
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        const QByteArray copy = mapped || size == 0 ? QByteArray() : file.readAll();
        const QByteArrayView text = mapped ? QByteArrayView(mapped, size) : QByteArrayView(copy);
        // Parsing copies each row's values into polls, so nothing refers to the file's text after
        // this iteration.
        load.badLines += parseDistanceCsv(text, polls);
    }
    // rows counts the good rows of every file; fillHistory runs once after all files are parsed,
    // so polls from different files merge in time order.
    load.rows = static_cast<qsizetype>(polls.size());
    fillHistory(polls, log);
    return load;
}

} // namespace orvik
