#include "app/mqtt_site.h"

#include "app/mqtt_dialog.h"
#include "site/mqtt_options.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

using namespace orvik;

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QSettings settingsFile()
{
    return QSettings(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("OrvikMonitor"), QStringLiteral("mqtt"));
}

// Earlier versions saved under [mqtt] with names of their own; their values move once to the options' names, so a
// user's settings survive and one name means one thing everywhere. The file was owner-only and stays so.
void moveOldKeys(QSettings& file)
{
    using namespace mqttName;
    if (!file.childGroups().contains(QStringLiteral("mqtt"))) return;
    // clang-format off
    const std::pair<const char*, const char*> moves[] = {
        { "mqtt/enabled", kEnabled }, { "mqtt/host", kHost }, { "mqtt/port", kPort }, { "mqtt/tls", kTls },
        { "mqtt/user", kUser }, { "mqtt/password", kPassword }, { "mqtt/prefix", kPrefix },
        { "mqtt/homeAssistant", kHomeAssistant }, { "mqtt/discoveryPrefix", kDiscoveryPrefix },
    };
    // clang-format on
    for (const auto& [old, now] : moves)
        if (file.contains(old) && !file.contains(now)) file.setValue(now, file.value(old));
    file.remove(QStringLiteral("mqtt"));
    file.sync();
    QFile::setPermissions(file.fileName(), kOwnerOnly);
}

} // namespace

MqttSite::MqttSite(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_hostName(QSysInfo::machineHostName())
    , m_session(QStringLiteral("monitor"), m_hostName, [this](const SiteEvent&) { showLink(); })
{
    m_session.apply(loadSettings());
}

// What the broker has not yet taken gets a second to go; then the session ends without a goodbye, so the broker
// publishes the line's last will.
MqttSite::~MqttSite()
{
    m_session.flush(1000);
}

MqttSettings MqttSite::loadSettings()
{
    using namespace mqttName;
    QSettings file = settingsFile();
    moveOldKeys(file);
    MqttSettings s;
    s.enabled = file.value(kEnabled, false).toBool();
    s.host = file.value(kHost).toString();
    s.port = file.value(kPort, 0).toInt();
    s.tls = file.value(kTls, false).toBool();
    s.caFile = file.value(kCaFile).toString();
    s.user = file.value(kUser).toString();
    s.password = file.value(kPassword).toString();
    s.prefix = file.value(kPrefix).toString();
    s.homeAssistant = file.value(kHomeAssistant, false).toBool();
    s.discoveryPrefix = file.value(kDiscoveryPrefix).toString();
    if (s.password.isEmpty()) {
        s.password = qEnvironmentVariable("ORVIK_MQTT_PASSWORD");
        s.passwordFromEnvironment = !s.password.isEmpty();
    }
    return s;
}

// The file holds the password: it is made owner-only before anything is written to it, and Qt's atomic save keeps
// the permissions of the file it replaces.
void MqttSite::saveSettings(const MqttSettings& s)
{
    using namespace mqttName;
    QSettings file = settingsFile();
    const QString path = file.fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile touch(path);
        if (touch.open(QIODevice::Append)) touch.setPermissions(kOwnerOnly);
    }
    file.setValue(kEnabled, s.enabled);
    file.setValue(kHost, s.host);
    file.setValue(kPort, s.port);
    file.setValue(kTls, s.tls);
    file.setValue(kCaFile, s.caFile);
    file.setValue(kUser, s.user);
    file.setValue(kPassword, s.savedPassword());
    file.setValue(kPrefix, s.prefix);
    file.setValue(kHomeAssistant, s.homeAssistant);
    file.setValue(kDiscoveryPrefix, s.discoveryPrefix);
    file.sync();
    QFile::setPermissions(path, kOwnerOnly);
}

void MqttSite::useRunSettings(MqttSettings settings)
{
    if (settings.password.isEmpty()) {
        const MqttSettings saved = loadSettings();
        settings.password = saved.password;
        settings.passwordFromEnvironment = saved.passwordFromEnvironment;
    }
    m_session.apply(settings);
}

void MqttSite::openDialog()
{
    if (!m_dialog) {
        m_dialog = new MqttDialog(m_session.settings(), m_hostName, m_window);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_dialog, &MqttDialog::applied, this, [this](const MqttSettings& settings) {
            saveSettings(settings);
            m_session.apply(settings);
            showLink();
        });
        connect(m_dialog, &MqttDialog::removeRequested, this, [this] { m_session.removeAnnouncements(); });
        showLink();
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

QString MqttSite::linkText(const SiteStatus& s)
{
    const QString since = s.downSinceMs
        ? QStringLiteral(" · 自 %1 起").arg(QDateTime::fromMSecsSinceEpoch(s.downSinceMs).toString("HH:mm:ss"))
        : QString();
    switch (s.link) {
    case SiteStatus::Link::Off:
        return tr("未启用");
    case SiteStatus::Link::BadPrefix:
        return tr("未启用：设置文件中的主题前缀不可用");
    case SiteStatus::Link::Unavailable:
        return tr("无法加载 MQTT 组件: %1").arg(s.reason);
    case SiteStatus::Link::WaitingForLine:
        return tr("等待联机");
    case SiteStatus::Link::Connecting:
        return tr("正在连接");
    case SiteStatus::Link::Connected:
        return tr("已连接");
    case SiteStatus::Link::Reconnecting:
        return (s.reason.isEmpty() ? tr("正在重连") : tr("正在重连（%1）").arg(s.reason)) + since;
    case SiteStatus::Link::Refused:
        return tr("连接被拒绝: %1").arg(s.reason) + since + tr("，稍后重试");
    }
    return {};
}

QString MqttSite::countsText(const SiteStatus& s)
{
    QString counts = tr("已发送 %1 · 已丢弃 %2 · 被拒 %3").arg(s.sent).arg(s.dropped).arg(s.refused);
    if (s.waiting > 0) counts += tr(" · 待发送 %1").arg(s.waiting);
    if (!s.lastRefusal.isEmpty()) counts += tr("\n最近被拒: %1").arg(s.lastRefusal);
    if (!s.refusedTopics.isEmpty())
        counts += tr("\n被拒的主题在设置更改前不再发送: %1").arg(s.refusedTopics.join(QStringLiteral(", ")));
    return counts;
}

void MqttSite::showLink()
{
    if (!m_dialog) return;
    const SiteStatus status = m_session.status();
    m_dialog->showLink(linkText(status), countsText(status));
}
