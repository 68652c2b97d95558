#pragma once

#include <QString>

#include <stdexcept>

namespace cirrodesk {

// A command failed with rclone's (or the transport's) text.
class RcloneCallError : public std::runtime_error {
public:
    explicit RcloneCallError(const QString& message, bool daemonUnreachable = false)
        : std::runtime_error(message.toStdString())
        , _daemonUnreachable(daemonUnreachable)
    {
    }
    // The daemon itself gave no HTTP answer.
    bool daemonUnreachable() const { return _daemonUnreachable; }

private:
    bool _daemonUnreachable;
};

// A command got no answer within its time limit.
class RcTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace cirrodesk
