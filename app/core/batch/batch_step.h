#pragma once

// One step of a batch job: its kind, its parameters and its JSON form.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

namespace cirrodesk {

// The kinds of step, in their stored order. `unknown` stands for a stored
// name that matches no kind (written by a newer version, or damaged): such a
// step never runs, and a save writes its stored name back unchanged.
enum class BatchStepType {
    mkdir,
    copy, // legacy: reading gives copyFolder
    copyFolder,
    copyFile,
    sync,
    check,
    move,
    rename,
    deleteFolder, // stored as "delete"
    deleteFile,
    purge,
    rmdirs,
    filelist,
    sleep,
    shellCommand,
    unknown,
};

// The stored name ("mkdir", "copyFolder", "delete", ...); empty for unknown.
QString batchStepTypeName(BatchStepType type);
// The fixed English display name ("Create Folder", "Copy Folder", ...).
QString batchStepTypeDisplayName(BatchStepType type);
// "copy" reads as copyFolder; a name that matches no kind gives unknown.
BatchStepType batchStepTypeFromString(const QString& name);
// Every kind but unknown, in stored order.
const QList<BatchStepType>& batchStepTypes();

// A step's parameters: text keys to text values, in the order they were
// given. Keys that begin with "_" are options of the step.
class BatchParameters {
public:
    BatchParameters() = default;
    BatchParameters(std::initializer_list<std::pair<QString, QString>> entries);

    // Replaces the value of a key in its place, or appends the key.
    void set(const QString& key, const QString& value);
    bool contains(const QString& key) const;
    std::optional<QString> find(const QString& key) const;
    // The value, or the empty text when the key is absent.
    QString value(const QString& key) const;
    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    const QList<std::pair<QString, QString>>& entries() const { return _entries; }
    QStringList keys() const;
    QMap<QString, QString> toMap() const;
    bool operator==(const BatchParameters&) const = default;

private:
    QList<std::pair<QString, QString>> _entries;
};

// What a step's options mean, a missing one included: the one reading that
// the runner, the dry run and the editor (and through it the command-line
// preview and the exported script) share.
// "leave_root": the rmdirs step keeps the folder it starts from; a step that
// does not say keeps it.
bool batchStepLeaveRoot(const BatchParameters& parameters);
// "error_policy", else "_errorPolicy", as stored; "stop" when neither is there.
QString batchStepErrorPolicy(const BatchParameters& parameters);
// Whether the policy (compared without regard to case) is the one named.
bool batchStepErrorPolicyIs(const QString& policy, const char* name);
// "retry_count", else "_retryCount"; 3 when neither is there or the text is
// no number.
int batchStepRetryCount(const BatchParameters& parameters);

// The folder a create-folder step makes: its path, with the folder name of
// an imported step ("folder_name") below it when there is one.
QString batchStepMkdirPath(const QString& path, const QString& folderName);

struct BatchStep {
    QString id;
    BatchStepType type = BatchStepType::copyFolder;
    // The name the step was stored with when it matched no kind; written back
    // unchanged.
    QString unknownTypeName;
    BatchParameters parameters;
    qint64 order = 0;

    // The name written for the type: the kind's stored name, or the stored
    // name of an unknown kind.
    QString storedTypeName() const;

    // Reads {"id", "type", "parameters", "order"}; throws std::invalid_argument
    // naming what is wrong (a missing key, a value of another kind).
    static BatchStep fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    // "BatchStep{id: <id>, type: <name>, order: <order>}".
    QString toString() const;
    bool operator==(const BatchStep&) const = default;
};

// The steps of a stepsJson text, or why they could not be read. A null or
// empty text, and an empty array, are no steps and no error.
struct BatchStepsReading {
    QList<BatchStep> steps;
    std::optional<QString> error;
};
BatchStepsReading readBatchSteps(const std::optional<QString>& stepsJson);
// The JSON array text of the steps, in list order.
QString writeBatchSteps(const QList<BatchStep>& steps);

} // namespace cirrodesk
