// The window's side of publishing: off by default, and the dialog reached through the data page's menu, whose
// settings are saved owner-only, without a password that came from the environment, and not at all while a prefix
// cannot be used.
#include "app/mqtt_site.h"
#include "form_probe.h"
#include "parts/optional_part.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <sys/stat.h>

namespace {

// Opens the data page's menu from a row and chooses its first entry with the keys.
QDialog* openDialogFromMenu(TForm1Probe& probe)
{
    // Right-clicks the second slave row of the data page, which must pop up a menu whose first
    // entry is the MQTT one; otherwise nullptr comes back, so the caller's QVERIFY fails instead
    // of keys landing in some other menu. With no entry highlighted, Down highlights the first
    // entry and Return triggers it. The dialog is then looked up by object name among the window's
    // children.
    QWidget* row = probe.LinkBoxes()[1];
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(row, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || menu->actions().first()->text() != QStringLiteral("MQTT 发布...")) return nullptr;
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    return probe.window().findChild<QDialog*>(QStringLiteral("mqttDialog"));
}

// Focuses the named edit and types into it as key events, so the dialog receives the text as user
// input rather than through setText.
void type(QDialog* dialog, const char* field, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(field);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Space on a focused button toggles a check box or clicks a push button, so this one helper serves
// both the enable box and the apply button.
void press(QDialog* dialog, const char* name)
{
    auto* widget = dialog->findChild<QAbstractButton*>(name);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Space);
}

} // namespace

class TestMqttWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dialogSavesOwnerOnly();
    void badPrefixRefused();
    void environmentPasswordNotSaved();
    void oldKeysMoveOnce();

private:
    QString m_path;
};

// CTest points XDG_CONFIG_HOME into the build tree; the test starts from no settings at all.
void TestMqttWindow::initTestCase()
{
    // The same organization, application and format as the window's settings yield the file's path
    // without creating it. The prefix check ensures the file removed in init lies in the build
    // tree's config folder and not in the user's own.
    m_path = QSettings(QSettings::IniFormat, QSettings::UserScope, "OrvikMonitor", "mqtt").fileName();
    QVERIFY(m_path.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void TestMqttWindow::init()
{
    // Each test starts with no saved file; badPrefixRefused and oldKeysMoveOnce rely on this to
    // tell what the window itself wrote.
    QFile::remove(m_path);
}

void TestMqttWindow::dialogSavesOwnerOnly()
{
    TForm1Probe probe;
    probe.window().show();
    QDialog* dialog = openDialogFromMenu(probe);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    const auto text = [dialog](const char* name) { return dialog->findChild<QLabel*>(name)->text(); };
    QCOMPARE(text("mqttState"), QStringLiteral("未启用")); // off by default
    QCOMPARE(text("mqttCounts"), QStringLiteral("已发送 0 · 已丢弃 0 · 被拒 0"));

    auto* host = dialog->findChild<QLineEdit*>("mqttHost");
    auto* password = dialog->findChild<QLineEdit*>("mqttPassword");
    QCOMPARE(QAccessible::queryAccessibleInterface(host)->text(QAccessible::Name), QStringLiteral("代理主机"));
    QCOMPARE(QAccessible::queryAccessibleInterface(password)->text(QAccessible::Name), QStringLiteral("密码"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    host->setFocus();
    QTest::keyClicks(host, QStringLiteral("broker.local"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    // TLS is ticked before publishing is enabled; the port read afterwards is expected to be 8883,
    // the usual MQTT-over-TLS port.
    for (const char* box : { "mqttTls", "mqttEnabled" }) {
        dialog->findChild<QCheckBox*>(box)->setFocus();
        QTest::keyClick(dialog->findChild<QCheckBox*>(box), Qt::Key_Space);
    }
    QCOMPARE(dialog->findChild<QSpinBox*>("mqttPort")->value(), 8883);
    // Publishing off costs nothing: the client's part, the MQTT library and TLS load only when it is turned on.
    for (const char* library : { "orvik-mqtt.so", "libpaho-mqtt", "libssl.so" })
        QVERIFY2(!orvik::isLoadedInProcess(library), library);
    // Applying is the step that turns publishing on, so the same libraries checked as absent just
    // above must be loaded right after it.
    QTest::mouseClick(dialog->findChild<QPushButton*>("mqttApply"), Qt::LeftButton);
    QCOMPARE(text("mqttState"), QStringLiteral("等待联机")); // no line connected yet, so no broker is contacted
    for (const char* library : { "orvik-mqtt.so", "libpaho-mqtt", "libssl.so" })
        QVERIFY2(orvik::isLoadedInProcess(library), library);

    const QString path = m_path;
    // The low nine mode bits are the permission bits; 0600 is read and write for the owner only.
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u); // it holds the password
    QSettings saved(path, QSettings::IniFormat);
    // The keys are read without a group: the window saves them at the top level under mqtt- names.
    QCOMPARE(saved.value("mqtt-host").toString(), QStringLiteral("broker.local"));
    QCOMPARE(saved.value("mqtt-tls").toBool(), true);
    QCOMPARE(saved.value("mqtt-enabled").toBool(), true);
    QCOMPARE(saved.value("mqtt-password").toString(), QStringLiteral("s3cret")); // typed by the user
}

void TestMqttWindow::badPrefixRefused()
{
    TForm1Probe probe;
    probe.window().show();
    QDialog* dialog = openDialogFromMenu(probe);
    QVERIFY(dialog);
    press(dialog, "mqttEnabled");
    type(dialog, "mqttHost", QStringLiteral("broker.local"));
    // "+" is MQTT's single-level wildcard; only the prefix's fault label appears, the discovery
    // prefix's stays hidden.
    type(dialog, "mqttPrefix", QStringLiteral("plant/+/x"));
    press(dialog, "mqttApply");
    auto* fault = dialog->findChild<QLabel*>("mqttPrefixFault");
    QVERIFY(fault->isVisible());
    QCOMPARE(fault->text(), QStringLiteral("不能含通配符 + 或 #"));
    QVERIFY(!dialog->findChild<QLabel*>("mqttDiscoveryPrefixFault")->isVisible());
    QVERIFY(!QFile::exists(m_path)); // nothing saved
    QCOMPARE(dialog->findChild<QLabel*>("mqttState")->text(), QStringLiteral("未启用")); // nor started
}

void TestMqttWindow::environmentPasswordNotSaved()
{
    // Set before the probe is built, so the window finds the password when it loads its settings;
    // the scope guard clears it even when a check returns early.
    qputenv("ORVIK_MQTT_PASSWORD", "from-env");
    const auto restore = qScopeGuard([] { qunsetenv("ORVIK_MQTT_PASSWORD"); });
    TForm1Probe probe;
    probe.window().show();
    QDialog* dialog = openDialogFromMenu(probe);
    QVERIFY(dialog);
    auto* password = dialog->findChild<QLineEdit*>("mqttPassword");
    // The edit stays empty and only its placeholder and accessible description say that a password
    // is set.
    QCOMPARE(password->text(), QString());
    QCOMPARE(password->placeholderText(), QStringLiteral("已设置 (环境变量)"));
    QCOMPARE(QAccessible::queryAccessibleInterface(password)->text(QAccessible::Description),
        QStringLiteral("已设置 (环境变量)"));
    press(dialog, "mqttEnabled");
    type(dialog, "mqttHost", QStringLiteral("broker.local"));
    press(dialog, "mqttApply");
    QCOMPARE(dialog->findChild<QLabel*>("mqttState")->text(), QStringLiteral("等待联机"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // A substring match, so it also matches the saved key "mqtt-host=broker.local".
    QVERIFY(saved.contains("host=broker.local"));
    QVERIFY(!saved.contains("from-env"));
}

// Settings saved by an earlier version, under [mqtt], are read once and kept under the options' names.
void TestMqttWindow::oldKeysMoveOnce()
{
    qputenv("ORVIK_MQTT_PASSWORD", "from-env");
    const auto restore = qScopeGuard([] { qunsetenv("ORVIK_MQTT_PASSWORD"); });
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The old layout: a [mqtt] group with camelCase keys and an empty password, while the
    // environment supplies one.
    file.write("[mqtt]\nenabled=true\nhost=broker.local\nport=1999\ntls=true\nuser=ann\npassword=\nprefix=plant\n"
               "homeAssistant=true\ndiscoveryPrefix=ha2\n");
    file.close();
    // The first run moves the keys and the second reads the moved ones; both must give the same
    // settings.
    for (int run = 0; run < 2; ++run) {
        const orvik::MqttSettings s = MqttSite::loadSettings();
        // The password comes from the environment even though the file holds an empty one, and
        // passwordFromEnvironment records that.
        QCOMPARE(QStringList({ s.host, s.user, s.prefix, s.discoveryPrefix, s.password }),
            QStringList({ "broker.local", "ann", "plant", "ha2", "from-env" }));
        QVERIFY(s.enabled && s.tls && s.homeAssistant && s.passwordFromEnvironment);
        QCOMPARE(s.port, 1999);
    }
    QSettings saved(m_path, QSettings::IniFormat);
    // No groups remain, so the old [mqtt] group was removed once its keys were moved.
    QCOMPARE(saved.childGroups(), QStringList());
    QCOMPARE(saved.value("mqtt-discovery-prefix").toString(), QStringLiteral("ha2"));
    QCOMPARE(saved.value("mqtt-password").toString(), QString()); // the environment's stays out
    struct stat info { };
    // The rewritten file must still be readable and writable by its owner only.
    QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
}

QTEST_MAIN(TestMqttWindow)
#include "tst_mqtt_window.moc"
