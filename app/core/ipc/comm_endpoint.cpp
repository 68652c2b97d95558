#include "ipc/comm_endpoint.h"

#include "base/global.h"
#include "ipc/comm.h"

#include <optional>

namespace cirrodesk::CommEndpoint {

namespace {

struct EndpointState {
    QString session; // the run of the process state these values belong to
    int serverPort = kDefaultServerPort;
    std::optional<QString> clientAuthKey;
};

EndpointState& state()
{
    static EndpointState endpoint;
    // A new run of the process state (Global::resetForTests) starts with the
    // defaults again, as the rest of that state does.
    if (endpoint.session != Global::sessionId()) {
        endpoint = EndpointState {};
        endpoint.session = Global::sessionId();
    }
    return endpoint;
}

} // namespace

int serverPort() { return state().serverPort; }
void setServerPort(int port) { state().serverPort = port; }

QString clientAuthKey()
{
    auto& key = state().clientAuthKey;
    if (!key)
        key = generateCommAuthKey();
    return *key;
}

void setClientAuthKey(const QString& key) { state().clientAuthKey = key; }

} // namespace cirrodesk::CommEndpoint
