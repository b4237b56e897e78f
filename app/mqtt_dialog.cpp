#include "app/mqtt_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace orvik;

namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;

QString faultText(PrefixFault fault)
{
    switch (fault) {
    case PrefixFault::None:
        break;
    case PrefixFault::Wildcard:
        return MqttDialog::tr("不能含通配符 + 或 #");
    case PrefixFault::ControlCharacter:
        return MqttDialog::tr("不能含控制字符");
    case PrefixFault::Reserved:
        return MqttDialog::tr("不能以 $ 开头（代理保留）");
    }
    return {};
}

// Shows why the field's prefix cannot be used, beside it and to screen readers; true when it can.
bool showFault(QLineEdit* field, QLabel* label)
{
    const QString why = faultText(prefixFault(field->text().trimmed()));
    label->setText(why);
    label->setVisible(!why.isEmpty());
    field->setAccessibleDescription(why);
    return why.isEmpty();
}

} // namespace

MqttDialog::MqttDialog(const MqttSettings& settings, const QString& hostName, QWidget* parent)
    : QDialog(parent)
    , m_kept(settings)
    , m_enabled(new QCheckBox(tr("启用发布"), this))
    , m_host(new QLineEdit(settings.host, this))
    , m_port(new QSpinBox(this))
    , m_tls(new QCheckBox(tr("TLS 加密（系统 CA 证书）"), this))
    , m_user(new QLineEdit(settings.user, this))
    , m_password(new QLineEdit(settings.savedPassword(), this))
    , m_prefix(new QLineEdit(settings.prefix, this))
    , m_prefixFault(new QLabel(this))
    , m_homeAssistant(new QCheckBox(tr("向 Home Assistant 通告传感器"), this))
    , m_discoveryPrefix(new QLineEdit(settings.discoveryPrefix, this))
    , m_discoveryPrefixFault(new QLabel(this))
    , m_state(new QLabel(this))
    , m_counts(new QLabel(this))
{
    setObjectName(QStringLiteral("mqttDialog"));
    setWindowTitle(tr("MQTT 发布"));
    nameControls();
    fillControls(settings, hostName);
    layOut();
}

void MqttDialog::nameControls()
{
    const std::pair<QWidget*, const char*> names[] = { { m_enabled, "mqttEnabled" }, { m_host, "mqttHost" },
        { m_port, "mqttPort" }, { m_tls, "mqttTls" }, { m_user, "mqttUser" }, { m_password, "mqttPassword" },
        { m_prefix, "mqttPrefix" }, { m_prefixFault, "mqttPrefixFault" }, { m_homeAssistant, "mqttHomeAssistant" },
        { m_discoveryPrefix, "mqttDiscoveryPrefix" }, { m_discoveryPrefixFault, "mqttDiscoveryPrefixFault" },
        { m_state, "mqttState" }, { m_counts, "mqttCounts" } };
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
}

void MqttDialog::fillControls(const MqttSettings& settings, const QString& hostName)
{
    m_enabled->setChecked(settings.enabled);
    m_port->setRange(1, 65535);
    m_port->setValue(settings.effectivePort());
    m_tls->setChecked(settings.tls);
    m_password->setEchoMode(QLineEdit::Password);
    // A password from the environment is used but never shown, nor saved unless the user types one.
    if (settings.passwordFromEnvironment) {
        m_password->setPlaceholderText(tr("已设置 (环境变量)"));
        // Its label names the field for screen readers, so the placeholder would not reach them.
        m_password->setAccessibleDescription(m_password->placeholderText());
    }
    m_prefix->setPlaceholderText(MqttSettings {}.effectivePrefix(hostName));
    m_discoveryPrefix->setPlaceholderText(MqttSettings {}.effectiveDiscoveryPrefix());
    for (QLabel* fault : { m_prefixFault, m_discoveryPrefixFault }) {
        fault->setStyleSheet(QStringLiteral("color: #c00000"));
        fault->setVisible(false);
    }
    m_homeAssistant->setChecked(settings.homeAssistant);
    // The usual port follows TLS unless the user chose another.
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        if (m_port->value() == (on ? kPlainPort : kTlsPort)) m_port->setValue(on ? kTlsPort : kPlainPort);
    });
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line per fact, never wrapped: a wrapped label in a form loses its last line when the text grows.
    m_counts->setWordWrap(false);
}

void MqttDialog::layOut()
{
    auto* form = new QFormLayout;
    form->addRow(m_enabled);
    form->addRow(tr("代理主机"), m_host);
    form->addRow(tr("端口"), m_port);
    form->addRow(m_tls);
    form->addRow(tr("用户名"), m_user);
    form->addRow(tr("密码"), m_password);
    form->addRow(tr("主题前缀"), m_prefix);
    form->addRow(m_prefixFault);
    form->addRow(m_homeAssistant);
    form->addRow(tr("发现前缀"), m_discoveryPrefix);
    form->addRow(m_discoveryPrefixFault);
    form->addRow(tr("链接状态"), m_state);
    form->addRow(tr("消息"), m_counts);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* apply = buttons->addButton(tr("应用"), QDialogButtonBox::ApplyRole);
    QPushButton* remove = buttons->addButton(tr("清除发布信息"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
    apply->setObjectName(QStringLiteral("mqttApply"));
    remove->setObjectName(QStringLiteral("mqttRemove"));
    remove->setToolTip(tr("清除本机在代理上保留的状态和 Home Assistant 发现信息"));
    connect(apply, &QPushButton::clicked, this, [this] {
        if (prefixesAccepted()) emit applied(this->settings());
    });
    connect(remove, &QPushButton::clicked, this, &MqttDialog::removeRequested);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The counts grow a line for the last refusal and one for refused topics: the dialog grows with them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(380);
}

// Both fields are checked, so both reasons show at once.
bool MqttDialog::prefixesAccepted()
{
    const bool prefix = showFault(m_prefix, m_prefixFault);
    const bool discovery = showFault(m_discoveryPrefix, m_discoveryPrefixFault);
    return prefix && discovery;
}

void MqttDialog::showLink(const QString& state, const QString& counts)
{
    m_state->setText(state);
    m_counts->setText(counts);
}

MqttSettings MqttDialog::settings() const
{
    MqttSettings s = m_kept;
    s.enabled = m_enabled->isChecked();
    s.host = m_host->text().trimmed();
    s.tls = m_tls->isChecked();
    s.port = m_port->value();
    s.user = m_user->text();
    // An empty field keeps the environment's password; a typed one replaces it and is saved.
    if (!m_password->text().isEmpty() || !m_kept.passwordFromEnvironment) {
        s.password = m_password->text();
        s.passwordFromEnvironment = false;
    }
    s.prefix = m_prefix->text().trimmed();
    s.homeAssistant = m_homeAssistant->isChecked();
    s.discoveryPrefix = m_discoveryPrefix->text().trimmed();
    return s;
}
