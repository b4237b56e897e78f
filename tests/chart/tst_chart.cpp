// The chart's picture against the truth: every sample of random records with lost polls and pauses near the view's
// edges, mapped to pixels by brute force here, against what the chart paints with its own pens at scale 1 and 2. Every
// sample is seen, no paint lies away from a sample or a join the record allows, every allowed join is drawn. Then the
// palette under colour-vision deficiency, and the picture saved as PNG.
#include "chart/chart_lines.h"
#include "chart/cursor_readout.h"
#include "chart/distance_chart.h"
#include "context_menu.h"
#include "ui/error_report.h"
#include "ui/save_file.h"

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <qcustomplot.h>

using namespace orvik;

namespace {

constexpr qint64 kStartMs = 5'000'000; // monotonic: since the machine started
constexpr qint64 kWallOffsetMs = 1'796'000'000'000;

enum class Kind { Sample, Lost, Pause };
struct Poll {
    qint64 ms;
    Kind kind;
    qint32 value; // 0.1 mm, samples only
};

struct Case {
    std::vector<Poll> polls;
    qint64 fromMs;
    qint64 toMs;
    int width;
    int scale;
    int index; // the slave's index, and so its pen
    qint32 low;
    qint32 high;
};

// A few to a few hundred polls at random intervals, a quarter of them lost, now and then a pause or a spike; the view's
// edges fall near a lost poll, a sample or a pause, or anywhere.
Case randomCase(QRandomGenerator& random)
{
    Case c;
    const int count = random.bounded(3, 400);
    qint64 t = kStartMs;
    qint32 value = 20'000;
    for (int i = 0; i < count; ++i) {
        t += random.bounded(1, random.bounded(2) ? 50 : 5'000);
        const int roll = random.bounded(100);
        value += random.bounded(-300, 301);
        const Kind kind = roll < 25 ? Kind::Lost : roll < 28 ? Kind::Pause : Kind::Sample;
        c.polls.push_back({ t, kind, random.bounded(50) == 0 ? value + 15'000 : value });
    }
    auto edge = [&] {
        const Poll& p = c.polls[std::size_t(random.bounded(int(c.polls.size())))];
        return p.ms + random.bounded(-1, 2);
    };
    c.fromMs = random.bounded(3) ? edge() : kStartMs - random.bounded(5'000);
    c.toMs = random.bounded(3) ? edge() : t + random.bounded(5'000);
    if (c.toMs <= c.fromMs) std::swap(c.fromMs, c.toMs), c.toMs += 1 + random.bounded(2'000);
    const std::array<int, 4> widths { 37, 160, 300, 640 };
    c.width = widths[std::size_t(random.bounded(4))];
    c.scale = 1 + random.bounded(2);
    c.index = random.bounded(16);
    qint32 low = value, high = value;
    for (const Poll& p : c.polls)
        if (p.kind == Kind::Sample) low = std::min(low, p.value), high = std::max(high, p.value);
    // Room below for the loss strip, which is not the line's.
    c.low = low - (high - low) / 3 - 200;
    c.high = high + 100;
    return c;
}

DistanceSeries seriesOf(const Case& c)
{
    DistanceSeries series;
    for (const Poll& p : c.polls) {
        if (p.kind == Kind::Sample) series.add(p.ms, p.value);
        if (p.kind == Kind::Lost) series.markGap(p.ms);
        if (p.kind == Kind::Pause) series.markPause(p.ms);
    }
    return series;
}

// The pixel column of an instant and the pixel row of a value, straight from their definitions.
long double columnOf(const Case& c, qint64 ms, int columns)
{
    return std::floor((long double)(ms - c.fromMs) * columns / (long double)(c.toMs - c.fromMs));
}
long double rowOf(const Case& c, qint32 value, int rows)
{
    return std::round((long double)(c.high - value) * (rows - 1) / (long double)(c.high - c.low));
}

// What the chart paints, as it paints it: device pixels, antialiased, pixel centres at +0.5.
QImage painted(const Case& c)
{
    const int columns = c.width * c.scale;
    const ChartGeometry g { QRect(0, 0, columns, 200 * c.scale), ColumnSpan(c.fromMs, c.toMs, columns), c.low, c.high };
    const DistanceSeries series = seriesOf(c);
    QImage image(g.plot.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.5, 0.5);
    const std::vector<qint64> loss = lossColumns(series, g.span);
    paintLossStrip(painter, c.index, 0, loss, g, c.scale);
    paintSlave(painter, c.index, reduceToColumns(series, g.span), loss, g, c.scale);
    return image;
}

double ink(QRgb pixel)
{
    return (765.0 - qRed(pixel) - qGreen(pixel) - qBlue(pixel)) / 765.0;
}

struct Verdict {
    int unseen = 0; // samples with no ink on their pixel, lost polls not in the loss strip
    int unexplained = 0; // inked pixels away from every sample and allowed join
    int missingJoins = 0; // allowed joins not drawn
    QString first;
};

// The truth by brute force over every sample: a sample's pixel is inked; consecutive samples are joined unless a poll
// was lost or polling paused between them, and samples in one pixel column always are (a column cannot show a
// break); ink anywhere else is a fault. Every lost poll marks the loss strip along the bottom edge.
Verdict judge(const Case& c, const QImage& image)
{
    const int columns = image.width();
    const int rows = image.height();
    const double reach = 2.5 * c.scale + 1.5; // a lone answer's round dot, and the antialiased fringe
    const double fullInk = ink(slaveColour(c.index).rgb());
    QImage allowed(image.size(), QImage::Format_Grayscale8);
    allowed.fill(0);
    QPainter mask(&allowed);
    mask.setPen(QPen(Qt::white, 2 * reach, Qt::SolidLine, Qt::RoundCap));
    struct Point {
        long double x, y;
    };
    Verdict v;
    auto note = [&v](const QString& what) {
        if (v.first.isEmpty()) v.first = what;
    };
    std::optional<Point> previous;
    bool broken = false;
    std::vector<std::pair<Point, Point>> joins;
    const int stripRow = rows - 1 - 2 * c.scale;
    for (const Poll& p : c.polls) {
        const long double column = columnOf(c, p.ms, columns);
        if (p.kind == Kind::Lost && column >= 0 && column < columns
            && ink(image.pixel(int(column), stripRow)) < 0.5 * fullInk) {
            ++v.unseen;
            note(QStringLiteral("lost poll at %1 ms not in the strip").arg(p.ms));
        }
        if (p.kind != Kind::Sample) {
            broken = broken || previous.has_value();
            continue;
        }
        const Point at { columnOf(c, p.ms, columns), rowOf(c, p.value, rows) };
        const bool sameColumn = previous && previous->x == at.x;
        if (previous && (!broken || sameColumn)) joins.emplace_back(*previous, at);
        mask.drawPoint(QPointF(double(at.x) + 0.5, double(at.y) + 0.5));
        // Seen, if only in the light tint of a column that lost polls.
        if (at.x >= 0 && at.x < columns && ink(image.pixel(int(at.x), int(at.y))) < 0.3 * fullInk) {
            ++v.unseen;
            note(QStringLiteral("sample at %1 ms (pixel %2,%3 of %4 x %5, ink %6) unseen")
                     .arg(p.ms)
                     .arg(double(at.x))
                     .arg(double(at.y))
                     .arg(columns)
                     .arg(rows)
                     .arg(ink(image.pixel(int(at.x), int(at.y)))));
        }
        previous = at;
        broken = false;
    }
    for (const auto& [a, b] : joins) {
        // Clipped to a little beyond the image: the painting engine is not asked to reach millions of pixels.
        auto clip = [&](Point p, Point q) {
            const long double x = std::clamp<long double>(p.x, -100, columns + 100);
            return Point { x, p.x == q.x ? p.y : p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x) };
        };
        const Point from = clip(a, b), to = clip(b, a);
        mask.drawLine(
            QPointF(double(from.x) + 0.5, double(from.y) + 0.5), QPointF(double(to.x) + 0.5, double(to.y) + 0.5));
        // A join long enough to see: most of its inner columns inked near it (a dashed pen leaves a third out).
        int inner = 0, inked = 0;
        for (long double x = std::max<long double>(from.x + reach + 1, 0);
             x < std::min<long double>(to.x - reach - 1, columns); x += 1) {
            const long double y = from.y + (x - from.x) * (to.y - from.y) / (to.x - from.x);
            if (y < 0 || y >= rows) continue;
            ++inner;
            inked += ink(image.pixel(int(x), int(y))) > 0.3 * fullInk ? 1 : 0;
        }
        if (inner >= 6 && inked * 5 < inner * 2) {
            ++v.missingJoins;
            note(QStringLiteral("join from column %1 to %2 not drawn").arg(double(a.x)).arg(double(b.x)));
        }
    }
    mask.end();
    const int stripTop = rows - int(6 * c.scale) - 2;
    for (int y = 0; y < stripTop; ++y)
        for (int x = 0; x < columns; ++x)
            if (ink(image.pixel(x, y)) > 0.05 && qGray(allowed.pixel(x, y)) == 0) {
                ++v.unexplained;
                note(QStringLiteral("ink at %1,%2 with no sample or join near").arg(x).arg(y));
            }
    return v;
}

// The Machado, Oliveira and Fernandes (2009) simulations at full severity, on linear RGB.
using Matrix = std::array<std::array<double, 3>, 3>;
const std::array<std::pair<const char*, Matrix>, 4> kVision { {
    { "normal", { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } } },
    { "protanopia",
        { { { 0.152286, 1.052583, -0.204868 }, { 0.114503, 0.786281, 0.099216 },
            { -0.003882, -0.048116, 1.051998 } } } },
    { "deuteranopia",
        { { { 0.367322, 0.860646, -0.227968 }, { 0.280085, 0.672501, 0.047413 },
            { -0.011820, 0.042940, 0.968881 } } } },
    { "tritanopia",
        { { { 1.255528, -0.076749, -0.178779 }, { -0.078411, 0.930809, 0.147602 },
            { 0.004733, 0.691367, 0.303900 } } } },
} };

std::array<double, 3> linear(const QColor& colour)
{
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return { lin(colour.red()), lin(colour.green()), lin(colour.blue()) };
}

// CIELAB (D65) of a linear RGB colour seen through m.
std::array<double, 3> labSeen(const QColor& colour, const Matrix& m)
{
    const auto l = linear(colour);
    std::array<double, 3> s {};
    for (std::size_t r = 0; r < 3; ++r)
        s[r] = std::clamp(m[r][0] * l[0] + m[r][1] * l[1] + m[r][2] * l[2], 0.0, 1.0);
    const double x = (0.4124 * s[0] + 0.3576 * s[1] + 0.1805 * s[2]) / 0.95047;
    const double y = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
    const double z = (0.0193 * s[0] + 0.1192 * s[1] + 0.9505 * s[2]) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return { 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z)) };
}

} // namespace

class TestChart : public QObject {
    Q_OBJECT

private slots:
    void pictureAgainstEverySample();
    void paletteApartForColourBlindness();
    void cursorsReadTheSpan();
    void pictureSavedFromTheMenu();
};

void TestChart::pictureAgainstEverySample()
{
    QRandomGenerator random(20261213);
    Verdict total;
    for (int i = 0; i < 1'500; ++i) {
        const Case c = randomCase(random);
        const QImage image = painted(c);
        const Verdict v = judge(c, image);
        total.unseen += v.unseen;
        total.unexplained += v.unexplained;
        total.missingJoins += v.missingJoins;
        if (!v.first.isEmpty() && total.first.isEmpty()) {
            total.first = QStringLiteral("case %1 (%2 px at scale %3, slave %4): %5")
                              .arg(i)
                              .arg(c.width)
                              .arg(c.scale)
                              .arg(c.index + 1)
                              .arg(v.first);
            image.save(QDir::temp().filePath(QStringLiteral("tst_chart-case-%1.png").arg(i)));
        }
    }
    QVERIFY2(total.first.isEmpty(),
        qPrintable(QStringLiteral("%1 unseen, %2 unexplained pixels, %3 joins missing; first: %4")
                       .arg(total.unseen)
                       .arg(total.unexplained)
                       .arg(total.missingJoins)
                       .arg(total.first)));
}

// Eight colours apart under normal vision and each simulated deficiency, readable on white; sixteen slaves are told
// apart by them and by the dashed joins and hollow markers of slaves 9 to 16.
void TestChart::paletteApartForColourBlindness()
{
    for (const auto& [name, matrix] : kVision) {
        double closest = 1e9;
        for (int a = 0; a < 8; ++a)
            for (int b = a + 1; b < 8; ++b) {
                const auto p = labSeen(slaveColour(a), matrix);
                const auto q = labSeen(slaveColour(b), matrix);
                closest = std::min(closest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
            }
        QVERIFY2(closest >= 20, qPrintable(QStringLiteral("%1: ΔE %2").arg(name).arg(closest)));
    }
    for (int i = 0; i < 16; ++i) {
        const auto l = linear(slaveColour(i));
        const double luminance = 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
        QVERIFY2(1.05 / (luminance + 0.05) >= 3, qPrintable(slaveColour(i).name()));
        const SlaveStyle style = slaveStyle(i);
        const SlaveStyle twin = slaveStyle((i + 8) % 16);
        QVERIFY(style.colour == twin.colour && style.dashed != twin.dashed && style.hollow != twin.hollow);
    }
}

// Samples 1.0000, 1.0010, a lost poll, 1.0030 m, 1.0040 m at 1, 2, 3, 4, 5 s.
void TestChart::cursorsReadTheSpan()
{
    DistanceSeries series;
    series.add(1'000, 10'000);
    series.add(2'000, 10'010);
    series.markGap(3'000);
    series.add(4'000, 10'030);
    series.add(5'000, 10'040);
    const CursorSpan whole = readCursors(series, 5'500, 1'000); // in either order
    QCOMPARE(whole.atA, std::optional<qint32>(10'040));
    QCOMPARE(whole.atB, std::optional<qint32>(10'000));
    QCOMPARE(whole.samples, 4);
    QCOMPARE(whole.min, 10'000);
    QCOMPARE(whole.max, 10'040);
    QCOMPARE(whole.mean, 10'020.0);
    const CursorSpan lost = readCursors(series, 3'500, 500); // no value after the lost poll, none before the first
    QCOMPARE(lost.atA, std::nullopt);
    QCOMPARE(lost.atB, std::nullopt);
    QCOMPARE(lost.samples, 2);
}

void TestChart::pictureSavedFromTheMenu()
{
    QTemporaryDir folder;
    QFile plain(folder.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QStringList failures;
    setMessageSink([&failures](const QString& text) { failures << text; });
    QWidget owner;
    owner.show();
    DistanceLog log;
    for (qint64 n = 0; n < 600; ++n)
        log.add({ kStartMs + n * 1'000, kWallOffsetMs + kStartMs + n * 1'000 }, quint8(n % 3 + 1), qint32(10'000 + n));
    DistanceChart* chart = showDistanceChart(&owner, log);
    for (const QString& path : { folder.filePath(QStringLiteral("chart.png")), plain.fileName() + "/chart.png" }) {
        QString suggested;
        setSaveFileChooser([&](const QString&, const QString& name) {
            suggested = name;
            return path;
        });
        QAction* save = contextMenuEntry(chart->plot(), QPoint(30, 30), QStringLiteral("保存图片..."));
        QVERIFY(save);
        save->trigger();
        QVERIFY(QRegularExpression(QStringLiteral("^orvik-chart-\\d{8}-\\d{6}\\.png$")).match(suggested).hasMatch());
    }
    setSaveFileChooser({});
    setMessageSink({});
    // The value axis held where it stands while the view narrows, then fitted again.
    auto* valueAxis = chart->findChild<QComboBox*>(QStringLiteral("chartValueAxis"));
    const QCPRange fitted = chart->plot()->yAxis->range();
    valueAxis->setCurrentIndex(1); // 固定
    chart->showSpan(kStartMs, kStartMs + 60'000);
    QCOMPARE(chart->plot()->yAxis->range(), fitted);
    valueAxis->setCurrentIndex(0); // 自动
    QVERIFY(chart->plot()->yAxis->range().upper < fitted.upper);

    // The legend's menu: only one slave, then all again.
    QListWidget* legend = chart->legend();
    const QPoint second = legend->visualItemRect(legend->item(1)).center();
    contextMenuEntry(legend->viewport(), second, QStringLiteral("只显示从站 2"))->trigger();
    QCOMPARE(legend->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(legend->item(1)->checkState(), Qt::Checked);
    QCOMPARE(legend->item(2)->checkState(), Qt::Unchecked);
    contextMenuEntry(legend->viewport(), second, QStringLiteral("显示全部"))->trigger();
    QCOMPARE(legend->item(0)->checkState(), Qt::Checked);
    QCOMPARE(legend->item(2)->checkState(), Qt::Checked);
    QImage picture(folder.filePath(QStringLiteral("chart.png")), "PNG");
    QCOMPARE(picture.height(), chart->plot()->height());
    QVERIFY(picture.width() > chart->plot()->width()); // the key of the lines beside the plot
    QCOMPARE(failures.size(), 1); // the second: its folder is a file
    // Beside the picture, the rows it shows: every poll of the span.
    QFile rows(folder.filePath(QStringLiteral("chart.csv")));
    QVERIFY(rows.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rows.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("time,slave,distance_m,outcome\r"));
    QCOMPARE(lines.size(), 600 + 2);
    QVERIFY(failures[0].contains(plain.fileName() + "/chart.png"));
}

QTEST_MAIN(TestChart)
#include "tst_chart.moc"
