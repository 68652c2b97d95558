#pragma once

#include <QString>

namespace cirrodesk {

// The upload concurrency of one upload target.
struct BackendUploadConcurrency {
    int count = 0;
    QString flagName;        // the backend's prefix followed by "-upload-concurrency"
    bool fromJob = false;    // the job's own upload concurrency rather than the backend's
    bool operator==(const BackendUploadConcurrency&) const = default;
};

enum class MultiThreadStreamsNoteKind { multiThreadOff, belowBackend };

// A note under the multi-thread-streams field of the job editor.
struct MultiThreadStreamsNote {
    MultiThreadStreamsNoteKind kind = MultiThreadStreamsNoteKind::multiThreadOff;
    QString target; // the target's display name
    BackendUploadConcurrency concurrency;
    bool operator==(const MultiThreadStreamsNote&) const = default;
};

// Why --track-renames cannot work where it is set.
enum class TrackRenamesProblem { notSync, deleteBefore };

} // namespace cirrodesk
