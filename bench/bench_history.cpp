// A line's history opened from the collector's day files: one poll a second of each of sixteen slaves (1,382,400 rows
// a day), slave 5 losing about half its polls. Opening a day and a week (the files read, the record built, the window
// drawn), a full redraw, and panning at the whole span and an hour.
//   bench_history write DIR DAYS   writes the day files only (for `orvik-monitor --chart DIR/*.csv`)
#include "chart/distance_chart.h"
#include "records/distance_csv.h"
#include "records/distance_log.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <qcustomplot.h>

using namespace orvik;

namespace {

constexpr qint64 kDayMs = 24 * 3600'000LL;
QStringList g_day;
QStringList g_week;
QWidget* g_owner = nullptr;

// Slave n near n/4 m drifting slowly with a little noise; slave 5 loses about half its polls (mostly silence, some
// damaged answers), slave 9 never answers.
PollResult pollOf(quint32& random, qint64 second, int slave)
{
    random = random * 1664525u + 1013904223u;
    if (slave == 9) return PollResult::without(PollOutcome::NoAnswer);
    if (slave == 5 && (random >> 16) % 2 == 0)
        return PollResult::without((random >> 20) % 8 == 0 ? PollOutcome::Damaged : PollOutcome::NoAnswer);
    const double t = double(second);
    const double metres = slave * 0.25 + 0.05 * std::sin(t / 20000.0 + slave) + 0.0004 * ((random >> 8) % 11);
    return PollResult::of(qint32(std::lround(metres * 10000)));
}

// One file a day from local midnight of 2026-12-01, each slave polled 20 ms after the one before.
QStringList writeDays(const QString& dir, int days)
{
    QStringList files;
    quint32 random = 1;
    const qint64 start = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (int day = 0; day < days; ++day) {
        const QString path = QDir(dir).filePath(
            QStringLiteral("cabinet1-%1.csv").arg(QDate(2026, 12, 1).addDays(day).toString(Qt::ISODate)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        QByteArray csv(kDistanceCsvHeader);
        for (qint64 second = 0; second < kDayMs / 1000; ++second) {
            const qint64 at = start + day * kDayMs + second * 1000;
            for (int slave = 1; slave <= 16; ++slave)
                appendCsvRow(csv, at + slave * 20, quint8(slave), pollOf(random, day * 86400 + second, slave));
            if (csv.size() > (1 << 22)) file.write(csv), csv.clear();
        }
        file.write(csv);
        files << path;
    }
    return files;
}

DistanceChart* open(const QStringList& files)
{
    DistanceChart* chart = showDistanceHistory(g_owner, files);
    chart->resize(chart->width() + 1280 - chart->plot()->axisRect()->width(), chart->height());
    chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    return chart;
}

const QStringList& filesOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? g_day : g_week;
}

// The files read, the record built, the chart laid out and drawn once.
void historyOpen(benchmark::State& state)
{
    for (auto _ : state) {
        DistanceChart* chart = open(filesOf(state));
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete chart;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(filesOf(state).size()) * 86400 * 16;
}

void historyFullRedraw(benchmark::State& state)
{
    DistanceChart* chart = open(filesOf(state));
    const ColumnSpan whole = chart->span();
    for (auto _ : state) {
        chart->showSpan(whole.fromMs(), whole.toMs());
        chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    delete chart;
}

// A drag step: the time axis moves by a hundredth of the span, reduced again and drawn. range(1): hours shown, 0 all.
void historyPan(benchmark::State& state)
{
    DistanceChart* chart = open(filesOf(state));
    QCPAxis* time = chart->plot()->xAxis;
    const QCPRange all = time->range();
    const double span = state.range(1) > 0 ? double(state.range(1)) * 3600 : all.size();
    time->setRange(all.center() - span / 2, all.center() + span / 2);
    double step = span / 100;
    for (auto _ : state) {
        time->moveRange(step);
        step = -step;
        chart->plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    delete chart;
}

void dayAndWeek(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "week" })->Arg(0)->Arg(1);
}

} // namespace

BENCHMARK(historyOpen)->Apply(dayAndWeek)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(historyFullRedraw)->Apply(dayAndWeek)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(historyPan)
    ->ArgNames({ "week", "hours" })
    ->Args({ 0, 0 })
    ->Args({ 0, 1 })
    ->Args({ 1, 0 })
    ->Args({ 1, 24 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "write") {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        writeDays(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_week = writeDays(dir.path(), 7);
    g_day = g_week.mid(0, 1);
    QWidget owner;
    g_owner = &owner;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
