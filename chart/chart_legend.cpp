// The chart's legend: one entry per slave polled, which shows or hides its line, and the key drawn beside a saved
// picture.
#include "chart/chart_lines.h"
#include "chart/distance_chart.h"
#include "ui/handler_guard.h"

#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <qcustomplot.h>

namespace orvik {

// "从站 5", "从站 5 · 丢失 48%" with the share of its polls that brought no distance, "从站 9 · 从未应答".
namespace {
QString legendText(int index, const DistanceSeries& series)
{
    const QString name = DistanceChart::tr("从站 %1").arg(index + 1);
    if (series.size() == 0) return DistanceChart::tr("从站 %1 · 从未应答").arg(index + 1);
    const qsizetype lost = series.lostPolls();
    if (lost == 0) return name;
    const qsizetype percent = lost * 100 / (lost + series.size());
    return percent == 0 ? DistanceChart::tr("从站 %1 · 丢失 <1%").arg(index + 1)
                        : DistanceChart::tr("从站 %1 · 丢失 %2%").arg(index + 1).arg(percent);
}
} // namespace

// One entry per slave polled in the record, in address order, ticked until the user hides it; the text says what it
// lost, and a slave that never answered is struck through.
bool DistanceChart::updateLegend()
{
    const int shown = m_legend->count();
    int row = 0;
    for (int i = 0; i < 16; ++i) {
        const DistanceSeries* series = m_log.series(static_cast<quint8>(i + 1));
        if (!series) continue;
        QListWidgetItem* item = m_legend->item(row);
        const bool answered = series->size() > 0;
        if (!item || item->data(Qt::UserRole).toInt() != i) {
            item = new QListWidgetItem;
            item->setData(Qt::UserRole, i);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(m_shown[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
            m_legend->insertItem(row, item);
            if (!m_legend->currentItem()) m_legend->setCurrentItem(item);
        }
        if (item->data(Qt::UserRole + 1) != QVariant(answered) || item->icon().isNull()) {
            item->setData(Qt::UserRole + 1, answered);
            item->setIcon(QIcon(slaveSwatch(i, answered)));
        }
        const QString text = legendText(i, *series);
        if (item->text() != text) item->setText(text);
        ++row;
    }
    while (m_legend->count() > row)
        delete m_legend->takeItem(row);
    return m_legend->count() != shown;
}

void DistanceChart::legendChanged(QListWidgetItem* item)
{
    bool& shown = m_shown[static_cast<std::size_t>(item->data(Qt::UserRole).toInt())];
    const bool checked = item->checkState() == Qt::Checked;
    if (shown == checked) return;
    shown = checked;
    fitValueAxis();
    updateReadout();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Only the slave under the pointer (or the current entry, from the keyboard's menu key), or every slave again.
void DistanceChart::legendMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_legend->itemAt(pos);
    if (!item) item = m_legend->currentItem();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("legendMenu"));
    if (item) {
        const int only = item->data(Qt::UserRole).toInt();
        connect(menu->addAction(tr("只显示从站 %1").arg(only + 1)), &QAction::triggered, this,
            [this, only] { guarded([&] { showOnly(only); }); });
    }
    connect(menu->addAction(tr("显示全部")), &QAction::triggered, this, [this] { guarded([&] { showOnly(-1); }); });
    menu->popup(m_legend->viewport()->mapToGlobal(pos));
}

void DistanceChart::showOnly(int index)
{
    for (int row = 0; row < m_legend->count(); ++row) {
        QListWidgetItem* item = m_legend->item(row);
        const bool shown = index < 0 || item->data(Qt::UserRole).toInt() == index;
        item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
}

// The plot as shown, with a key of the lines it draws on its right (the legend's check boxes mean nothing on paper).
QImage DistanceChart::picture() const
{
    const QPixmap plot = m_plot->toPixmap();
    const int rowHeight = fontMetrics().height() + 4;
    const int keyWidth = fontMetrics().horizontalAdvance(tr("从站 %1 · 丢失 %2%").arg(16).arg(100)) + 56;
    QImage image(plot.width() + keyWidth, plot.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, plot);
    painter.setFont(font());
    int y = 12;
    for (int row = 0; row < m_legend->count(); ++row) {
        const QListWidgetItem* item = m_legend->item(row);
        if (item->checkState() != Qt::Checked) continue;
        painter.drawPixmap(plot.width() + 8, y + (rowHeight - 14) / 2, item->icon().pixmap(32, 14));
        painter.setPen(Qt::black);
        painter.drawText(QRect(plot.width() + 48, y, keyWidth - 48, rowHeight), Qt::AlignVCenter, item->text());
        y += rowHeight;
    }
    return image;
}

} // namespace orvik
