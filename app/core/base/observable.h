#pragma once

#include <QObject>

#include <utility>

namespace cirrodesk {

// The signal half of Observable<T>: templates cannot carry signals themselves.
class ObservableNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted after the value changed; read the new value with value().
    void changed();
};

// A value that tells its listeners when it changes. Setting the value it
// already holds emits nothing.
template <typename T>
class Observable : public ObservableNotifier {
public:
    explicit Observable(T initial = T {}, QObject* parent = nullptr)
        : ObservableNotifier(parent)
        , _value(std::move(initial))
    {
    }

    const T& value() const { return _value; }

    void set(T value)
    {
        if (value == _value)
            return;
        _value = std::move(value);
        emit changed();
    }

private:
    T _value;
};

} // namespace cirrodesk
