// orvik-collector: reads a line of distance sensors around the clock, or once from a shell with --once.
#include "collector/collector.h"
#include "collector/config.h"
#include "collector/journal.h"

#include <QCoreApplication>
#include <cstdio>

// Installs the journal handler before the application exists, so every message, a configuration
// error included, takes the journal's form, then parses the arguments with the MQTT password taken
// from the environment. Help prints the usage and returns 0, a bad configuration returns 2, a
// failed start 1; otherwise the event loop runs the collector.
int main(int argc, char* argv[])
{
    orvik::collector::installJournal();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvik-collector"));
    const QStringList arguments = QCoreApplication::arguments();
    const orvik::collector::ConfigResult parsed
        = orvik::collector::parseConfig(arguments, qEnvironmentVariable("ORVIK_MQTT_PASSWORD"));
    if (parsed.help) {
        std::printf("%s", orvik::collector::usage().toUtf8().constData());
        return 0;
    }
    if (!parsed.config) {
        qCCritical(orvik::collector::lcService).noquote() << QStringLiteral("orvik-collector: %1").arg(parsed.error);
        return 2;
    }
    orvik::collector::Collector collector(*parsed.config, arguments);
    if (!collector.start()) return 1;
    return QCoreApplication::exec();
}
