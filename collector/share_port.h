// The line offered on a pseudo-terminal, for an RTU master such as the monitor: frames the master writes end with a
// silence as on a wire, go through the line share like any guest's, and the device's own answer frames come back.
// Where the line gives no answer, the master hears silence, as it would on the wire.
#pragma once

#include "collector/line_share.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace orvik::collector {

class SharePort {
public:
    // `link` is the path masters open (e.g. $XDG_RUNTIME_DIR/orvik-ports/COM9): a symbolic link to the terminal.
    SharePort(LineShare& share, QString link, quint64 clientId);
    ~SharePort();
    SharePort(const SharePort&) = delete;
    SharePort& operator=(const SharePort&) = delete;

    // Empty when the link is in place; else why not.
    QString open();

private:
    void readable();
    void frameEnded();

    LineShare& m_share;
    QString m_link;
    quint64 m_clientId;
    int m_master = -1;
    int m_slave = -1; // held open, so the terminal lives on while masters come and go
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_silence;
    QByteArray m_rx;
    int m_pending = 0;
};

} // namespace orvik::collector
