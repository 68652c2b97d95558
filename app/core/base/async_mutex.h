#pragma once

#include <QTimer>

#include <coroutine>
#include <deque>
#include <utility>

namespace cirrodesk {

// Mutual exclusion between coroutines on one event loop. Not re-entrant: a
// task that holds the lock and asks for it again waits for ever. Waiters are
// served in arrival order; the lock passes straight to the first waiter, so a
// newcomer never overtakes a queued task. The waiter is resumed from the event
// loop, not from inside unlock().
//
//     auto guard = co_await mutex.lock();
//
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex)
            : _mutex(mutex)
        {
        }
        Guard(Guard&& other) noexcept
            : _mutex(std::exchange(other._mutex, nullptr))
        {
        }
        Guard& operator=(Guard&& other) noexcept
        {
            if (this != &other) {
                unlock();
                _mutex = std::exchange(other._mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        // Releases early; the destructor then does nothing.
        void unlock()
        {
            if (auto* mutex = std::exchange(_mutex, nullptr))
                mutex->release();
        }

    private:
        AsyncMutex* _mutex = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex* mutex)
            : _mutex(mutex)
        {
        }
        bool await_ready() const noexcept
        {
            if (_mutex->_locked)
                return false;
            _mutex->_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { _mutex->_waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(_mutex); }

    private:
        AsyncMutex* _mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Awaiter lock() { return Awaiter(this); }
    bool isLocked() const { return _locked; }
    int waiterCount() const { return int(_waiters.size()); }

private:
    void release()
    {
        if (_waiters.empty()) {
            _locked = false;
            return;
        }
        // The lock stays taken: it belongs to the first waiter from now on.
        const std::coroutine_handle<> next = _waiters.front();
        _waiters.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace cirrodesk
