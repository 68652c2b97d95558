/*
 * Keeps the process-wide lists of hooks and undoes what a test did to them. A hook registers
 * itself when made; before its function first changes in a test, its state is saved and the hook
 * queued, and endTest() walks the queues to put the saved states back.
 */
#include "base/hook.h"

#include <QList>

#include <algorithm>

namespace cirrodesk {

namespace {

struct HookRegistry {
    QList<HookBase*> hooks;
    QList<HookBase*> replacedInTest;
    // Between beginTest() and endTest(): installs are undone after the test.
    bool inTest = false;
    QList<HookBase*> installedInTest;
};

// Function-local, so that it exists before the first hook of any translation
// unit registers, whatever the order of static initialisation.
HookRegistry& hookRegistry()
{
    static HookRegistry registry;
    return registry;
}

} // namespace

HookBase::HookBase(const char* name, bool realDefault)
    : _name(name)
    , _realDefault(realDefault)
{
    hookRegistry().hooks.append(this);
}

HookBase::~HookBase()
{
    // A hook that dies during a test must leave the queues too, or endTest() would call through a
    // dangling pointer.
    HookRegistry& registry = hookRegistry();
    registry.hooks.removeOne(this);
    registry.replacedInTest.removeOne(this);
    registry.installedInTest.removeOne(this);
}

QList<const HookBase*> HookBase::all()
{
    QList<const HookBase*> out;
    for (const HookBase* hook : std::as_const(hookRegistry().hooks))
        out.append(hook);
    return out;
}

QStringList HookBase::namesAtDefault()
{
    QStringList names;
    for (const HookBase* hook : std::as_const(hookRegistry().hooks)) {
        if (!hook->installed() && !hook->hasRealDefault())
            names.append(QString::fromLatin1(hook->name()));
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

void HookBase::noteTestReplacement()
{
    // Saving again would overwrite the original with the first replacement.
    if (_replacedInTest)
        return;
    saveForTest();
    _replacedInTest = true;
    hookRegistry().replacedInTest.append(this);
}

void HookBase::noteInstall()
{
    HookRegistry& registry = hookRegistry();
    if (!registry.inTest || _installedInTest)
        return;
    // If the test assigned B over A and now installs C, the flag makes the saved state A, not B.
    saveBeforeTestInstall(_replacedInTest);
    _installedInTest = true;
    registry.installedInTest.append(this);
}

void HookBase::beginTest()
{
    hookRegistry().inTest = true;
}

void HookBase::endTest()
{
    // Replacements go back first: with A found, B installed and C then assigned, this brings back
    // B and the loop below A. The other way round B would stay.
    restoreTestReplacements();
    HookRegistry& registry = hookRegistry();
    const QList<HookBase*> installed = std::exchange(registry.installedInTest, {});
    for (HookBase* hook : installed) {
        hook->restoreBeforeTestInstall();
        hook->_installedInTest = false;
    }
    registry.inTest = false;
}

void HookBase::restoreTestReplacements()
{
    HookRegistry& registry = hookRegistry();
    const QList<HookBase*> replaced = std::exchange(registry.replacedInTest, {});
    for (HookBase* hook : replaced) {
        hook->restoreForTest();
        hook->_replacedInTest = false;
    }
}

} // namespace cirrodesk
