/*
 * Defines the MQTT command-line options and turns their values into MqttSettings.
 * parseMqttArguments reads the arguments against mqttOptions and then hands the values to
 * mqttSettingsFrom. That function checks the switches, then the port, then both prefixes, and
 * stops at the first error line it finds. The password comes from its option if one was given,
 * otherwise from the environment. Publishing is switched on only when a host option was given and
 * is not empty.
 */
#include "site/mqtt_options.h"

namespace orvik {

namespace {

std::optional<int> tcpPort(const QString& text)
{
    bool ok = false;
    // Blanks around the number are trimmed first. For example, " 8883 " gives 8883, while "0",
    // "70000" or "80a" give nothing.
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Sets `field` from a yes/no value, when one was given; the error line otherwise.
QString takeSwitch(bool& field, const OptionValues& values, const char* name)
{
    const QString key = QString::fromLatin1(name);
    // An absent switch leaves the field at its default and reports no error. switchValue decides
    // which texts count as yes or no.
    if (!values.contains(key)) return {};
    const std::optional<bool> on = switchValue(values[key]);
    if (!on) return QStringLiteral("bad value '%1' for %2: expected yes or no").arg(values[key], key);
    field = *on;
    return {};
}

} // namespace

const Options& mqttOptions()
{
    using namespace mqttName;
    // clang-format off
    static const Options options {
        { kHost, "HOST", "Publish every distance to this MQTT broker (a host name or address). Default: no publishing." },
        { kPort, "PORT", "The broker's TCP port, 1 to 65535. Default: 1883, or 8883 with TLS." },
        { kTls, "", "Connect with TLS, trusting the system's CA certificates (/etc/ssl/certs). Default: off." },
        { kCaFile, "FILE", "Trust the CA certificate in this PEM file instead of the system's." },
        { kUser, "USER", "The user name at the broker. Default: none." },
        { kPassword, "PASSWORD", "The broker's password; never on the command line. Default: ORVIK_MQTT_PASSWORD.",
          Option::Where::FileOnly,
          "the MQTT password is taken from ORVIK_MQTT_PASSWORD, never from the command line" },
        { kPrefix, "PREFIX", "The topics' prefix: no + or #, no control characters, not starting with $. "
                             "Default: orvik/<host name>." },
        { kHomeAssistant, "", "Announce each slave to Home Assistant, and again whenever Home Assistant comes online. "
                              "Default: off." },
        { kDiscoveryPrefix, "PREFIX", "Where Home Assistant looks for announcements, checked as the topics' prefix. "
                                      "Default: homeassistant." },
    };
    // clang-format on
    return options;
}

MqttArguments mqttSettingsFrom(const OptionValues& values, const QString& environmentPassword)
{
    using namespace mqttName;
    MqttSettings s;
    // The two yes/no switches are checked first, and the first bad value returns its error at once
    // with no settings.
    for (const auto& [field, name] : { std::pair { &s.tls, kTls }, std::pair { &s.homeAssistant, kHomeAssistant } })
        if (QString error = takeSwitch(*field, values, name); !error.isEmpty()) return { {}, error };
    // The port is set only when given. Otherwise it stays 0, which effectivePort turns into the
    // default.
    if (values.contains(QLatin1String(kPort))) {
        const QString port = values[QLatin1String(kPort)];
        const std::optional<int> number = tcpPort(port);
        if (!number) return { {}, QStringLiteral("--mqtt-port needs a port from 1 to 65535, not %1").arg(port) };
        s.port = *number;
    }
    for (const auto& [field, name] :
        { std::pair { &s.prefix, kPrefix }, std::pair { &s.discoveryPrefix, kDiscoveryPrefix } }) {
        *field = values.value(QLatin1String(name));
        if (QString refusal = prefixRefusal(QLatin1String(name), *field); !refusal.isEmpty()) return { {}, refusal };
    }
    s.host = values.value(QLatin1String(kHost));
    s.caFile = values.value(QLatin1String(kCaFile));
    s.user = values.value(QLatin1String(kUser));
    // A password from the options is used and counts as saved. Only a non-empty environment value
    // is marked, so savedPassword keeps it out of the file.
    if (values.contains(QLatin1String(kPassword))) {
        s.password = values[QLatin1String(kPassword)];
    } else {
        s.password = environmentPassword;
        s.passwordFromEnvironment = !environmentPassword.isEmpty();
    }
    // The checks above run first, so a bad port is reported even when no host is given. Without
    // the host option, an empty result comes back; a host option given empty is an error.
    if (!values.contains(QLatin1String(kHost))) return {};
    if (s.host.isEmpty()) return { {}, QStringLiteral("--mqtt-host needs a host name") };
    s.enabled = true;
    return { s, {} };
}

MqttArguments parseMqttArguments(const QStringList& arguments, const QString& environmentPassword)
{
    const CommandLine line = readCommandLine(arguments, mqttOptions(), QStringLiteral("mqtt-"));
    // Help wins over an error, and an error from reading the line returns before any value is
    // checked.
    if (line.help) return { {}, {}, true };
    if (!line.error.isEmpty()) return { {}, line.error };
    return mqttSettingsFrom(line.values, environmentPassword);
}

} // namespace orvik
