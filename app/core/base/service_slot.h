#pragma once

#include <utility>

namespace cirrodesk {

// Where a service reached through `static T& instance()` lives: the instance
// installed by the composition root (AppServices) or by a test, else one of
// the process built on first use. Interface thread only.
//
// Each service keeps one slot in its source file:
//
//     ServiceSlot<Foo> g_fooSlot([] { return new Foo(); });
//     Foo& Foo::instance() { return g_fooSlot.get(); }
//
// Nothing a slot makes is ever destroyed. The process-wide instance lives
// as long as the process, like the services AppServices builds; and one that
// resetForTests() drops stays alive too, because tasks still in flight may
// resume on it (a small leak, in tests only).
template <typename T>
class ServiceSlot {
public:
    using Make = T* (*)();

    explicit constexpr ServiceSlot(Make make = &makeDefault)
        : _make(make)
    {
    }
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    // The installed service, else the process-wide one (made now if needed).
    T& get() { return get(_make); }
    // The same, making a missing process-wide one with make (a callable
    // answering a new T*) instead of the slot's own.
    template <typename MakeNow>
    T& get(MakeNow&& make)
    {
        if (_installed)
            return *_installed;
        if (!_processWide)
            _processWide = make();
        return *_processWide;
    }

    // Installs a service owned elsewhere; nullptr brings the process-wide
    // one back.
    void install(T* service) { _installed = service; }
    // Removes service if it is the installed one (its owner is letting it go).
    void uninstall(const T* service)
    {
        if (_installed == service)
            _installed = nullptr;
    }

    // Tests only: the next get() without an installed service makes a new
    // process-wide instance. Answers the old one (or null), still alive, so
    // that the caller can stop its work.
    T* resetForTests() { return std::exchange(_processWide, nullptr); }

private:
    static T* makeDefault() { return new T(); }

    Make _make;
    T* _installed = nullptr;
    T* _processWide = nullptr;
};

} // namespace cirrodesk
