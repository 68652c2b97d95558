#pragma once

#include <QObject>
#include <QPointer>

namespace cirrodesk {

// Gives object the application's lifetime: the application object becomes
// its parent, and it is destroyed, newest first, as soon as the
// application's event loop has ended (aboutToQuit), before the application
// object itself goes; without an event loop it goes with the application
// object as its child. Without an application object it is left alone.
// Interface thread only.
void keepForApplicationLifetime(QObject* object);

// Where a QObject reached through `static T& instance()` lives when it is not
// a service of AppServices: made on first use and kept for the application's
// lifetime (keepForApplicationLifetime). After it is gone, the next get()
// makes a new one. Keep one at namespace scope in the source file:
//
//     AppScoped<Foo> g_foo;
//     Foo& Foo::instance() { return g_foo.get(); }
template <typename T>
class AppScoped {
public:
    AppScoped() = default;
    AppScoped(const AppScoped&) = delete;
    AppScoped& operator=(const AppScoped&) = delete;

    T& get()
    {
        return get([] { return new T(); });
    }
    // The same, making a missing object with make (a callable answering a
    // new T*), e.g. a lambda of a member function that may call a private
    // constructor.
    template <typename Make>
    T& get(Make&& make)
    {
        if (!_object) {
            T* made = make();
            _object = made;
            keepForApplicationLifetime(made);
        }
        return *_object;
    }
    // The object if it exists now (else null).
    T* existing() const { return _object.data(); }
    // Tests: destroys the object now; the next get() makes a new one.
    void reset() { delete _object.data(); }

private:
    QPointer<T> _object;
};

} // namespace cirrodesk
