#pragma once

// What the files of the window server share (comm_server.cpp,
// comm_server_messages.cpp, comm_server_database.cpp).

#include "ipc/comm.h"
#include "ipc/comm_port_message.h"
#include "ipc/comm_server.h"

#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

namespace cirrodesk {

inline const QString kAuthPrefix = QStringLiteral("auth_key:");

struct CommServer::Connection {
    Connection(int connectionId, QTcpSocket* tcpSocket)
        : id(connectionId)
        , socket(tcpSocket)
    {
    }

    int id;
    QPointer<QTcpSocket> socket;
    bool authenticated = false;
    int windowId = 0;
    CommLineReader reader;
    QPointer<QTimer> authTimer;
    std::deque<QString> queue;
    bool draining = false;
    // The socket ended; the connection goes once its messages are handled.
    bool ended = false;
};

} // namespace cirrodesk
