// Program entry: one window, one event loop.
#include "app/dump_socket.h"
#include "app/qt_translations.h"
#include "app/tform1.h"
#include "chart/chart_part.h"
#include "parts/optional_part.h"
#include "site/mqtt_options.h"
#include "ui/handler_guard.h"

#include <QApplication>
#include <cstdio>
#include <optional>

namespace {

// Its own table: it takes several values, and it is the monitor's alone.
const orvik::Options kChartOptions { { "chart", "FILE...",
    "the chart of distance CSV files (the window's export, the collector's day files, several days at once) in a "
    "window of its own; no line is opened",
    orvik::Option::Where::CommandLineOnly } };

QString usage()
{
    orvik::Options onCommandLine;
    for (const orvik::Option& option : orvik::mqttOptions())
        if (option.where != orvik::Option::Where::FileOnly) onCommandLine << option;
    return QStringLiteral("Usage: orvik-monitor [options] [Qt's options, such as -platform xcb]\n"
                          "The Modbus RTU master for a line of distance sensors, in a window.\n"
                          "The options publish to an MQTT broker for this run, without saving anything; the\n"
                          "password comes from ORVIK_MQTT_PASSWORD. Exit status 2 for a refused option.\n\n")
        + orvik::optionsHelp(onCommandLine) + QStringLiteral("\nWithout a line:\n") + orvik::optionsHelp(kChartOptions);
}

// Backstop for failures thrown by code that runs outside a guarded handler.
class OrvikApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override
    {
        bool handled = false;
        orvik::guarded([&] { handled = QApplication::notify(receiver, e); });
        return handled;
    }
};

// The files after --chart, up to the next option; nullopt when the option is not given.
std::optional<QStringList> chartFiles(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--chart"));
    if (at < 0) return std::nullopt;
    QStringList files;
    for (qsizetype i = at + 1; i < arguments.size() && !arguments[i].startsWith(QStringLiteral("--")); ++i)
        files << arguments[i];
    return files;
}

// `--chart FILE...`: the chart of distance CSV files in a window of its own, no line opened.
int showHistory(const QStringList& files)
{
    QString error;
    auto* part = orvik::optionalPart<orvik::ChartPart>(QStringLiteral("orvik-chart"), &error);
    if (!part) {
        std::fprintf(stderr, "orvik-monitor: the chart cannot open: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!part->showDistanceHistory(nullptr, files)) return 1;
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // Publishing given on the command line holds for this run; the password only ever comes from the environment.
    // Checked before the application starts, so a bad option is reported even where no display can be opened.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const orvik::MqttArguments mqtt
        = orvik::parseMqttArguments(arguments.mid(1), qEnvironmentVariable("ORVIK_MQTT_PASSWORD"));
    if (mqtt.help) {
        std::printf("%s", usage().toLocal8Bit().constData());
        return 0;
    }
    if (!mqtt.error.isEmpty()) {
        std::fprintf(stderr, "orvik-monitor: %s\n", mqtt.error.toLocal8Bit().constData());
        return 2;
    }
    const std::optional<QStringList> history = chartFiles(arguments);
    if (history && history->isEmpty()) {
        std::fprintf(stderr, "orvik-monitor: --chart needs one or more distance CSV files\n");
        return 2;
    }
    OrvikApplication app(argc, argv);
    // Only the application name: a display name would be appended to the window title.
    QApplication::setApplicationName(QStringLiteral("OrvikMonitor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvik-monitor"));
    orvik::installQtTranslations(app);
    if (history) return showHistory(*history);
    TForm1 form;
    if (mqtt.settings) form.useMqttSettings(*mqtt.settings);
    installInspectionHook(form); // test builds only, and only when asked for by the environment
    form.showCentred();
    return QApplication::exec();
}
