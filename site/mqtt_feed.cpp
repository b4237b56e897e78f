/*
 * Builds the topics and payloads the monitor publishes, and the MqttFeed that decides which
 * messages go out and when. Names become topic levels or Home Assistant ids through escaping
 * helpers that work on code points, so two different names never give the same text. MqttFeed
 * keeps the current line, each slave's last status and whether it was announced (indexed by the
 * slave address), and every line announced so far. lineUp resets that state. distance and
 * slaveStatus produce messages only while a line is up and nothing has been removed.
 * announcements() replays the retained state, and removeAnnouncements() clears it at the broker
 * and silences the feed until the next lineUp.
 */
#include "site/mqtt_feed.h"

#include "modbus/request_frame.h"
#include "records/distance_csv.h"
#include "records/distance_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvik {

namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
// announcements and removeAnnouncements cover addresses 1 to 16. The arrays in MqttFeed are
// indexed by the address itself, so they hold 17 entries.
constexpr int kSlaves = 16;
const QByteArray kOnline("online");
const QByteArray kOffline("offline");
const QString kDefaultDiscoveryPrefix = QStringLiteral("homeassistant");

// The text's code points; a lone surrogate stands for itself, so no two texts give the same list.
std::vector<char32_t> codePoints(const QString& text)
{
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate is joined only when a low one follows it. For example, U+1F600 stored
        // as two UTF-16 units becomes one entry, while a high surrogate at the end of the text
        // stays as its own value.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

// What libmosquitto refuses in a topic besides the wildcards: NUL and every other control character (C0, DEL, C1),
// the non-characters, and text that is not valid UTF-8 (a lone surrogate).
bool refusedInTopic(char32_t cp)
{
    // (cp & 0xFFFE) == 0xFFFE catches the last two code points of every plane, U+FFFE and U+FFFF
    // up to U+10FFFE and U+10FFFF. The surrogate range only appears for lone surrogates that
    // codePoints passes through.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE
        || (cp >= 0xD800 && cp <= 0xDFFF);
}

// UTF-8 bytes of one code point (a lone surrogate encoded as if it were one, so it keeps its own bytes).
QByteArray utf8Bytes(char32_t cp)
{
    QByteArray out;
    // Standard UTF-8 lengths by range. For example, U+00E9 takes the two-byte branch:
    // 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// Each UTF-8 byte of the code point as <lead><two capital hex digits>.
QString escaped(char32_t cp, QChar lead)
{
    QString out;
    // rightJustified pads single-digit bytes, so 0x0A becomes <lead>0A, not <lead>A. Every escape
    // is therefore three characters long.
    for (const char byte : utf8Bytes(cp))
        out += lead
            + QString::number(static_cast<unsigned char>(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return out;
}

void appendCodePoint(QString& text, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        text += QChar(QChar::highSurrogate(cp));
        text += QChar(QChar::lowSurrogate(cp));
    } else {
        text += QChar(static_cast<char16_t>(cp));
    }
}

// A name as one part of a Home Assistant object id ([A-Za-z0-9_-]): letters and digits as they are, everything else
// as -XX per UTF-8 byte. Parts never hold '_', so the '_' between them keeps two names from giving one id.
QString idPart(const QString& name)
{
    QString out;
    for (const char32_t cp : codePoints(name)) {
        // Only ASCII letters and digits pass unchanged. 'é' becomes -C3-A9, and '_' itself becomes
        // -5F, which is why no part ever contains '_'.
        const bool plain = (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
        if (plain)
            out += QChar(static_cast<char16_t>(cp));
        else
            out += escaped(cp, QLatin1Char('-'));
    }
    return out;
}

// A valid entity id's object part: lower-case letters, digits and single '_' inside.
QString entitySlug(const QString& id)
{
    QString out;
    // Any run of other characters, including the '-' of idPart's escapes, becomes a single '_',
    // and none is added at the start. For example, "orvik_A-C3-A9_3" gives "orvik_a_c3_a9_3".
    for (const QChar c : id.toLower()) {
        const bool plain
            = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        if (plain)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    // Trailing separators are removed after the loop, because the loop cannot know a run is the
    // last one.
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

QString trimmedPrefix(QString prefix)
{
    // Strips every trailing '/', so "site/" and "site//" both give "site" and the topic formats
    // can add their own '/'. A prefix made only of slashes becomes empty, and the caller then uses
    // the default.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix;
}

// A prefix as one line of the command line's message: control characters shown as \uXXXX.
QString shownOnOneLine(const QString& text)
{
    QString out;
    for (const char32_t cp : codePoints(text)) {
        if (refusedInTopic(cp))
            out += QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
        else
            appendCodePoint(out, cp);
    }
    return out;
}

} // namespace

int MqttSettings::effectivePort() const
{
    // A port of 0 or below means unset and picks the standard MQTT port for the transport.
    if (port > 0) return port;
    return tls ? kTlsPort : kPlainPort;
}

QString MqttSettings::effectivePrefix(const QString& hostName) const
{
    const QString chosen = trimmedPrefix(prefix);
    // The host name goes through topicLevel, so it cannot add levels or wildcards to the default
    // prefix.
    return chosen.isEmpty() ? QStringLiteral("orvik/") + topicLevel(hostName) : chosen;
}

QString MqttSettings::effectiveDiscoveryPrefix() const
{
    const QString chosen = trimmedPrefix(discoveryPrefix);
    return chosen.isEmpty() ? kDefaultDiscoveryPrefix : chosen;
}

bool MqttSettings::prefixesUsable() const
{
    // Checks the prefixes as stored, before trimming. An empty prefix has no fault, so leaving
    // either one unset stays usable.
    return prefixFault(prefix) == PrefixFault::None && prefixFault(discoveryPrefix) == PrefixFault::None;
}

PrefixFault prefixFault(const QString& prefix)
{
    // Only the first character is checked for '$'; a '$' later in the prefix is accepted. After
    // that, the first wildcard or refused code point decides which fault is reported.
    if (prefix.startsWith(QLatin1Char('$'))) return PrefixFault::Reserved;
    for (const char32_t cp : codePoints(prefix)) {
        if (cp == '+' || cp == '#') return PrefixFault::Wildcard;
        if (refusedInTopic(cp)) return PrefixFault::ControlCharacter;
    }
    return PrefixFault::None;
}

QString prefixFaultText(PrefixFault fault)
{
    switch (fault) {
    case PrefixFault::None:
        // None has no text and falls through to the empty return.
        break;
    case PrefixFault::Wildcard:
        return QStringLiteral("'+' and '#' are wildcards, not part of a topic");
    case PrefixFault::ControlCharacter:
        return QStringLiteral("a topic cannot hold control characters");
    case PrefixFault::Reserved:
        return QStringLiteral("topics starting with '$' belong to the broker");
    }
    return {};
}

QString prefixRefusal(const QString& name, const QString& prefix)
{
    const PrefixFault fault = prefixFault(prefix);
    if (fault == PrefixFault::None) return {};
    // For example, name "mqtt-prefix" with prefix "a/#" gives: --mqtt-prefix "a/#" is refused: '+'
    // and '#' are wildcards, not part of a topic.
    return QStringLiteral("--%1 \"%2\" is refused: %3").arg(name, shownOnOneLine(prefix), prefixFaultText(fault));
}

QString topicLevel(const QString& text)
{
    QString level;
    for (const char32_t cp : codePoints(text)) {
        // '%' is escaped as well, so an escape can never be confused with a name that literally
        // contains one. "a/b" gives "a%2Fb", while "a%2Fb" gives "a%252Fb".
        if (cp == '%' || cp == '/' || cp == '+' || cp == '#' || refusedInTopic(cp))
            level += escaped(cp, QLatin1Char('%'));
        else
            appendCodePoint(level, cp);
    }
    return level;
}

QString distanceTopic(const QString& prefix, const QString& line, int slave)
{
    // The prefix goes in unescaped because it may span several levels; only the line name is made
    // into one level. For example, prefix "orvik/pc1", line "COM3", slave 2 gives
    // "orvik/pc1/COM3/2/distance".
    return QStringLiteral("%1/%2/%3/distance").arg(prefix, topicLevel(line)).arg(slave);
}

QString slaveStatusTopic(const QString& prefix, const QString& line, int slave)
{
    return QStringLiteral("%1/%2/%3/status").arg(prefix, topicLevel(line)).arg(slave);
}

QString lineStatusTopic(const QString& prefix, const QString& line)
{
    return QStringLiteral("%1/%2/status").arg(prefix, topicLevel(line));
}

QByteArray distancePayload(qint64 msecsSinceEpoch, qint32 value)
{
    // The metres go out as the row's own text with a '.' point: always a valid JSON number, never re-rounded.
    return "{\"time\":\"" + isoLocalTime(msecsSinceEpoch) + "\",\"distance_m\":"
        + distanceText(value, QLatin1Char('.')).toLatin1() + ",\"raw\":" + QByteArray::number(value) + '}';
}

// Both prefixes are resolved once, so a running feed never sees later changes to the settings. The
// host name is kept for the discovery ids.
MqttFeed::MqttFeed(const MqttSettings& settings, QString hostName)
    : m_prefix(settings.effectivePrefix(hostName))
    , m_discoveryPrefix(settings.effectiveDiscoveryPrefix())
    , m_hostName(std::move(hostName))
    , m_homeAssistant(settings.homeAssistant)
{
}

QString MqttFeed::discoveryTopic(const QString& line, int slave) const
{
    // Host and line go through idPart so the object id stays within the characters Home Assistant
    // accepts. For example, discovery prefix "homeassistant", host "pc1", line "COM3", slave 4
    // gives homeassistant/sensor/orvik_pc1_COM3_4/config.
    return QStringLiteral("%1/sensor/orvik_%2_%3_%4/config")
        .arg(m_discoveryPrefix, idPart(m_hostName), idPart(line))
        .arg(slave);
}

MqttMessage MqttFeed::discoveryMessage(const QString& line, int slave) const
{
    // node identifies one device per host and line, and id identifies one sensor per slave on that
    // device. The entity id is a lower-cased slug of id.
    const QString node = QStringLiteral("orvik_%1_%2").arg(idPart(m_hostName), idPart(line));
    const QString id = QStringLiteral("%1_%2").arg(node).arg(slave);
    const QString version = QStringLiteral(ORVIK_VERSION);
    const QJsonObject device { { QStringLiteral("identifiers"), QJsonArray { node } },
        { QStringLiteral("name"), QStringLiteral("Orvik %1 %2").arg(m_hostName, line) },
        { QStringLiteral("manufacturer"), QStringLiteral("Orvik") },
        { QStringLiteral("model"), QStringLiteral("Orvik Monitor") }, { QStringLiteral("sw_version"), version } };
    const QJsonObject origin { { QStringLiteral("name"), QStringLiteral("Orvik Monitor") },
        { QStringLiteral("sw_version"), version },
        { QStringLiteral("support_url"), QStringLiteral(ORVIK_SUPPORT_URL) } };
    // value_template reads the distance_m field that distancePayload writes, so the sensor state
    // is the metres as the row shows them.
    const QJsonObject config {
        { QStringLiteral("name"), QStringLiteral("%1 %2 距离").arg(line).arg(slave) },
        { QStringLiteral("unique_id"), id },
        { QStringLiteral("default_entity_id"), QStringLiteral("sensor.") + entitySlug(id) },
        { QStringLiteral("state_topic"), distanceTopic(m_prefix, line, slave) },
        { QStringLiteral("value_template"), QStringLiteral("{{ value_json.distance_m }}") },
        { QStringLiteral("unit_of_measurement"), QStringLiteral("m") },
        { QStringLiteral("device_class"), QStringLiteral("distance") },
        { QStringLiteral("state_class"), QStringLiteral("measurement") },
        { QStringLiteral("availability"),
            QJsonArray { QJsonObject { { QStringLiteral("topic"), lineStatusTopic(m_prefix, line) } },
                QJsonObject { { QStringLiteral("topic"), slaveStatusTopic(m_prefix, line, slave) } } } },
        { QStringLiteral("availability_mode"), QStringLiteral("all") },
        { QStringLiteral("device"), device },
        { QStringLiteral("origin"), origin },
    };
    // Retained, so Home Assistant finds the sensor even if it subscribes after the message went
    // out.
    return { discoveryTopic(line, slave), QJsonDocument(config).toJson(QJsonDocument::Compact), true };
}

MqttMessage MqttFeed::will(const QString& line) const
{
    // Once the announcements are removed, the monitor's going must not bring the line's status back.
    return { lineStatusTopic(m_prefix, line), m_removed ? QByteArray() : kOffline, true };
}

std::vector<MqttMessage> MqttFeed::lineUp(const QString& line)
{
    // Resets all per-slave state for the new line. The first distance then re-sends discovery, and
    // the first status report always goes out. Clearing m_removed ends the silence left by
    // removeAnnouncements.
    m_line = line;
    m_removed = false;
    // Each line is listed once, so removeAnnouncements clears it once.
    if (!m_lines.contains(line)) m_lines << line;
    m_status.fill(Known::Unknown);
    m_announced.fill(false);
    return { { lineStatusTopic(m_prefix, line), kOnline, true } };
}

std::vector<MqttMessage> MqttFeed::lineDown()
{
    // Does nothing when no line is up. Otherwise it sends what the broker would send as the last
    // will, unless the announcements were removed.
    if (m_line.isEmpty()) return {};
    std::vector<MqttMessage> out;
    if (!m_removed) out.push_back(will(m_line));
    m_line.clear();
    return out;
}

std::vector<MqttMessage> MqttFeed::distance(quint8 slave, qint32 value, qint64 msecsSinceEpoch)
{
    // Nothing goes out while no line is up, after removal, or for an address that isSlaveAddress
    // rejects.
    if (m_line.isEmpty() || m_removed || !isSlaveAddress(slave)) return {};
    std::vector<MqttMessage> out;
    // The discovery message is placed before the slave's first distance, so Home Assistant knows
    // the sensor before its first state arrives.
    if (m_homeAssistant && !m_announced[static_cast<std::size_t>(slave)]) {
        m_announced[static_cast<std::size_t>(slave)] = true;
        out.push_back(discoveryMessage(m_line, slave));
    }
    // Distances are not retained, so a late subscriber gets only new readings.
    out.push_back({ distanceTopic(m_prefix, m_line, slave), distancePayload(msecsSinceEpoch, value), false });
    return out;
}

std::vector<MqttMessage> MqttFeed::slaveStatus(quint8 slave, bool online)
{
    if (m_line.isEmpty() || m_removed || !isSlaveAddress(slave)) return {};
    Known& known = m_status[static_cast<std::size_t>(slave)];
    const Known now = online ? Known::Online : Known::Offline;
    // Only changes are published; reporting online twice in a row gives one message. Unknown
    // differs from both states, so the first report after lineUp always goes out.
    if (known == now) return {};
    known = now;
    return { { slaveStatusTopic(m_prefix, m_line, slave), online ? kOnline : kOffline, true } };
}

std::vector<MqttMessage> MqttFeed::announcements() const
{
    if (m_line.isEmpty() || m_removed) return {};
    // The line's online status comes first. Then, for each slave in address order, come its
    // discovery message and its last known status. Slaves never heard from are left out.
    std::vector<MqttMessage> out { { lineStatusTopic(m_prefix, m_line), kOnline, true } };
    for (int slave = 1; slave <= kSlaves; ++slave) {
        const auto i = static_cast<std::size_t>(slave);
        if (m_announced[i]) out.push_back(discoveryMessage(m_line, slave));
        if (m_status[i] != Known::Unknown)
            out.push_back(
                { slaveStatusTopic(m_prefix, m_line, slave), m_status[i] == Known::Online ? kOnline : kOffline, true });
    }
    return out;
}

QStringList MqttFeed::subscriptions() const
{
    // Without Home Assistant there is nothing to follow, so heard never replays anything.
    if (!m_homeAssistant) return {};
    return { m_discoveryPrefix + QStringLiteral("/status") };
}

std::vector<MqttMessage> MqttFeed::heard(const MqttMessage& message) const
{
    // The topic must match the single subscription exactly, and only the payload "online" triggers
    // the replay. "offline", or any other topic, gives nothing.
    if (subscriptions().contains(message.topic) && message.payload == kOnline) return announcements();
    return {};
}

std::vector<MqttMessage> MqttFeed::removeAnnouncements()
{
    std::vector<MqttMessage> out;
    // Covers every line in m_lines, including one that is no longer up, and all 16 slaves of each.
    // That is 1 + 16*2 messages per line, so two lines give 66.
    for (const QString& line : std::as_const(m_lines)) {
        out.push_back({ lineStatusTopic(m_prefix, line), {}, true });
        for (int slave = 1; slave <= kSlaves; ++slave) {
            out.push_back({ slaveStatusTopic(m_prefix, line, slave), {}, true });
            out.push_back({ discoveryTopic(line, slave), {}, true });
        }
    }
    // m_line is kept, so will() for it now yields an empty payload. m_lines is cleared, so a
    // second call sends nothing.
    m_lines.clear();
    m_removed = true;
    m_status.fill(Known::Unknown);
    m_announced.fill(false);
    return out;
}

} // namespace orvik
