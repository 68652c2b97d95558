#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// The word of the probed command words that rclone's flag parser rejected.
struct RejectedGlobalFlagWord {
    // Index among the probed command words.
    int index = -1;
    // Whether the word after it is the rejected flag's value (dropped with it).
    bool withValue = false;

    bool operator==(const RejectedGlobalFlagWord&) const = default;
};

// Reads rclone's flag-parser error (the first line that begins "Error: ")
// and finds the word it names among commandWords:
//  - "unknown flag: --x": the first word --x or --x=...; the next word goes
//    with a bare --x when it does not begin with "-";
//  - "unknown shorthand flag: 'o' in -o...": the word itself, or the group of
//    short flags that ends with it (rclone names only the rest of a group:
//    "-no-check-certificate" is reported as "-o-check-certificate");
//  - "invalid argument "v" for "--x" flag": the word --x=v, else --x together
//    with the next word;
//  - "flag needs an argument: --x" (or "'b' in -b"): the last such word;
//  - "bad flag syntax: w": the first word w.
// nullopt when there is no such line, no pattern matches or the word is not
// among commandWords.
std::optional<RejectedGlobalFlagWord> rejectedGlobalFlagWord(const QString& errorText, const QStringList& commandWords);

// Asks rclone which of the words it rejects: an asynchronous function from
// command words to rclone's error text, or nullopt when rclone accepted them
// or could not tell.
using GlobalFlagHelpProbe = std::function<QCoro::Task<std::optional<QString>>(QStringList)>;

struct GlobalFlagHelpProbeLimits {
    // For the exit and for the output streams to end, each.
    static inline std::chrono::milliseconds exitTimeout = std::chrono::seconds(3);
    static inline std::chrono::milliseconds streamTimeout = std::chrono::seconds(3);
};

// The probe for the rclone executable at path: runs path "rcd" "--help" and
// the words (no shell, the application's environment). rclone parses the
// flags and exits without starting a daemon: exit code 0 means accepted
// (nullopt); another exit code answers its standard error (odd bytes
// replaced). nullopt too when rclone cannot be started or overruns its time
// (it is then killed with everything it started).
GlobalFlagHelpProbe rcloneHelpProbe(const QString& path);
// The same with its own time limit for each run.
GlobalFlagHelpProbe rcloneHelpProbe(const QString& path, std::chrono::milliseconds limit);

// How a daemon start with the user's global flags ended.
enum class GlobalFlagsStartOutcome { allFlags, withoutS3DirectoryMarkers, withoutSomeFlags, withoutGlobalFlags, failed };

QString globalFlagsStartOutcomeName(GlobalFlagsStartOutcome outcome);

struct GlobalFlagsStart {
    GlobalFlagsStartOutcome outcome = GlobalFlagsStartOutcome::failed;
    QStringList droppedWords;
    // Word indexes of the command words the daemon was started with, in
    // command-line order.
    QList<int> keptIndexes;
    // rclone itself named every dropped word as one it rejects (not a guess
    // made after a failed launch): a later start can leave them out at once.
    bool droppedNamedByRclone = false;

    bool operator==(const GlobalFlagsStart&) const = default;
};

// What survives of the words after rclone was asked which it rejects.
struct GlobalFlagsRetry {
    QStringList keptWords;
    QStringList droppedWords;
    QList<int> keptIndexes; // ascending
};

// Drops the reported word indexes without asking, then up to 5 times asks
// helpProbe about the remaining command words (VFS words are never probed) and
// drops the word it rejects (with its value where the error says so).
// nullopt when nothing was dropped.
QCoro::Task<std::optional<GlobalFlagsRetry>> planGlobalFlagsRetry(QStringList words, GlobalFlagHelpProbe helpProbe,
                                                                  QSet<int> reportedIndexes);

// How one start attempt ended.
enum class StartAttemptOutcome {
    started, // the daemon came up
    exited,  // rclone ended before it was ready (it may have refused a word): the next attempt may do better
    gaveUp,  // another attempt cannot do better (rclone hung, no free port, a stop): the start fails
};

// One full start attempt with a complete argument list.
using GlobalFlagsStartAttempt = std::function<QCoro::Task<StartAttemptOutcome>(QStringList)>;

// Starts the daemon with baseArguments and the command words of words; when
// rclone exits instead, retries without the words rclone rejects, then
// without --s3-directory-markers, and finally without any global flag. An
// attempt that gives up ends the start at once.
QCoro::Task<GlobalFlagsStart> startWithGlobalFlagFallback(QStringList baseArguments, GlobalFlagHelpProbe helpProbe,
                                                          std::function<QSet<int>()> reportedWords,
                                                          GlobalFlagsStartAttempt tryStart, QStringList words);

// Which of the words an already running daemon's rclone accepts: the word
// indexes of the command words that survive the plan (no reported words),
// in order. Empty when the surviving words are still rejected or none is left.
QCoro::Task<QList<int>> probeDaemonGlobalFlagIndexes(QStringList words, GlobalFlagHelpProbe helpProbe);

} // namespace cirrodesk
