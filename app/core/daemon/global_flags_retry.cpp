/*
 * Gets the daemon started with as many of the global flags as rclone accepts. A help probe runs
 * rclone with the words and returns its error text, rejectedGlobalFlagWord finds the word that
 * text complains about, and planGlobalFlagsRetry repeats the two while dropping words.
 * startWithGlobalFlagFallback does this only after a failed start, while
 * probeDaemonGlobalFlagIndexes does it without starting the daemon. Positions in the command, in
 * the kept words and in the original list differ, so each result is mapped back to the original
 * list.
 */
#include "daemon/global_flags_retry.h"

#include "base/process_util.h"
#include "rc/rclone_flags.h"

#include <QRegularExpression>

#include <memory>

namespace cirrodesk {

namespace {

// Used for most complaints, since rclone stops at the first word it cannot parse. Returns -1 when
// nothing matches.
int firstWhere(const QStringList& words, const std::function<bool(const QString&)>& test)
{
    for (int i = 0; i < words.size(); ++i)
        if (test(words[i]))
            return i;
    return -1;
}

// Used for a flag without its argument: that can only happen at the end of the command line, so an
// earlier use of the same flag is not the culprit.
int lastWhere(const QStringList& words, const std::function<bool(const QString&)>& test)
{
    for (int i = int(words.size()) - 1; i >= 0; --i)
        if (test(words[i]))
            return i;
    return -1;
}

// A lone "-" is no group, and anything with two dashes is a long flag.
bool isShortGroup(const QString& word)
{
    return word.size() > 1 && word.startsWith(u'-') && !word.startsWith(QLatin1String("--"));
}

// The word equal to a reported short flag, or the group of short flags that
// ends with it ("-vZ" for "-Z").
std::function<bool(const QString&)> namesShortFlag(const QString& group, bool exactOnly)
{
    return [group, exactOnly](const QString& word) {
        if (word == group)
            return true;
        // Both sides must be short groups, so that "--fooZ" is not taken for "-Z". The dash is cut
        // off before the ends are compared.
        return !exactOnly && isShortGroup(group) && isShortGroup(word) && word.mid(1).endsWith(group.mid(1));
    };
}

// A guess by appearance, for flags rclone does not know and so cannot say whether they take a
// value. A value such as "-1" is not recognised; it stays in the list and is judged by the next
// probe.
bool nextIsValue(const QStringList& words, int index)
{
    return index + 1 < words.size() && !words[index + 1].startsWith(u'-');
}

} // namespace

// commandWords must be exactly the words given to the probe, as the index refers to them. The
// result is nullopt when there is no "Error: " line, the message has another form, or the word is
// not in the list.
std::optional<RejectedGlobalFlagWord> rejectedGlobalFlagWord(const QString& errorText, const QStringList& commandWords)
{
    static const QRegularExpression unknownFlag(QStringLiteral("^unknown flag: (--.+)$"));
    static const QRegularExpression unknownShorthand(QStringLiteral("^unknown shorthand flag: '.+' in (-.+)$"));
    // The optional part skips a short name listed before the long one: for "-x, --name" only
    // "--name" is captured, after the refused value.
    static const QRegularExpression invalidArgument(
        QStringLiteral("^invalid argument \"(.*)\" for \"(?:-\\S+, )?(--[^\"]+)\" flag"));
    // Covers both the long form (": --name") and the short one (": 'x' in -x").
    static const QRegularExpression needsArgument(QStringLiteral("^flag needs an argument: (?:'.+' in )?(-.+)$"));
    static const QRegularExpression badSyntax(QStringLiteral("^bad flag syntax: (.+)$"));

    QString message;
    bool found = false;
    // Only the first line starting with "Error: " counts. Trimming also removes the carriage
    // return of Windows line ends, which would otherwise become part of the flag name.
    for (const QString& raw : errorText.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Error: "))) {
            message = line.mid(7);
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    const QStringList& words = commandWords;
    auto result = [](int index, bool withValue) -> std::optional<RejectedGlobalFlagWord> {
        if (index < 0)
            return std::nullopt;
        return RejectedGlobalFlagWord { index, withValue };
    };

    if (const auto m = unknownFlag.match(message); m.hasMatch()) {
        const QString flag = m.captured(1);
        const int index = firstWhere(words, [&](const QString& w) { return w == flag || w.startsWith(flag + u'='); });
        // Only the bare form can have its value in the next word. ["--foo", "5"] gives index 0
        // with value, while "--foo=5" already carries it and ["--foo", "--bar"] has none.
        return result(index, index >= 0 && words[index] == flag && nextIsValue(words, index));
    }
    if (const auto m = unknownShorthand.match(message); m.hasMatch()) {
        const QString group = m.captured(1);
        // A word spelled just as reported is preferred; a longer group ending in it is considered
        // only when there is none.
        int index = firstWhere(words, namesShortFlag(group, true));
        if (index < 0)
            index = firstWhere(words, namesShortFlag(group, false));
        return result(index, index >= 0 && !group.contains(u'=') && nextIsValue(words, index));
    }
    if (const auto m = invalidArgument.match(message); m.hasMatch()) {
        const QString flag = m.captured(2);
        const QString joined = flag + u'=' + m.captured(1);
        // The joined form is tried first because it names flag and value together: for value "abc"
        // of --name, the word "--name=abc" is the exact culprit even if --name occurs elsewhere
        // too.
        const int index = firstWhere(words, [&](const QString& w) { return w == joined; });
        if (index >= 0)
            return result(index, false);
        const int bare = firstWhere(words, [&](const QString& w) { return w == flag; });
        // Here rclone has already taken the next word as the value, so it goes along even if it
        // starts with a dash; nextIsValue would miss it.
        return result(bare, bare >= 0 && bare + 1 < words.size());
    }
    if (const auto m = needsArgument.match(message); m.hasMatch()) {
        const QString flag = m.captured(1);
        int index = lastWhere(words, namesShortFlag(flag, true));
        if (index < 0)
            index = lastWhere(words, namesShortFlag(flag, false));
        return result(index, false);
    }
    if (const auto m = badSyntax.match(message); m.hasMatch()) {
        const QString word = m.captured(1);
        return result(firstWhere(words, [&](const QString& w) { return w == word; }), false);
    }
    return std::nullopt;
}

namespace {
// A plain function, not a capturing lambda: the coroutine keeps its own copy
// of path however long the caller keeps the probe.
QCoro::Task<std::optional<QString>> runHelpProbe(QString path, QStringList words, std::chrono::milliseconds limit)
{
    // rclone parses all words before it acts on --help: a bad word ends in an error, and good ones
    // only print the help without starting a daemon.
    QStringList arguments { QStringLiteral("rcd"), QStringLiteral("--help") };
    arguments += words;
    ProcessRunOptions options;
    options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
    options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
    try {
        const ProcessResult result = co_await runProcessWithTimeout(path, arguments, limit, options);
        // nullopt means "no complaint" to the callers, so an rclone that could not be run counts
        // the same as one that accepted the words.
        if (result.exitCode == 0)
            co_return std::nullopt;
        co_return result.stderrText;
    } catch (const std::exception&) {
        // Could not start, or overran and was killed: rclone cannot tell.
    }
    co_return std::nullopt;
}
} // namespace

GlobalFlagHelpProbe rcloneHelpProbe(const QString& path)
{
    return rcloneHelpProbe(path, GlobalFlagHelpProbeLimits::exitTimeout + GlobalFlagHelpProbeLimits::streamTimeout);
}

GlobalFlagHelpProbe rcloneHelpProbe(const QString& path, std::chrono::milliseconds limit)
{
    return [path, limit](QStringList words) { return runHelpProbe(path, std::move(words), limit); };
}

QString globalFlagsStartOutcomeName(GlobalFlagsStartOutcome outcome)
{
    // The failed case leaves the switch to share the final return, which also serves values
    // outside the enum.
    switch (outcome) {
    case GlobalFlagsStartOutcome::allFlags: return QStringLiteral("allFlags");
    case GlobalFlagsStartOutcome::withoutS3DirectoryMarkers: return QStringLiteral("withoutS3DirectoryMarkers");
    case GlobalFlagsStartOutcome::withoutSomeFlags: return QStringLiteral("withoutSomeFlags");
    case GlobalFlagsStartOutcome::withoutGlobalFlags: return QStringLiteral("withoutGlobalFlags");
    case GlobalFlagsStartOutcome::failed: break;
    }
    return QStringLiteral("failed");
}

// Returns nullopt when no word was dropped, whether rclone accepted all of them or its complaint
// could not be tied to a word. Otherwise the kept and dropped words are both in their original
// order.
QCoro::Task<std::optional<GlobalFlagsRetry>> planGlobalFlagsRetry(QStringList words, GlobalFlagHelpProbe helpProbe,
                                                                  QSet<int> reportedIndexes)
{
    QSet<int> dropped;
    // Reported indexes outside the list are ignored, so that they cannot make an unchanged list
    // look like one with dropped words.
    for (const int index : std::as_const(reportedIndexes)) {
        if (index >= 0 && index < words.size())
            dropped.insert(index);
    }
    // The place in this list is the position among the kept words, the value is the index in
    // words; the mapping below relies on that.
    const auto keptOf = [&] {
        QList<int> kept;
        for (int i = 0; i < words.size(); ++i) {
            if (!dropped.contains(i))
                kept.append(i);
        }
        return kept;
    };
    // rclone names one bad word per run, so each pass removes that word, and its value if it has
    // one, and asks again. Five passes bound the delay; after the fifth the remaining words have
    // not been asked about.
    for (int pass = 0; pass < 5; ++pass) {
        const QList<int> kept = keptOf();
        QStringList keptWords;
        for (const int i : kept)
            keptWords.append(words.at(i));
        const PartitionedFlags partition = partitionVfsFlags(keptWords);
        const QStringList command = partition.keptWords;
        if (command.isEmpty())
            break;
        const std::optional<QString> error = co_await helpProbe(command);
        if (!error)
            break;
        const std::optional<RejectedGlobalFlagWord> rejected = rejectedGlobalFlagWord(*error, command);
        if (!rejected)
            break;
        // Maps back in two steps, from command to kept words to the original list. With word 0
        // dropped, kept is [1, 2, 3]; if the partition then keeps positions [1, 2], rejected index
        // 0 becomes position 1 and so original word 2.
        dropped.insert(kept.at(partition.keptIndices.at(rejected->index)));
        if (rejected->withValue && rejected->index + 1 < command.size())
            dropped.insert(kept.at(partition.keptIndices.at(rejected->index + 1)));
    }
    if (dropped.isEmpty())
        co_return std::nullopt;
    GlobalFlagsRetry retry;
    for (int i = 0; i < words.size(); ++i) {
        if (dropped.contains(i)) {
            retry.droppedWords.append(words.at(i));
        } else {
            retry.keptWords.append(words.at(i));
            retry.keptIndexes.append(i);
        }
    }
    co_return retry;
}

// Tries at most three command lines: all the flags, then a reduced set if there is one to try,
// then none. An attempt that reports gaveUp before the last ends the sequence at once. The
// returned indexes refer to words and cover only those that were on the command line.
QCoro::Task<GlobalFlagsStart> startWithGlobalFlagFallback(QStringList baseArguments, GlobalFlagHelpProbe helpProbe,
                                                          std::function<QSet<int>()> reportedWords,
                                                          GlobalFlagsStartAttempt tryStart, QStringList words)
{
    static const QString s3Markers = QStringLiteral("--s3-directory-markers");
    const PartitionedFlags partition = partitionVfsFlags(words);
    const QStringList command = partition.keptWords;
    const QList<int> indexes = partition.keptIndices;

    QStringList arguments = baseArguments + command;
    StartAttemptOutcome attempt = co_await tryStart(arguments);
    if (attempt == StartAttemptOutcome::started)
        co_return GlobalFlagsStart { GlobalFlagsStartOutcome::allFlags, {}, indexes };
    if (attempt == StartAttemptOutcome::gaveUp)
        co_return GlobalFlagsStart {};
    // With no flags to leave out, the same command line gets one more try, and success still
    // counts as allFlags.
    if (command.isEmpty()) {
        arguments = baseArguments;
        if (co_await tryStart(arguments) == StartAttemptOutcome::started)
            co_return GlobalFlagsStart { GlobalFlagsStartOutcome::allFlags, {}, {} };
        co_return GlobalFlagsStart {};
    }

    // Asked for only now, after a failed start; the function may be empty, which means no reports.
    const QSet<int> reported = reportedWords ? reportedWords() : QSet<int> {};
    const std::optional<GlobalFlagsRetry> retry = co_await planGlobalFlagsRetry(words, helpProbe, reported);
    QStringList kept;
    QList<int> keptPositions;
    if (retry) {
        const PartitionedFlags q = partitionVfsFlags(retry->keptWords);
        kept = q.keptWords;
        keptPositions = q.keptIndices;
    }
    // If the plan dropped only words that partitionVfsFlags removes anyway, the command is as long
    // as before and starting with it would repeat the failed attempt, so this is treated like
    // having no plan.
    if (!retry || kept.size() >= command.size()) {
        // With no command word to blame, this one flag is left out as a trial. Only the bare word
        // matches, not a form with "=". Without it in the command, the start without flags comes
        // next.
        if (command.contains(s3Markers)) {
            QStringList without;
            QList<int> withoutIndexes;
            for (int i = 0; i < command.size(); ++i) {
                if (command.at(i) != s3Markers) {
                    without.append(command.at(i));
                    withoutIndexes.append(indexes.at(i));
                }
            }
            arguments = baseArguments + without;
            attempt = co_await tryStart(arguments);
            if (attempt == StartAttemptOutcome::started)
                co_return GlobalFlagsStart { GlobalFlagsStartOutcome::withoutS3DirectoryMarkers, {}, withoutIndexes };
            if (attempt == StartAttemptOutcome::gaveUp)
                co_return GlobalFlagsStart {};
        }
    } else if (!kept.isEmpty()) {
        arguments = baseArguments + kept;
        attempt = co_await tryStart(arguments);
        if (attempt == StartAttemptOutcome::gaveUp)
            co_return GlobalFlagsStart {};
        if (attempt == StartAttemptOutcome::started) {
            QList<int> keptIndexes;
            // Maps through the plan's own indexes: with keptIndexes [0, 1, 3] and positions [1,
            // 2], the daemon runs with original words 1 and 3.
            for (const int position : std::as_const(keptPositions))
                keptIndexes.append(retry->keptIndexes.at(position));
            co_return GlobalFlagsStart { GlobalFlagsStartOutcome::withoutSomeFlags, retry->droppedWords, keptIndexes,
                                         true };
        }
    }
    arguments = baseArguments;
    if (co_await tryStart(arguments) == StartAttemptOutcome::started) {
        // rclone rejected every command word by name when the retry kept none.
        const bool named = retry && kept.isEmpty();
        // Lists the command words as dropped, not all of words, since those the partition took out
        // were not on the command line in the first place.
        co_return GlobalFlagsStart { GlobalFlagsStartOutcome::withoutGlobalFlags, command, {}, named };
    }
    co_return GlobalFlagsStart {};
}

// Returns the original indexes of the command words that rclone raises no complaint about when
// given together, or an empty list when even the reduced set is refused.
QCoro::Task<QList<int>> probeDaemonGlobalFlagIndexes(QStringList words, GlobalFlagHelpProbe helpProbe)
{
    // The last command words rclone accepted, so that an accepted final set
    // is not asked about twice.
    auto accepted = std::make_shared<std::optional<QStringList>>();
    const GlobalFlagHelpProbe remembering = [helpProbe, accepted](QStringList command) {
        // The inner lambda captures nothing and takes all it needs as parameters, because it is
        // gone once the call returns while its coroutine may still be suspended; parameters live
        // in the coroutine itself.
        return [](GlobalFlagHelpProbe probe, std::shared_ptr<std::optional<QStringList>> lastAccepted,
                  QStringList asked) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> error = co_await probe(asked);
            if (!error)
                *lastAccepted = asked;
            co_return error;
        }(helpProbe, accepted, std::move(command));
    };
    const std::optional<GlobalFlagsRetry> retry = co_await planGlobalFlagsRetry(words, remembering, QSet<int>());
    QList<int> kept;
    if (retry) {
        kept = retry->keptIndexes;
    } else {
        for (int i = 0; i < words.size(); ++i)
            kept.append(i);
    }
    QStringList keptWords;
    for (const int i : std::as_const(kept))
        keptWords.append(words.at(i));
    const PartitionedFlags partition = partitionVfsFlags(keptWords);
    QList<int> result;
    for (const int position : partition.keptIndices)
        result.append(kept.at(position));
    if (result.isEmpty())
        co_return result;
    // The plan can end without an accepted set, after its fifth pass or on a message it could not
    // place. The final words are then asked about once more, and if refused none are returned,
    // rather than a set known not to work.
    if (!*accepted || **accepted != partition.keptWords) {
        const std::optional<QString> error = co_await helpProbe(partition.keptWords);
        if (error)
            co_return QList<int>();
    }
    co_return result;
}

} // namespace cirrodesk
