/*
 * Gives callers one shared notifier through a single slot, so those adding file counts and those
 * reading them meet on the same object.
 */
#include "compare/compare_retrieving_notifier.h"

#include "base/service_slot.h"

namespace cirrodesk {

namespace {

ServiceSlot<CompareRetrievingNotifier> g_compareRetrievingSlot;

} // namespace

CompareRetrievingNotifier& CompareRetrievingNotifier::instance()
{
    return g_compareRetrievingSlot.get();
}

void CompareRetrievingNotifier::setInstance(CompareRetrievingNotifier* notifier)
{
    g_compareRetrievingSlot.install(notifier);
}

} // namespace cirrodesk
