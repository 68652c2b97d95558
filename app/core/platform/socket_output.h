#pragma once

#include <QtGlobal>

namespace cirrodesk {

// Sending on a connected stream socket through a descriptor of its own.

// A second, non-blocking descriptor of the open socket descriptor; -1 when
// the system refuses one. The connection stays open while either is.
int duplicateSocketDescriptor(qintptr descriptor);

// Sends what the socket takes now, without waiting and without a SIGPIPE
// when the peer has gone: the count of bytes sent, 0 when it takes none now,
// -1 when the connection is broken.
qint64 sendOnSocket(int descriptor, const char* data, qint64 size);

// Ends the sending half of the connection (the peer reads the end of its
// input) and closes the descriptor.
void closeSocketDescriptor(int descriptor);

} // namespace cirrodesk
