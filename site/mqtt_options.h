// The MQTT options, declared once for every program: the monitor's command line, the collector's command line and
// configuration file, and the keys the monitor saves its settings under.
#pragma once

#include "site/mqtt_feed.h"
#include "site/options.h"

#include <optional>

namespace orvik {

// Each name is the option (--mqtt-host), the file key (mqtt-host = ...) and the monitor's saved key alike.
namespace mqttName {
inline constexpr char kHost[] = "mqtt-host";
inline constexpr char kPort[] = "mqtt-port";
inline constexpr char kTls[] = "mqtt-tls";
inline constexpr char kCaFile[] = "mqtt-cafile";
inline constexpr char kUser[] = "mqtt-user";
inline constexpr char kPassword[] = "mqtt-password";
inline constexpr char kPrefix[] = "mqtt-prefix";
inline constexpr char kHomeAssistant[] = "mqtt-ha";
inline constexpr char kDiscoveryPrefix[] = "mqtt-discovery-prefix";
inline constexpr char kEnabled[] = "mqtt-enabled"; // saved only: publishing turned on in the monitor's dialog
} // namespace mqttName

const Options& mqttOptions();

struct MqttArguments {
    std::optional<MqttSettings> settings; // set when mqtt-host was given
    QString error; // why the options were refused; empty when they were not
    bool help = false; // --help was asked for
};

// The settings the MQTT options give. The password is the file's mqtt-password or, without one,
// `environmentPassword` (then it is used, never saved).
MqttArguments mqttSettingsFrom(const OptionValues& values, const QString& environmentPassword);

// The --mqtt-* options among a program's arguments; the others are left alone (Qt's own, argv[0]).
MqttArguments parseMqttArguments(const QStringList& arguments, const QString& environmentPassword);

} // namespace orvik
