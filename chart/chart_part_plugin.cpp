// The chart's optional part: the window of distance_chart.h behind the ChartPart interface.
#include "chart/chart_part.h"
#include "chart/distance_chart.h"

#include <QObject>

namespace orvik {

class ChartPartPlugin final : public QObject, public ChartPart {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "io.orvik.Monitor.ChartPart/2")
    Q_INTERFACES(orvik::ChartPart)

public:
    QWidget* showDistanceChart(QWidget* owner, DistanceLog& log) override
    {
        return orvik::showDistanceChart(owner, log);
    }
    QWidget* showDistanceHistory(QWidget* owner, const QStringList& files) override
    {
        return orvik::showDistanceHistory(owner, files);
    }
};

} // namespace orvik

#include "chart_part_plugin.moc"
