#include "app/mqtt_site.h"

#include "app/mqtt_dialog.h"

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
    QSettings file = settingsFile();
    MqttSettings s;
    s.enabled = file.value(QStringLiteral("mqtt/enabled"), false).toBool();
    s.host = file.value(QStringLiteral("mqtt/host")).toString();
    s.port = file.value(QStringLiteral("mqtt/port"), 0).toInt();
    s.tls = file.value(QStringLiteral("mqtt/tls"), false).toBool();
    s.user = file.value(QStringLiteral("mqtt/user")).toString();
    s.password = file.value(QStringLiteral("mqtt/password")).toString();
    s.prefix = file.value(QStringLiteral("mqtt/prefix")).toString();
    s.homeAssistant = file.value(QStringLiteral("mqtt/homeAssistant"), false).toBool();
    s.discoveryPrefix = file.value(QStringLiteral("mqtt/discoveryPrefix")).toString();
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
    QSettings file = settingsFile();
    const QString path = file.fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile touch(path);
        if (touch.open(QIODevice::Append)) touch.setPermissions(kOwnerOnly);
    }
    file.setValue(QStringLiteral("mqtt/enabled"), s.enabled);
    file.setValue(QStringLiteral("mqtt/host"), s.host);
    file.setValue(QStringLiteral("mqtt/port"), s.port);
    file.setValue(QStringLiteral("mqtt/tls"), s.tls);
    file.setValue(QStringLiteral("mqtt/user"), s.user);
    file.setValue(QStringLiteral("mqtt/password"), s.savedPassword());
    file.setValue(QStringLiteral("mqtt/prefix"), s.prefix);
    file.setValue(QStringLiteral("mqtt/homeAssistant"), s.homeAssistant);
    file.setValue(QStringLiteral("mqtt/discoveryPrefix"), s.discoveryPrefix);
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
