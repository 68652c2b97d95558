#pragma once

// Reading the SSH host keys a server offers, with OpenSSH's ssh-keyscan run
// through the platform's tool runner (an argument list, a time limit).

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

class Platform;

// One known-hosts line per key, as ssh-keyscan prints them ("[host]:port" for
// a port other than 22). The host must not be empty or start with "-". Throws
// ProcessStartException when the tool cannot run (or the address is refused)
// and ProcessTimeoutException past the limit.
QCoro::Task<QString> scanSshHostKeys(Platform& platform, QString host, int port, std::chrono::milliseconds timeout);

} // namespace cirrodesk
