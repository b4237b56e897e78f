// The distance chart as the user reaches it: a part loaded the first time it opens from the sensor panel's menu,
// following the polls live, worked by keys on the plot and on its legend, and the export keeping what the chart
// shows as a break.
#include "context_menu.h"
#include "form_probe.h"

#include "parts/optional_part.h"
#include "ui/save_file.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <qcustomplot.h>

using namespace orvik;

namespace {

const char* const kSlave1Reply = "01 03 04 00 00 30 39 2E 21"; // 1.235 m

QAction* panelEntry(TForm1Probe& probe, const QString& text)
{
    return contextMenuEntry(probe.LinkBoxes()[0], QPoint(5, 5), text);
}

// Polls slave 1 and lets it answer, or leaves it silent until the tick that polls slave 2.
void pollSlave1(TForm1Probe& probe, bool answers)
{
    probe.CurrentSlave() = 0;
    probe.Timer1Timer();
    if (answers)
        probe.receiveFrame(hexBytes(kSlave1Reply));
    else
        probe.Timer1Timer();
}

// Clicks button and says whether a modal dialog opened meanwhile (closed again at once): a chart that kept its own
// chooser or boxes would ask with a file dialog or a box of its own.
bool clickOpensDialog(QPushButton* button)
{
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    watch.start(0);
    button->click();
    return opened;
}

} // namespace

class TestDistanceChart : public QObject {
    Q_OBJECT

private slots:
    void openedAndWorkedByKeys();
    void sharesTheProgramsChooserAndBoxes();
};

void TestDistanceChart::openedAndWorkedByKeys()
{
    TForm1Probe probe;
    probe.window().show();
    probe.connectDirectly();
    for (bool answers : { true, false, true })
        pollSlave1(probe, answers);
    QVERIFY(!isLoadedInProcess(QStringLiteral("orvik-chart.so")));
    QAction* open = panelEntry(probe, QStringLiteral("距离曲线..."));
    QVERIFY(open);
    open->trigger();
    QVERIFY2(probe.messages.isEmpty(), qPrintable(probe.messages.join('\n')));
    QVERIFY(isLoadedInProcess(QStringLiteral("orvik-chart.so")));
    auto* chart = probe.window().findChild<QWidget*>(QStringLiteral("distanceChart"));
    QVERIFY(chart && chart->isWindow() && chart->isVisible());
    QCOMPARE(chart->windowTitle(), QStringLiteral("距离曲线"));
    panelEntry(probe, QStringLiteral("距离曲线..."))->trigger(); // brings the same window forward
    QCOMPARE(probe.window().findChildren<QWidget*>(QStringLiteral("distanceChart")).size(), 1);

    auto* legend = chart->findChild<QListWidget*>(QStringLiteral("chartLegend"));
    QCOMPARE(legend->count(), 1);
    QCOMPARE(legend->item(0)->text(), QStringLiteral("从站 1 · 丢失 33%")); // one poll of three lost
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(legend);
    QCOMPARE(a11y->role(), QAccessible::List);
    QCOMPARE(a11y->text(QAccessible::Name), QStringLiteral("图例"));
    for (const char* key : { "+", "−", "←", "→", "Home" })
        QVERIFY2(a11y->text(QAccessible::Description).contains(QString::fromUtf8(key)), key);

    // The keys on the plot: zoom about the centre, pan by a quarter, Home back to the whole run.
    auto* plot = chart->findChild<QCustomPlot*>(QStringLiteral("distancePlot"));
    QAccessibleInterface* plotA11y = QAccessible::queryAccessibleInterface(plot);
    QCOMPARE(plotA11y->role(), QAccessible::Chart);
    QCOMPARE(plotA11y->text(QAccessible::Name), QStringLiteral("距离曲线图"));
    QVERIFY(QTest::qWaitForWindowActive(chart));
    plot->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), plot);
    const QCPRange whole = plot->xAxis->range();
    auto near = [](double a, double b) { return std::abs(a - b) < 0.002; };
    struct Step {
        Qt::Key key;
        double centre; // in spans of the whole run
        double size;
    };
    for (const Step& step : { Step { Qt::Key_Plus, 0.5, 0.5 }, Step { Qt::Key_Right, 0.625, 0.5 },
             Step { Qt::Key_Minus, 0.625, 1 }, Step { Qt::Key_Left, 0.375, 1 }, Step { Qt::Key_Home, 0.5, 1 } }) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        const QCPRange range = plot->xAxis->range();
        QVERIFY2(near(range.center(), whole.lower + step.centre * whole.size())
                && near(range.size(), step.size * whole.size()),
            qPrintable(QStringLiteral("%1: %2 .. %3").arg(step.key).arg(range.lower).arg(range.upper)));
    }

    // A and B place the cursors at the middle of the view, Esc clears them.
    auto* readout = chart->findChild<QLabel*>(QStringLiteral("chartReadout"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    QVERIFY2(
        readout->text().contains(QStringLiteral("Δt 0.000 秒")) && readout->text().contains(QStringLiteral("从站 1：")),
        qPrintable(readout->text()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!readout->text().contains(QStringLiteral("Δt")));

    // Space on the legend hides and shows the line.
    legend->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), legend);
    const QImage shown = plot->toPixmap().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(legend->item(0)->checkState(), Qt::Unchecked);
    const QImage hidden = plot->toPixmap().toImage();
    QVERIFY(hidden != shown);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(legend->item(0)->checkState(), Qt::Checked);
    // Not compared with the first picture: a chart that follows the newest distances may have moved meanwhile.
    QVERIFY(plot->toPixmap().toImage() != hidden);

    // The export keeps the unanswered poll at its place, with what each poll came to.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("distances.csv"));
    setSaveFileChooser([&](const QString&, const QString&) { return path; });
    panelEntry(probe, QStringLiteral("导出距离数据..."))->trigger();
    setSaveFileChooser({});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[1].section(',', 1), QStringLiteral("1,1.235,ok"));
    QCOMPARE(rows[2].section(',', 1), QStringLiteral("1,,no answer"));
    QCOMPARE(rows[3].section(',', 1), QStringLiteral("1,1.235,ok"));

    // Read back through the menu, it is the same line on a chart of its own.
    setOpenFilesChooser([&](const QString&) { return QStringList { path }; });
    panelEntry(probe, QStringLiteral("打开历史曲线..."))->trigger();
    setOpenFilesChooser({});
    QVERIFY2(probe.messages.isEmpty(), qPrintable(probe.messages.join('\n')));
    auto* history = probe.window().findChild<QWidget*>(QStringLiteral("distanceHistory"));
    QVERIFY(history && history->isVisible());
    QVERIFY(history->windowTitle().contains(QStringLiteral("distances.csv")));
    QCOMPARE(history->findChild<QListWidget*>(QStringLiteral("chartLegend"))->item(0)->text(),
        QStringLiteral("从站 1 · 丢失 33%"));

    // 断开 and 联机 again keep the record, with a break where the line was down.
    probe.Button1Click(); // 断开
    probe.connectDirectly();
    pollSlave1(probe, true);
    const DistanceSeries& series = *probe.record().series(1);
    QCOMPARE(series.size(), 3);
    QVERIFY(series.gaps().back().pause && series.gaps().back().before == 2);
    QCOMPARE(probe.recordCsv().count("\r\n"), 5); // the header and a row for each of the four polls
}

// The chart comes from its part, yet asks the save-file chooser the program set, reports through the program's sink
// and stays silent once the window closes.
void TestDistanceChart::sharesTheProgramsChooserAndBoxes()
{
    TForm1Probe probe;
    probe.window().show();
    probe.connectDirectly();
    pollSlave1(probe, true);
    panelEntry(probe, QStringLiteral("距离曲线..."))->trigger();
    auto* chart = probe.window().findChild<QWidget*>(QStringLiteral("distanceChart"));
    QVERIFY(chart);
    QPushButton* save = nullptr;
    for (QPushButton* button : chart->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("保存图片...")) save = button;
    QVERIFY(save);

    QTemporaryDir folder;
    QFile plain(folder.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QStringList asked;
    QString path = folder.filePath(QStringLiteral("chart.png"));
    setSaveFileChooser([&](const QString& caption, const QString&) {
        asked << caption;
        return path;
    });
    QVERIFY(!clickOpensDialog(save));
    QCOMPARE(asked, QStringList { QStringLiteral("保存图片") });
    QVERIFY(QImage(path, "PNG").width() > 0);

    path = plain.fileName() + QStringLiteral("/chart.png"); // its folder is a file
    QVERIFY(!clickOpensDialog(save));
    QCOMPARE(probe.messages.size(), 1);
    QVERIFY(probe.messages[0].contains(path));

    probe.window().close();
    QVERIFY(!clickOpensDialog(save));
    setSaveFileChooser({});
    QCOMPARE(asked.size(), 3);
    QCOMPARE(probe.messages.size(), 1);
}

QTEST_MAIN(TestDistanceChart)
#include "tst_distance_chart.moc"
