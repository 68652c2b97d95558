#pragma once

#include <QStringList>

#include <functional>
#include <utility>

namespace cirrodesk {

// Marks a hook whose default is the real behaviour (a clock, a call of the
// real implementation, or a caller that falls back to it while the hook is
// empty): such a hook needs no wiring and is not listed as missing.
struct RealDefault {
    explicit RealDefault() = default;
};
inline constexpr RealDefault realDefault {};

// What every Hook shares: its name, whether the composition root installed
// it, and its place in the process-wide list of hooks.
class HookBase {
public:
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;

    // "Class::member", as the hook is spelled in the code.
    const char* name() const noexcept { return _name; }
    // Whether install() put the current function there.
    bool installed() const noexcept { return _installed; }
    // Whether the default is the real behaviour (see RealDefault).
    bool hasRealDefault() const noexcept { return _realDefault; }

    // Every hook of the process, in no particular order.
    static QList<const HookBase*> all();
    // The names of the hooks still at a default that does nothing: neither
    // installed nor with a real default. Sorted.
    static QStringList namesAtDefault();
    // Puts back every hook a test replaced (by assignment) as it was before
    // its first replacement.
    static void restoreTestReplacements();
    // The test mains call these around each test: what the test replaced and
    // also what it installed (a test that runs a piece of the production
    // wiring) is put back as the test found it, so no test's wiring, nor
    // what it captured, reaches the next test of the process.
    static void beginTest();
    static void endTest();

protected:
    HookBase(const char* name, bool realDefault);
    ~HookBase();

    // Called before a test replacement changes the function.
    void noteTestReplacement();
    // Called before install() changes the function.
    void noteInstall();
    bool _installed = false;

private:
    virtual void saveForTest() = 0;
    virtual void restoreForTest() = 0;
    // The state the test found, kept apart from the replacement's.
    virtual void saveBeforeTestInstall(bool replaced) = 0;
    virtual void restoreBeforeTestInstall() = 0;

    const char* _name;
    bool _realDefault;
    bool _replacedInTest = false;
    bool _installedInTest = false;
};

template <typename Signature>
class Hook;

// A replaceable function with a default. The composition root installs the
// production function once with install(); a test replaces it by assigning a
// function, which does not count as installed and is undone after the test.
// Called like the std::function it holds.
template <typename R, typename... Args>
class Hook<R(Args...)> final : public HookBase {
public:
    using Function = std::function<R(Args...)>;

    // A default that does nothing useful: the hook is listed until installed.
    explicit Hook(const char* name, Function fallback = {})
        : HookBase(name, false)
        , _function(std::move(fallback))
    {
    }
    // A default that is the real behaviour.
    Hook(const char* name, RealDefault, Function fallback = {})
        : HookBase(name, true)
        , _function(std::move(fallback))
    {
    }
    ~Hook() = default;

    // Production: the function this process uses from now on.
    void install(Function function)
    {
        noteInstall();
        _function = std::move(function);
        _installed = true;
    }

    // Tests: replaces the function until the end of the test.
    Hook& operator=(Function function)
    {
        noteTestReplacement();
        _function = std::move(function);
        return *this;
    }

    R operator()(Args... args) const { return _function(std::forward<Args>(args)...); }
    explicit operator bool() const noexcept { return static_cast<bool>(_function); }
    const Function& function() const noexcept { return _function; }

private:
    void saveForTest() override
    {
        _savedFunction = _function;
        _savedInstalled = _installed;
    }
    void restoreForTest() override
    {
        _function = std::move(_savedFunction);
        _savedFunction = nullptr;
        _installed = _savedInstalled;
    }
    void saveBeforeTestInstall(bool replaced) override
    {
        // Replaced earlier in the test: the test found the replacement's
        // saved state.
        _functionBeforeTest = replaced ? _savedFunction : _function;
        _installedBeforeTest = replaced ? _savedInstalled : _installed;
    }
    void restoreBeforeTestInstall() override
    {
        _function = std::move(_functionBeforeTest);
        _functionBeforeTest = nullptr;
        _installed = _installedBeforeTest;
    }

    Function _function;
    Function _savedFunction;
    bool _savedInstalled = false;
    Function _functionBeforeTest;
    bool _installedBeforeTest = false;
};

} // namespace cirrodesk
