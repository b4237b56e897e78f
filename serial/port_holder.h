// One master per line: the open port is locked with flock, which binds root too (TIOCEXCL, which Qt sets, does not)
// and holds across every name of the device (a /dev/serial/by-id link and its ttyUSB node), and a refused open can say
// which process holds the device.
#pragma once

#include <QString>

namespace orvik {

// Takes the device's lock for this open file; false when another open file holds it.
bool lockPort(int fd);

// "process 1234 (orvik-collector)" holding an flock on the device at `devicePath`, from /proc/locks; empty when none
// is found (no lock, or /proc hidden, as in a sandboxed service).
QString portHolder(const QString& devicePath);

} // namespace orvik
