// What the chart's optional part ("orvik-chart", loaded the first time the chart opens) offers the monitor, so that a
// run that never opens the chart never loads the plotting library or Qt's print support. Only plain virtuals and
// Qt's own classes cross between the program and the part.
#pragma once

#include <QStringList>
#include <QtPlugin>

class QWidget;

namespace orvik {

class DistanceLog;

class ChartPart {
public:
    virtual ~ChartPart() = default;
    // Opens the chart of log as a window of its own beside owner, or brings the one already open to the front. The
    // window is owner's child, and log must outlive it.
    virtual QWidget* showDistanceChart(QWidget* owner, DistanceLog& log) = 0;
    // Opens a chart of its own on distance CSV files (the window's export, the collector's day files), read now; a
    // window of owner's, or a top-level one closing with the program when owner is null. Null when no file gave a row
    // (the reasons are shown).
    virtual QWidget* showDistanceHistory(QWidget* owner, const QStringList& files) = 0;
};

} // namespace orvik

Q_DECLARE_INTERFACE(orvik::ChartPart, "io.orvik.Monitor.ChartPart/2")
