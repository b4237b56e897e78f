/*
 * Creates a client through the optional MQTT part, or returns null when optionalPart yields no
 * part.
 */
#include "site/mqtt_client.h"

#include "parts/optional_part.h"

namespace orvik {

std::unique_ptr<MqttClient> createMqttClient(QString* error)
{
    MqttClientPart* part = optionalPart<MqttClientPart>(QStringLiteral("orvik-mqtt"), error);
    return part ? part->createClient() : nullptr;
}

} // namespace orvik
