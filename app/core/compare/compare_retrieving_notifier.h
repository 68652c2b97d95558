#pragma once

#include "base/observable.h"

namespace cirrodesk {

// How many files the current comparison is expected to see: cleared when a
// comparison starts, grown by the file count of each compared folder as the
// daemon reports it.
class CompareRetrievingNotifier {
public:
    // The installed notifier (AppServices or a test), else the process-wide one.
    static CompareRetrievingNotifier& instance();
    // Installs a notifier owned elsewhere; nullptr brings the process-wide one back.
    static void setInstance(CompareRetrievingNotifier* notifier);

    CompareRetrievingNotifier() = default;
    CompareRetrievingNotifier(const CompareRetrievingNotifier&) = delete;
    CompareRetrievingNotifier& operator=(const CompareRetrievingNotifier&) = delete;

    Observable<qint64>& state() { return _state; }
    qint64 value() const { return _state.value(); }

    void addFileCount(qint64 count) { _state.set(_state.value() + count); }
    void clearValue() { _state.set(0); }

private:
    Observable<qint64> _state { 0 };
};

} // namespace cirrodesk
