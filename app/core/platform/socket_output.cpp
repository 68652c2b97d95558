/*
 * Gives a sender its own non-blocking descriptor of a connected socket, offers bytes to it and
 * ends the stream, with a failed send sorted by errno.
 */
#include "platform/socket_output.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cirrodesk {

int duplicateSocketDescriptor(qintptr descriptor)
{
    const int copy = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return -1;
    // O_NONBLOCK belongs to the open socket rather than to one descriptor, so the caller's
    // original descriptor turns non-blocking as well.
    const int flags = ::fcntl(copy, F_GETFL);
    if (flags < 0 || ::fcntl(copy, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(copy);
        return -1;
    }
#ifdef SO_NOSIGPIPE
    // macOS has no MSG_NOSIGNAL: the descriptor itself is told.
    const int on = 1;
    ::setsockopt(copy, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return copy;
}

qint64 sendOnSocket(int descriptor, const char* data, qint64 size)
{
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    for (;;) {
        const ssize_t sent = ::send(descriptor, data, size_t(size), flags);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

// close alone would not end the stream while the original descriptor is open; shutdown acts on the
// connection itself.
void closeSocketDescriptor(int descriptor)
{
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
}

} // namespace cirrodesk
