/*
 * Checks the address, then runs ssh-keyscan with two nested time limits and returns its standard
 * output unparsed.
 */
#include "platform/ssh_host_keys.h"

#include "base/process_util.h"
#include "platform/platform.h"

#include <QStringList>

#include <algorithm>

namespace cirrodesk {

QCoro::Task<QString> scanSshHostKeys(Platform& platform, QString host, int port, std::chrono::milliseconds timeout)
{
    // A leading dash would make ssh-keyscan read the host as an option, since it is passed as a
    // plain argument.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')) || port <= 0 || port > 65535)
        throw ProcessStartException("ssh-keyscan: invalid host or port");
    // ssh-keyscan's own limit per connection, below ours so that it ends by itself.
    const qint64 seconds = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count() - 1);
    // A timeout of 10 s gives -T 9; 1500 ms would give 0 and is raised to 1.
    const QStringList arguments { QStringLiteral("-T"), QString::number(seconds), QStringLiteral("-p"),
                                  QString::number(port), host };
    const ProcessResult result = co_await platform.runTool(QStringLiteral("ssh-keyscan"), arguments, timeout);
    co_return result.stdoutText;
}

} // namespace cirrodesk
