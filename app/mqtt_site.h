// The window's side of publishing: the saved settings, the site session for the connected line (shared with the
// collector) and its dialog, which puts what the session tells in words. Off until the user (or the command line) turns
// it on: until then no broker is contacted, and the client's part (the MQTT library, TLS) is not even loaded.
#pragma once

#include "records/sample_time.h"
#include "site/site_session.h"

#include <QObject>
#include <QPointer>
#include <memory>

class MqttDialog;
class QWidget;

class MqttSite : public QObject {
    Q_OBJECT

public:
    explicit MqttSite(QWidget* window);
    ~MqttSite() override;

    // Settings for this run only (from the command line): used, never saved.
    void useRunSettings(orvik::MqttSettings settings);
    // How often one slave's value comes (the polling tick times the slaves it goes round).
    void setValuePeriodMs(qint64 ms) { m_session.setValuePeriodMs(ms); }

    void lineUp(const QString& line) { m_session.lineUp(line); }
    void lineDown() { m_session.lineDown(); }
    void distance(quint8 slave, qint32 value, const orvik::SampleTime& at)
    {
        m_session.distance(slave, value, at.wallMs);
    }
    void slaveStatus(quint8 slave, bool online) { m_session.slaveStatus(slave, online); }
    void openDialog();

    // The settings file in the user's configuration folder, readable by its owner only.
    static orvik::MqttSettings loadSettings();
    static void saveSettings(const orvik::MqttSettings& settings);

    // The dialog's words for where publishing stands: the link's state, and the counts.
    static QString linkText(const orvik::SiteStatus& status);
    static QString countsText(const orvik::SiteStatus& status);

private:
    void showLink();

    QWidget* m_window;
    QString m_hostName;
    orvik::SiteSession m_session;
    QPointer<MqttDialog> m_dialog;
};
