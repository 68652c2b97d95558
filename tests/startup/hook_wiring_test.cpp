// The production wiring leaves no hook at a default that silently does
// nothing, except those of parts that are not built yet.
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "base/hook.h"

#include <QMainWindow>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Hooks the wiring may leave at their defaults, each with the reason.
const QStringList& hooksNotWiredYet()
{
    static const QStringList names {
    };
    return names;
}

TEST(HookWiringTest, TheProductionWiringInstallsEveryHookOfTheBuiltParts)
{
    // What the start-up does before its first window: the services, then the
    // wiring between them and the interface. No window is shown and no
    // daemon starts.
    AppServices services;
    QMainWindow window;
    installServiceWiring(&window, nullptr);

    QStringList missing;
    for (const QString& name : HookBase::namesAtDefault()) {
        if (!hooksNotWiredYet().contains(name))
            missing.append(name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "hooks at their default after the wiring:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();

    // An allowed hook that got wired since must leave the list.
    QStringList wired;
    const QStringList atDefault = HookBase::namesAtDefault();
    for (const QString& name : hooksNotWiredYet()) {
        if (!atDefault.contains(name))
            wired.append(name);
    }
    EXPECT_TRUE(wired.isEmpty()) << "wired now, drop them from the list: " << wired.join(u' ').toStdString();
}

} // namespace
