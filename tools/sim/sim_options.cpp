/*
 * Turns the simulator's command line into SimOptions. kOptions holds each option's name, value
 * placeholder, help text and setter in one table. parseOptions registers every entry with
 * QCommandLineParser, then calls the setters, which validate the text through intIn, doubleIn,
 * parseSlaves, parseDistance or parseOddShape before storing it. A setter that returns false stops
 * parsing with a message that names the value and the option.
 */
#include "sim_options.h"

#include "line_rate.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

namespace orvik::sim {

namespace {

// Ten minutes, the ceiling for every millisecond option.
constexpr int kMaxMs = 600'000;

std::optional<int> intIn(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text that does not parse, e.g. "12ms", and numbers outside low..high both give none.
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<double> doubleIn(const QString& text, double low, double high)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Non-finite values are refused before the range test.
    if (!ok || !std::isfinite(value) || value < low || value > high) return std::nullopt;
    return value;
}

// Stores `value` in `field` when it is present; false otherwise.
template <typename Field, typename Value> bool store(Field& field, const std::optional<Value>& value)
{
    // The cast lets an int fit a narrower field such as the quint8 physical address; the range has
    // already been checked by intIn.
    if (value) field = static_cast<Field>(*value);
    return value.has_value();
}

bool setPort(SimOptions& o, const QString& v)
{
    // The monitor's port map numbers ports 1 to 255.
    static const QRegularExpression kPortName(QStringLiteral("^COM([1-9][0-9]{0,2})$"));
    const QRegularExpressionMatch match = kPortName.match(v);
    // The pattern admits up to three digits without a leading zero, so COM1..COM999 match and the
    // numeric test then cuts them to 255.
    if (!match.hasMatch() || match.captured(1).toInt() > 255) return false;
    o.port = v;
    return true;
}

bool setBaud(SimOptions& o, const QString& v)
{
    const std::optional<int> rate = intIn(v, 1, 115200);
    // A rate must be in range and accepted by isLineRate; store runs only after both tests pass.
    return rate && isLineRate(*rate) && store(o.line.baud, rate);
}

// "N" delays every reply, "ADDRESS:N" the replies of one device (1..16 or 255); each may be given again.
bool setDelay(ReplyDelays& delays, const QString& v)
{
    // With no colon, colon is -1, so mid(0) passes the whole text to the number parse; e.g. "20"
    // sets every reply, "3:20" only device 3's.
    const qsizetype colon = v.indexOf(QLatin1Char(':'));
    const std::optional<int> ms = intIn(v.mid(colon + 1), 0, kMaxMs);
    if (!ms) return false;
    if (colon < 0) {
        delays.allMs = *ms;
        return true;
    }
    const std::optional<int> address = intIn(v.left(colon), 1, 255);
    // Addresses 17..254 are refused; 255 names the configured device.
    if (!address || (*address > 16 && *address != 255)) return false;
    delays.byAddress.insert(*address, *ms);
    return true;
}

// "SHAPE" for every sensor, "ADDRESS:SHAPE" for one (1..16); each may be given again.
bool setOddShape(OddShapes& shapes, const QString& v)
{
    const qsizetype colon = v.indexOf(QLatin1Char(':'));
    const std::optional<OddShape> shape = parseOddShape(v.mid(colon + 1));
    if (!shape) return false;
    if (colon < 0) {
        shapes.all = shape;
        return true;
    }
    const std::optional<int> address = intIn(v.left(colon), 1, 16);
    // A later value for the same address replaces the earlier one.
    if (address) shapes.byAddress.insert(*address, *shape);
    return address.has_value();
}

bool setSeed(SimOptions& o, const QString& v)
{
    bool ok = false;
    // Any unsigned 64-bit number is accepted; seedGiven records that the seed came from the
    // command line.
    const quint64 seed = v.toULongLong(&ok);
    if (ok) {
        o.seed = seed;
        o.seedGiven = true;
    }
    return ok;
}

struct OptionDef {
    const char* name;
    const char* value; // empty: a flag, set by its presence
    const char* help;
    // Returns false when the text is not a valid value for the option.
    bool (*set)(SimOptions&, const QString&);
};

// clang-format off
const OptionDef kOptions[] = {
    { "port", "COM<n>", "Port name the line is registered under, COM1..COM255 (default COM7).", setPort },
    { "baud", "N", "Rate the devices run at: 600, 1200, ..., 115200 (default 9600).", setBaud },
    { "phys", "N", "Physical address register of the configured device, 0..255 (default 1).",
        [](SimOptions& o, const QString& v) { return store(o.line.physicalAddress, intIn(v, 0, 255)); } },
    { "answer-255", "", "The device asked at 255 answers under 255, not under its logical address.",
        [](SimOptions& o, const QString&) { return o.line.answerUnder255 = true; } },
    { "slaves", "LIST", "Sensors that answer: 1-16 (default), 1,2,5, 3-6,9 or none.",
        [](SimOptions& o, const QString& v) { return store(o.line.slaves, parseSlaves(v)); } },
    { "distance", "SRC", "wave (default: a slow sine per sensor) or fixed:<mm>.",
        [](SimOptions& o, const QString& v) { return store(o.line.distance, parseDistance(v)); } },
    { "garbage-on-mismatch", "", "Answer requests at a wrong speed with a few random bytes.",
        [](SimOptions& o, const QString&) { return o.garbageOnMismatch = true; } },
    { "gap-ms", "N", "Pause of N ms in the middle of each reply.",
        [](SimOptions& o, const QString& v) { return store(o.gapMs, intIn(v, 0, kMaxMs)); } },
    { "noise", "RATE", "Share of reply bytes (0..1) that get one bit flipped.",
        [](SimOptions& o, const QString& v) { return store(o.noise, doubleIn(v, 0.0, 1.0)); } },
    { "late-ms", "[ADDR:]N", "Delay each reply, or those of device ADDR, by N more ms; may be repeated.",
        [](SimOptions& o, const QString& v) { return setDelay(o.late, v); } },
    { "turnaround-ms", "[ADDR:]N", "Quiet time between a request and its reply, or device ADDR's (default 3); may be "
        "repeated.", [](SimOptions& o, const QString& v) { return setDelay(o.turnaround, v); } },
    { "odd-shape", "[ADDR:]SHAPE", "Answer distance reads, or sensor ADDR's, in a wrong shape: one-register, "
        "four-registers, function-4, byte-count (9 bytes, count 6), write-echo, or mixed (every other answer, each "
        "shape in turn); may be repeated.", [](SimOptions& o, const QString& v) { return setOddShape(o.line.oddShapes, v); } },
    { "echo", "", "Send every request back as it arrives, like a two-wire adapter without echo suppression.",
        [](SimOptions& o, const QString&) { return o.echo = true; } },
    { "exit-after", "S", "Cut the line after S seconds: close it, remove the link and exit.",
        [](SimOptions& o, const QString& v) { return store(o.exitAfter, doubleIn(v, 0.0, 1e6)); } },
    { "seed", "N", "Seed of the random generator (default: from the system).", setSeed },
    { "log", "FILE", "Also write the line log to FILE.",
        [](SimOptions& o, const QString& v) { o.logFile = v; return !v.isEmpty(); } },
    { "force", "", "Take the port name over even when it points at a live line.",
        [](SimOptions& o, const QString&) { return o.force = true; } },
};
// clang-format on

} // namespace

QString ReplyDelays::describe() const
{
    // The default comes first, then each override; e.g. "3,5:10" is a 3 ms default with 10 ms for
    // device 5.
    QString text = QString::number(allMs);
    for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it)
        text += QStringLiteral(",%1:%2").arg(it.key()).arg(it.value());
    return text;
}

ParsedOptions parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a line of Modbus RTU distance sensors on a pseudo-terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    // An empty value placeholder registers the option as a flag that takes no value.
    for (const OptionDef& def : kOptions)
        parser.addOption(QCommandLineOption(
            QString::fromLatin1(def.name), QString::fromLatin1(def.help), QString::fromLatin1(def.value)));
    ParsedOptions result;
    // Unknown options and missing values are reported by the parser, and parsing ends with no
    // options.
    if (!parser.parse(arguments)) {
        result.message = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.help = true;
        result.message = parser.helpText();
        return result;
    }
    // The simulator takes no positional arguments; the first one is named in the message.
    if (!parser.positionalArguments().isEmpty()) {
        result.message = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().front());
        return result;
    }
    SimOptions options;
    // Setters run in table order, not command-line order, on top of the SimOptions defaults; for a
    // scalar field the last repeated value wins.
    for (const OptionDef& def : kOptions) {
        const QString name = QString::fromLatin1(def.name);
        if (!parser.isSet(name)) continue;
        // A flag has no value; an option given twice is applied twice, in order.
        const QStringList values = *def.value ? parser.values(name) : QStringList { QString() };
        for (const QString& value : values) {
            if (!def.set(options, value)) {
                result.message
                    = QStringLiteral("Bad value '%1' for --%2 (%3).").arg(value, name, QString::fromLatin1(def.value));
                return result;
            }
        }
    }
    // Reached only when every setter succeeded.
    result.options = options;
    return result;
}

} // namespace orvik::sim
