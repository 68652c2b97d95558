#include "base/alert_provider.h"

#include "base/app_scoped.h"

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<AlertNotifier> g_alertNotifier;
} // namespace

AlertNotifier& globalAlertProvider()
{
    return g_alertNotifier.get([] { return new AlertNotifier; });
}

} // namespace cirrodesk
