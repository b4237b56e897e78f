/*
 * Turns the command line and an optional key file into one checked Config. collectorOptions lists
 * the two command-line-only options, then every kKeys entry, then the shared MQTT keys.
 * parseConfig reads the command line, pulls out --once and --config, reads the file, lays the
 * command-line values over it, and hands each present key's text to that key's apply function. The
 * first value an apply function refuses ends parsing with a one-line error from badValue; port is
 * the only key that must be given.
 */
#include "collector/config.h"

#include "modbus/line_format.h"
#include "site/mqtt_options.h"

#include <QFileInfo>
#include <QHostAddress>
#include <algorithm>
#include <cmath>

namespace orvik::collector {

namespace {

// Accepts only a whole decimal number within low..high inclusive, blanks around it allowed: " 7 "
// with 1..16 gives 7, while "0", "17", "" or "7x" give nullopt.
std::optional<int> intIn(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

bool setBaud(Config& c, const QString& v)
{
    // Two checks: the range first, then membership in kLineRates, so 9601 fails though it lies in
    // range.
    const std::optional<int> rate = intIn(v, 1, 115200);
    if (!rate || std::find(kLineRates.begin(), kLineRates.end(), *rate) == kLineRates.end()) return false;
    c.line.baud = *rate;
    return true;
}

bool setParity(Config& c, const QString& v)
{
    const QString p = v.trimmed().toLower();
    // Case is folded first, so "EVEN", "Even" and "e" all pick even parity; any other word leaves
    // the parity untouched and fails.
    if (p == u"none" || p == u"n")
        c.line.parity = LineParity::None;
    else if (p == u"even" || p == u"e")
        c.line.parity = LineParity::Even;
    else if (p == u"odd" || p == u"o")
        c.line.parity = LineParity::Odd;
    else
        return false;
    return true;
}

bool setPeriod(Config& c, const QString& v)
{
    bool ok = false;
    const double seconds = v.trimmed().toDouble(&ok);
    // NaN passes both comparisons, so isfinite is what refuses it; the range is checked on the
    // seconds as given, before rounding.
    if (!ok || !std::isfinite(seconds) || seconds < 0.01 || seconds > 86400) return false;
    // Rounded to the nearest millisecond, halves away from zero: 0.5 gives 500, 0.0125 gives 13.
    c.periodMs = std::llround(seconds * 1000);
    return true;
}

// [ADDRESS:]PORT; an IPv6 address in brackets.
bool setModbusTcp(Config& c, const QString& v)
{
    const QString text = v.trimmed();
    // The last colon splits address from port, so an IPv6 address keeps its own colons:
    // "[::1]:1502" gives ::1 and 1502. A bare "1502" has no colon, so mid(0) takes the whole text
    // and the address stays 127.0.0.1.
    const qsizetype colon = text.lastIndexOf(u':');
    const std::optional<int> port = intIn(text.mid(colon + 1), 1, 65535);
    QString address = colon < 0 ? QStringLiteral("127.0.0.1") : text.left(colon);
    if (address.startsWith(u'[') && address.endsWith(u']')) address = address.mid(1, address.size() - 2);
    // A host name makes QHostAddress null, so only a literal IP address is accepted.
    if (!port || QHostAddress(address).isNull()) return false;
    c.modbusTcpAddress = address;
    c.modbusTcpPort = static_cast<quint16>(*port);
    return true;
}

bool setSwitch(bool& field, const QString& v)
{
    // A word switchValue does not recognise leaves the field as it was and fails.
    const std::optional<bool> on = switchValue(v);
    if (on) field = *on;
    return on.has_value();
}

// Writes an already range-checked int into a field of any numeric type; a missing value changes
// nothing and reports failure.
template <typename Field> bool store(Field& field, std::optional<int> value)
{
    if (value) field = static_cast<Field>(*value);
    return value.has_value();
}

// One configuration key: its option for the parsers and help, the phrase badValue quotes when the
// value is refused, and the function that checks the text and writes it into Config, true on
// success.
struct Key {
    Option option;
    const char* expected; // what a good value looks like, for the error line
    bool (*apply)(Config&, const QString&);
};

// clang-format off
const Key kKeys[] = {
    { { "port", "PATH", "The serial device, best a /dev/serial/by-id/ name: resolved again at every open, so the "
                        "adapter is found under whatever ttyUSB number it gets. Required." },
      "a serial device path",
      [](Config& c, const QString& v) { c.port = v.trimmed(); return !c.port.isEmpty(); } },
    { { "baud", "RATE", "The line's rate in baud: 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200. "
                        "Default: 9600." },
      "one of 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200", setBaud },
    { { "parity", "none|even|odd", "The line's parity; 8 data bits and 1 stop bit always. Default: none." },
      "none, even or odd", setParity },
    { { "slaves", "LIST", "The slaves polled, in this order: addresses 1 to 16 as 1-4,6-16. Default: 1-16." },
      "addresses 1 to 16 as 1-4,6-16",
      [](Config& c, const QString& v) { const auto s = parseSlaveList(v); if (s) c.slaves = *s; return s.has_value(); } },
    { { "period", "SECONDS", "Seconds from one cycle's start to the next, 0.01 to 86400, decimals allowed. "
                             "Default: 1." },
      "seconds from 0.01 to 86400, decimals allowed", setPeriod },
    { { "reply-timeout", "MS", "Milliseconds a slave may take to start answering, 1 to 10000, plus the answer's own "
                               "wire time. Default: 100." },
      "milliseconds from 1 to 10000",
      [](Config& c, const QString& v) { return store(c.replyTimeoutMs, intIn(v, 1, 10000)); } },
    { { "retries", "N", "Polls repeated in the same cycle for a slave that did not answer intact, 0 to 10. "
                        "Default: 1." },
      "0 to 10", [](Config& c, const QString& v) { return store(c.retries, intIn(v, 0, 10)); } },
    { { "quarantine-cap", "SECONDS", "A slave silent for 3 cycles in a row is asked less and less often, but at least "
                                     "this often, 1 to 3600. Default: 60." },
      "1 to 3600",
      [](Config& c, const QString& v) { int s = 0; const bool ok = store(s, intIn(v, 1, 3600)); c.quarantineCapMs = s * 1000LL; return ok; } },
    { { "csv-dir", "DIR", "Write one CSV file a day (local time), DIR/LINE-YYYY-MM-DD.csv. Default: none." },
      "a folder",
      [](Config& c, const QString& v) { c.csvDir = v.trimmed(); return !c.csvDir.isEmpty(); } },
    { { "line", "NAME", "The line's name on the broker and in the CSV file names. Default: the port's file name." },
      "a name", [](Config& c, const QString& v) { c.lineName = v.trimmed(); return !c.lineName.isEmpty(); } },
    { { "modbus-tcp", "[ADDRESS:]PORT", "Serve Modbus TCP on PORT (of 127.0.0.1 unless ADDRESS is given): every "
                                        "request goes on the line between the collector's own polls. Default: off." },
      "a port from 1 to 65535, after an IP address and a colon if not 127.0.0.1", setModbusTcp },
    { { "modbus-tcp-cache", "on|off", "Answer a read of registers 21-22 from the cycle's reading when it is younger "
                                      "than one period; off sends every request to the line. Default: on." },
      "on or off", [](Config& c, const QString& v) { return setSwitch(c.modbusTcpCache, v); } },
    { { "modbus-tcp-writes", "", "Pass other masters' writes (functions 5, 6, 15, 16, 22, 23) to the line; a write "
                                 "to the baud-rate register is refused always. Default: refused." },
      "yes or no", [](Config& c, const QString& v) { return setSwitch(c.modbusTcpWrites, v); } },
    { { "share-port", "PATH", "Offer the line to an RTU master (the monitor) on a pseudo-terminal linked at PATH, "
                              "e.g. $XDG_RUNTIME_DIR/orvik-ports/COM9. Default: none." },
      "a path for the link",
      [](Config& c, const QString& v) { c.sharePort = v.trimmed(); return !c.sharePort.isEmpty(); } },
};

constexpr char kConfig[] = "config";
constexpr char kOnce[] = "once";
// clang-format on

// The command line's options: the two that only it takes, the line's keys, then the MQTT keys every program shares.
const Options& collectorOptions()
{
    // Built once, on the first call; parseConfig, readOptionFile and usage all get this same list.
    static const Options options = [] {
        Options all {
            { kConfig, "FILE",
                "Read the keys from FILE: key = value, # or ; after blank space starts a comment, "
                "\"...\" keeps one in a value. A key on the command line wins. Read again on SIGHUP.",
                Option::Where::CommandLineOnly },
            { kOnce, "",
                "Read the line once, print one line per slave and exit: 0 when every slave answered, 1 "
                "otherwise or when the port cannot be opened.",
                Option::Where::CommandLineOnly },
        };
        for (const Key& key : kKeys)
            all << key.option;
        return all + mqttOptions();
    }();
    return options;
}

// E.g. "bad value 'x' for baud: expected one of 600, ...", with the value as it was given.
QString badValue(const QString& key, const QString& value, const char* expected)
{
    return QStringLiteral("bad value '%1' for %2: expected %3").arg(value, key, QString::fromLatin1(expected));
}

} // namespace

// Each comma-separated part is one address or a low-high range, both ends within 1..16: "1-4,6"
// gives 1,2,3,4,6. Two dashes, a reversed range such as "6-4", an empty part (so an empty text
// too) or an address named twice, even across parts as in "1-4,3", make the whole list invalid.
std::optional<QList<quint8>> parseSlaveList(const QString& text)
{
    QList<quint8> slaves;
    for (const QString& part : text.split(u',')) {
        const QStringList ends = part.split(u'-');
        if (ends.size() > 2) return std::nullopt;
        const std::optional<int> first = intIn(ends.front(), 1, 16);
        const std::optional<int> last = ends.size() == 2 ? intIn(ends.back(), 1, 16) : first;
        if (!first || !last || *last < *first) return std::nullopt;
        for (int a = *first; a <= *last; ++a) {
            if (slaves.contains(static_cast<quint8>(a))) return std::nullopt;
            slaves << static_cast<quint8>(a);
        }
    }
    return slaves;
}

ConfigResult parseConfig(const QStringList& arguments, const QString& envPassword)
{
    // argv[0] is skipped; help returns neither a config nor an error.
    const CommandLine line = readCommandLine(arguments.mid(1), collectorOptions());
    if (line.help) return { {}, {}, true };
    if (!line.error.isEmpty()) return { {}, line.error };
    OptionValues given = line.values;
    Config config;
    // --once is taken out of the given values before they are merged, so the key loop never sees
    // it; its value must be a switch word.
    if (given.contains(QLatin1String(kOnce))) {
        const QString text = given.take(QLatin1String(kOnce));
        const std::optional<bool> once = switchValue(text);
        if (!once) return { {}, badValue(QLatin1String(kOnce), text, "yes or no") };
        config.once = *once;
    }
    OptionValues values;
    if (given.contains(QLatin1String(kConfig))) {
        // Made absolute now, so the path kept for a reread on SIGHUP does not depend on the
        // working directory.
        config.configFile = QFileInfo(given.take(QLatin1String(kConfig))).absoluteFilePath();
        if (QString error = readOptionFile(config.configFile, collectorOptions(), values); !error.isEmpty())
            return { {}, error };
    }
    // The command-line values go over the file's, so a key given in both takes the command line's
    // value.
    values.insert(given);

    // The default of all 16 slaves is set before the keys, so a slaves key replaces it whole.
    config.slaves = *parseSlaveList(QStringLiteral("1-16"));
    // Keys are applied in kKeys order and only when present; the first refused value stops
    // parsing, so a later bad key goes unreported in the same run.
    for (const Key& key : kKeys) {
        const QString name = QString::fromLatin1(key.option.name);
        if (values.contains(name) && !key.apply(config, values[name]))
            return { {}, badValue(name, values[name], key.expected) };
    }
    if (config.port.isEmpty()) return { {}, QStringLiteral("no port: give --port PATH or port = PATH in the file") };
    MqttArguments mqtt = mqttSettingsFrom(values, envPassword);
    if (!mqtt.error.isEmpty()) return { {}, mqtt.error };
    config.mqtt = std::move(mqtt.settings);
    // The default name is the port path's last component: /dev/serial/by-id/usb-abc gives usb-abc.
    if (config.lineName.isEmpty()) config.lineName = QFileInfo(config.port).fileName();
    return { config, {} };
}

QString usage()
{
    return QStringLiteral("Usage: orvik-collector --once --port PATH [options]\n"
                          "       orvik-collector [--config FILE] [options]\n"
                          "Reads a line of distance sensors, publishes every distance, keeps daily CSV files.\n"
                          "Every option but --config and --once is also a key of the file (key = value).\n"
                          "Exit status: 0 when stopped, or with --once when every slave answered; 1 with --once\n"
                          "otherwise; 2 for a bad option or key, named in one line.\n\n")
        + optionsHelp(collectorOptions());
}

} // namespace orvik::collector
