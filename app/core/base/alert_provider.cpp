#include "base/alert_provider.h"

namespace cirrodesk {

AlertNotifier& globalAlertProvider()
{
    static AlertNotifier notifier;
    return notifier;
}

} // namespace cirrodesk
