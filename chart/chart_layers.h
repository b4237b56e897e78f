// What the chart paints on its plot besides QCustomPlot's own axes: the wall clock labels of the time axis, and every
// shown slave's line with its loss strip, sample markers and the two cursors.
#pragma once

#include <qcustomplot.h>

namespace orvik {

class DistanceChart;
class DistanceLog;

// The time axis in the record's monotonic seconds, labelled with the wall clock time each instant showed.
class WallTimeTicker final : public QCPAxisTicker {
public:
    WallTimeTicker(const DistanceLog& log, const QCPAxis* axis)
        : m_log(log)
        , m_axis(axis)
    {
    }
    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks, QVector<double>* subTicks,
        QVector<QString>* tickLabels) override;

private:
    const DistanceLog& m_log;
    const QCPAxis* m_axis;
};

// Every shown slave's reduced line, painted in device pixels over the plot's axis rectangle.
class SlaveLines final : public QCPLayerable {
public:
    explicit SlaveLines(DistanceChart& chart);

protected:
    QRect clipRect() const override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
    void draw(QCPPainter* painter) override;

private:
    DistanceChart& m_chart;
};

} // namespace orvik
