#include "chart/distance_chart.h"

#include "chart/chart_layers.h"
#include "chart/chart_lines.h"
#include "records/distance_history.h"
#include "ui/error_report.h"
#include "ui/handler_guard.h"
#include "ui/save_file.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

namespace orvik {

namespace {

constexpr qint64 kShortestSpanMs = 1'000;
// A marker on each sample while a slave has at most one sample to this many pixel columns in the span.
constexpr qsizetype kColumnsPerMarker = 16;
std::size_t entriesOf(const DistanceSeries* series)
{
    return series ? static_cast<std::size_t>(series->size()) + series->gaps().size() : 0;
}

constexpr int kStripPx = 5; // a loss strip and the gap above it, in logical pixels

// The value where the join from a to b crosses column c (a.column <= c <= b.column).
qint32 crossing(const ColumnPoint& a, const ColumnPoint& b, qint64 c)
{
    if (b.column == a.column) return a.last;
    const double t = double(c - a.column) / double(b.column - a.column);
    return qint32(std::lround(a.last + t * (double(b.first) - a.last)));
}

const char* const kKeys = QT_TRANSLATE_NOOP(
    "orvik::DistanceChart", "+ 和 − 以中心缩放时间轴，← 和 → 平移，Home 显示整个过程并跟随最新数据");

// The rolling windows offered while following live; 0 is the whole run.
struct LiveSpan {
    const char* text;
    qint64 ms;
};
constexpr std::array<LiveSpan, 4> kLiveSpans { {
    { QT_TRANSLATE_NOOP("orvik::DistanceChart", "整个过程"), 0 },
    { QT_TRANSLATE_NOOP("orvik::DistanceChart", "最近 10 分钟"), 10 * 60'000LL },
    { QT_TRANSLATE_NOOP("orvik::DistanceChart", "最近 1 小时"), 3600'000LL },
    { QT_TRANSLATE_NOOP("orvik::DistanceChart", "最近 1 天"), 24 * 3600'000LL },
} };

} // namespace

DistanceChart::DistanceChart(QWidget* owner, DistanceLog& log)
    : QWidget(owner, Qt::Window)
    , m_log(log)
{
    setObjectName(QStringLiteral("distanceChart"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("距离曲线"));
    m_shown.fill(true);
    buildControls();
    resize(1100, 560);
    m_log.setListener([this] { guarded([&] { logChanged(); }); });
    showLive();
}

DistanceChart::DistanceChart(QWidget* owner, std::unique_ptr<DistanceLog> history, const QString& title)
    : QWidget(owner, Qt::Window)
    , m_history(std::move(history))
    , m_log(*m_history)
{
    setObjectName(QStringLiteral("distanceHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_shown.fill(true);
    buildControls();
    m_liveSpan->setEnabled(false);
    resize(1100, 560);
    showLive();
}

DistanceChart::~DistanceChart()
{
    if (!m_history) m_log.setListener({});
}

void DistanceChart::buildControls()
{
    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("distancePlot"));
    m_plot->setAccessibleName(tr("距离曲线图"));
    m_plot->setAccessibleDescription(tr(kKeys));
    m_plot->setToolTipDuration(0);
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_plot->installEventFilter(this);
    m_plot->xAxis->setTicker(QSharedPointer<WallTimeTicker>::create(m_log, m_plot->xAxis));
    m_plot->xAxis->setLabel(tr("时间"));
    m_plot->yAxis->setLabel(tr("距离（米）"));
    m_lines = new SlaveLines(*this);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { timeAxisMoved(); });
    // Laid out, not yet drawn: the columns follow the plot's width in device pixels, and a moved time axis its span.
    connect(m_plot, &QCustomPlot::afterLayout, this, [this] {
        guarded([&] {
            if (!m_spanStale && geometry().plot.width() == m_span.columns()) return;
            const QCPRange range = m_plot->xAxis->range();
            reduce(qint64(std::floor(range.lower * 1000)), qint64(std::ceil(range.upper * 1000)));
        });
    });
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this] { guarded([&] { showLive(); }); });
    connect(m_plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { guarded([&] { hover(e); }); });
    // Ctrl+click places cursor A, Shift+click cursor B.
    connect(m_plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        guarded([&] {
            if (!(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) return;
            placeCursor(e->modifiers() & Qt::ShiftModifier,
                qint64(std::llround(m_plot->xAxis->pixelToCoord(e->position().x()) * 1000)));
        });
    });
    connect(m_plot, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { guarded([&] { contextMenu(pos); }); });

    m_legend = new QListWidget(this);
    m_legend->setObjectName(QStringLiteral("chartLegend"));
    m_legend->setAccessibleName(tr("图例"));
    m_legend->setAccessibleDescription(tr("空格键显示或隐藏该从站的曲线；曲线图上 ") + tr(kKeys));
    m_legend->setToolTip(tr("勾选或取消勾选（空格键）显示或隐藏该从站的曲线"));
    m_legend->setFixedWidth(170);
    m_legend->setIconSize(QSize(32, 14));
    connect(m_legend, &QListWidget::itemChanged, this,
        [this](QListWidgetItem* item) { guarded([&] { legendChanged(item); }); });
    m_legend->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_legend, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { guarded([&] { legendMenu(pos); }); });

    m_liveSpan = new QComboBox(this);
    m_liveSpan->setObjectName(QStringLiteral("chartLiveSpan"));
    m_liveSpan->setAccessibleName(tr("跟随最新数据时显示"));
    for (const LiveSpan& span : kLiveSpans)
        m_liveSpan->addItem(tr(span.text));
    connect(m_liveSpan, &QComboBox::currentIndexChanged, this, [this] { guarded([&] { showLive(); }); });
    auto* save = new QPushButton(tr("保存图片..."), this);
    save->setObjectName(QStringLiteral("saveChartPicture"));
    save->setToolTip(tr("把曲线保存为 PNG 图片"));
    connect(save, &QPushButton::clicked, this, [this] { guarded([&] { savePicture(); }); });
    auto* hint = new QLabel(tr("滚轮或 + −缩放，拖动或 ← →平移，双击或 Home 跟随最新数据"), this);

    // The value axis: fitted to what crosses the view, held where it stands, or the user's (wheel and drag on it).
    m_valueAxis = new QComboBox(this);
    m_valueAxis->setObjectName(QStringLiteral("chartValueAxis"));
    m_valueAxis->setAccessibleName(tr("纵轴"));
    m_valueAxis->addItems({ tr("自动"), tr("固定"), tr("手动") });
    connect(m_valueAxis, &QComboBox::currentIndexChanged, this, [this](int mode) {
        guarded([&] {
            const Qt::Orientations both = Qt::Horizontal | Qt::Vertical;
            m_plot->axisRect()->setRangeDrag(mode == 2 ? both : Qt::Horizontal);
            m_plot->axisRect()->setRangeZoom(mode == 2 ? both : Qt::Horizontal);
            if (mode == 0 && fitValueAxis()) m_plot->replot(QCustomPlot::rpQueuedReplot);
        });
    });
    connect(m_plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& range) {
        // The lines are painted from these, in 0.1 mm.
        m_low = qint32(std::lround(range.lower * 10000));
        m_high = qint32(std::lround(range.upper * 10000));
    });

    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("chartReadout"));
    m_readout->setAccessibleName(tr("光标读数"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* top = new QHBoxLayout;
    top->addWidget(hint, 1);
    top->addWidget(new QLabel(tr("跟随:"), this));
    top->addWidget(m_liveSpan);
    top->addWidget(new QLabel(tr("纵轴:"), this));
    top->addWidget(m_valueAxis);
    top->addWidget(save);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_plot, 1);
    middle->addWidget(m_legend);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(m_readout);
}

ChartGeometry DistanceChart::geometry() const
{
    const double ratio = m_plot->bufferDevicePixelRatio();
    const QRect rect = m_plot->axisRect()->rect();
    const QRect device(qRound(rect.left() * ratio), qRound(rect.top() * ratio), qRound(rect.width() * ratio),
        qRound(rect.height() * ratio));
    return { device, m_span, m_low, m_high };
}

void DistanceChart::showLive()
{
    m_following = true;
    const qint64 last = m_log.lastMs();
    const qint64 window = kLiveSpans[static_cast<std::size_t>(std::max(0, m_liveSpan->currentIndex()))].ms;
    const qint64 from = window > 0 ? last - window : m_log.firstMs();
    const qint64 span = std::max(last - from, kShortestSpanMs);
    // Room on the right for what comes next (the columns stay put while new distances fill it), and a little on the
    // left so that the first mark is not cut by the axis; a history read from files gets nothing new.
    reduce(from - span / 64, from + span + (m_history ? span / 64 : span / 8));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void DistanceChart::showSpan(qint64 fromMs, qint64 toMs)
{
    m_following = false;
    reduce(fromMs, toMs);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void DistanceChart::reduce(qint64 fromMs, qint64 toMs)
{
    m_spanStale = false;
    m_span = ColumnSpan(fromMs, toMs, std::max(geometry().plot.width(), 1));
    for (int i = 0; i < 16; ++i) {
        const DistanceSeries* series = m_log.series(static_cast<quint8>(i + 1));
        m_reduced[static_cast<std::size_t>(i)] = series ? reduceToColumns(*series, m_span) : ReducedLine {};
        m_entries[static_cast<std::size_t>(i)] = entriesOf(series);
        noteLoss(i);
    }
    m_fed = m_log.size();
    m_settingRange = true;
    m_plot->xAxis->setRange(double(m_span.fromMs()) / 1000, double(m_span.toMs()) / 1000);
    m_settingRange = false;
    updateLegend();
    fitValueAxis();
    updateReadout();
}

void DistanceChart::logChanged()
{
    if (m_log.size() < m_fed || (m_following && m_log.lastMs() >= m_span.toMs())) {
        if (m_following)
            showLive(); // a new connect, or the live end reached the right edge
        else
            showSpan(m_span.fromMs(), m_span.toMs());
        return;
    }
    m_fed = m_log.size();
    // Only the slaves whose line changed in the span are reduced again, and the picture is drawn again only when a
    // line, the value axis or the legend changed: most new distances fall inside their column's extremes.
    bool redraw = updateLegend();
    for (int i = 0; i < 16; ++i) {
        const DistanceSeries* series = m_log.series(static_cast<quint8>(i + 1));
        if (!series || entriesOf(series) == m_entries[static_cast<std::size_t>(i)]) continue;
        m_entries[static_cast<std::size_t>(i)] = entriesOf(series);
        ReducedLine& held = m_reduced[static_cast<std::size_t>(i)];
        const ReducedLine before = held;
        const std::size_t lossBefore = m_loss[static_cast<std::size_t>(i)].size();
        reduceNewSamples(*series, m_span, held);
        noteLoss(i);
        redraw = redraw || !samePicture(before, held, geometry()) || lossBefore != m_loss[std::size_t(i)].size();
    }
    redraw = fitValueAxis() || redraw;
    if (m_cursorA && m_cursorB) updateReadout();
    if (redraw) m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// The columns where slave index lost polls in the span, and whether its samples there are few enough to mark.
void DistanceChart::noteLoss(int index)
{
    const auto i = static_cast<std::size_t>(index);
    const DistanceSeries* series = m_log.series(static_cast<quint8>(index + 1));
    m_loss[i] = series ? lossColumns(*series, m_span) : std::vector<qint64> {};
    const qsizetype samples
        = series ? series->lowerBound(m_span.toMs()) - series->lowerBound(m_span.fromMs()) : qsizetype(0);
    m_marked[i] = samples > 0 && samples * kColumnsPerMarker <= m_span.columns();
}

// From the lowest to the highest value drawn, with a little room above and below.
bool DistanceChart::fitValueAxis()
{
    if (m_valueAxis->currentIndex() != 0) return false; // fixed where it stands, or the user's own
    qint32 low = std::numeric_limits<qint32>::max();
    qint32 high = std::numeric_limits<qint32>::min();
    int strips = 0;
    auto take = [&](qint32 value) { low = std::min(low, value), high = std::max(high, value); };
    for (std::size_t i = 0; i < 16; ++i) {
        if (!m_shown[i]) continue;
        const ReducedLine& line = m_reduced[i];
        for (const ColumnPoint& point : line.points) {
            low = std::min(low, point.min);
            high = std::max(high, point.max);
        }
        // A line that crosses the view's edge counts where it crosses, even with no sample inside the view.
        const ColumnPoint* first = line.points.empty() ? (line.after ? &*line.after : nullptr) : &line.points.front();
        const ColumnPoint* last = line.points.empty() ? (line.before ? &*line.before : nullptr) : &line.points.back();
        if (line.before && first) take(crossing(*line.before, *first, 0));
        if (line.after && last) take(crossing(*last, *line.after, m_span.columns() - 1));
        strips += m_loss[i].empty() ? 0 : 1;
    }
    if (low > high) low = 0, high = 10000;
    qint32 margin = std::max<qint32>((high - low) / 20, 10);
    // Room below the lowest value for the loss strips.
    const int plotPx = std::max(m_plot->axisRect()->height(), 50);
    const int stripPx = strips * kStripPx;
    const auto stripRoom = qint32(double(high - low + 2 * margin) * stripPx / std::max(plotPx - stripPx, 10));
    const qint32 newLow = low - margin - stripRoom;
    const qint32 newHigh = high + margin;
    if (newLow == m_low && newHigh == m_high) return false;
    m_low = newLow;
    m_high = newHigh;
    m_plot->yAxis->setRange(m_low / 10000.0, m_high / 10000.0);
    return true;
}

void DistanceChart::zoom(double factor)
{
    const qint64 centre = (m_span.fromMs() + m_span.toMs()) / 2;
    const auto half = std::max<qint64>(qint64(double(m_span.toMs() - m_span.fromMs()) * factor / 2), 5);
    showSpan(centre - half, centre + half);
}

void DistanceChart::pan(double fraction)
{
    const auto by = qint64(double(m_span.toMs() - m_span.fromMs()) * fraction);
    showSpan(m_span.fromMs() + by, m_span.toMs() + by);
}

bool DistanceChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_plot || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    bool used = true;
    guarded([&] {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoom(0.5);
            break;
        case Qt::Key_Minus:
            zoom(2);
            break;
        case Qt::Key_Left:
            pan(-0.25);
            break;
        case Qt::Key_Right:
            pan(0.25);
            break;
        case Qt::Key_Home:
            showLive();
            break;
        case Qt::Key_A:
        case Qt::Key_B:
            placeCursor(static_cast<QKeyEvent*>(event)->key() == Qt::Key_B, (m_span.fromMs() + m_span.toMs()) / 2);
            break;
        case Qt::Key_Escape:
            m_cursorA.reset();
            m_cursorB.reset();
            updateReadout();
            m_plot->replot(QCustomPlot::rpQueuedReplot);
            break;
        default:
            used = false;
        }
    });
    return used;
}

// The wheel or a drag moved the time axis: stop following, and reduce again for the new span before it is drawn.
void DistanceChart::timeAxisMoved()
{
    if (m_settingRange) return;
    m_following = false;
    m_spanStale = true;
}

void DistanceChart::contextMenu(const QPoint& pos)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("chartMenu"));
    QAction* save = menu->addAction(tr("保存图片..."));
    connect(save, &QAction::triggered, this, [this] { guarded([&] { savePicture(); }); });
    menu->popup(m_plot->mapToGlobal(pos));
}

void DistanceChart::savePicture()
{
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("'orvik-chart-'yyyyMMdd-HHmmss'.png'"));
    const QString path = chooseSaveFile(this, tr("保存图片"), name, tr("PNG (*.png)"));
    if (path.isEmpty()) return;
    const QImage image = picture();
    if (!saveAtomically(path, [&image](QIODevice& file) { return image.save(&file, "PNG"); })) return;
    // Beside it, the rows the picture shows: the span's polls of the slaves shown, as the CSV export writes them.
    const QByteArray csv = m_log.toCsv(m_span.fromMs(), m_span.toMs(),
        [this](quint8 slave) { return slave >= 1 && slave <= 16 && m_shown[std::size_t(slave - 1)]; });
    QString csvPath = path;
    csvPath.replace(
        QRegularExpression(QStringLiteral("\\.png$"), QRegularExpression::CaseInsensitiveOption), QString());
    saveAtomically(csvPath + QStringLiteral(".csv"), [&csv](QIODevice& file) { return file.write(csv) == csv.size(); });
}

std::size_t DistanceChart::heldBytes() const
{
    std::size_t bytes = 0;
    for (const ReducedLine& line : m_reduced)
        bytes += line.points.capacity() * sizeof(ColumnPoint);
    return bytes;
}

DistanceChart* showDistanceChart(QWidget* owner, DistanceLog& log)
{
    auto* chart = owner->findChild<DistanceChart*>(QString(), Qt::FindDirectChildrenOnly);
    if (!chart) {
        chart = new DistanceChart(owner, log);
        // Qt on X11 without a window manager puts a new window at 0,0: open it over the middle of the monitor.
        const QSize size = chart->sizeHint().expandedTo(chart->size());
        const QPoint centre = owner->window()->frameGeometry().center();
        chart->move(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    }
    chart->show();
    chart->raise();
    chart->activateWindow();
    return chart;
}

DistanceChart* showDistanceHistory(QWidget* owner, const QStringList& files)
{
    auto log = std::make_unique<DistanceLog>();
    const HistoryLoad load = loadDistanceCsv(files, *log);
    QStringList problems = load.unreadable;
    if (load.badLines > 0) problems << DistanceChart::tr("%1 行不是距离数据，已跳过").arg(load.badLines);
    if (load.rows == 0) problems << DistanceChart::tr("没有读到距离数据");
    if (!problems.isEmpty()) showMessage(DistanceChart::tr("读取历史数据：\n%1").arg(problems.join(u'\n')));
    if (load.rows == 0) return nullptr;
    QStringList names;
    for (const QString& file : files)
        names << QFileInfo(file).fileName();
    const QString title = DistanceChart::tr("距离曲线（历史）— %1（%2 次轮询）")
                              .arg(names.join(DistanceChart::tr("、")))
                              .arg(load.rows);
    auto* chart = new DistanceChart(owner, std::move(log), title);
    chart->show();
    chart->raise();
    chart->activateWindow();
    return chart;
}

} // namespace orvik
