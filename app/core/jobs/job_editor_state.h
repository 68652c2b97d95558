#pragma once

// What the job dialog edits, apart from its widgets: the mode and kind, the
// steps and their navigation, the job's name, its configuration form and its
// further destinations; the rows a save writes and the jobs a one-time run
// starts; the reading of a saved job back into the form.

#include "db/job.h"
#include "jobs/job_config.h"
#include "jobs/schedule_preset.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <utility>

namespace cirrodesk {

enum class JobDialogMode { add, edit, oneTime };
enum class JobDialogType { sync, copy, move };
// "JobDialogMode.add", "JobDialogType.sync", ...
QString toString(JobDialogMode mode);
QString toString(JobDialogType type);
// The kind the dialog opens with for a saved job's type code: copy for 9,
// move for 5, sync for anything else.
JobDialogType jobDialogTypeOfJob(std::optional<qint64> typeCode);

// The step numbers.
enum JobDialogStep : int {
    kJobSetupStep = 0,
    kStorageStep = 1,
    kAdvancedStep = 2,
    kFiltersStep = 3,
    kSchedulingStep = 4,
};

// One further destination; jobId is the saved child job it was read from.
struct JobDestination {
    QString remote;
    QString path;
    std::optional<qint64> jobId;
    bool operator==(const JobDestination&) const = default;
};

// Why the backup settings cannot be saved, run or dry-run.
enum class BackupSettingsProblem {
    rootDestination,     // no backup folder, or a further destination at its remote's root
    overlapsDestination, // the folder is, holds or lies inside the destination
};

// Everything a save writes, in one go (saveJobWithChildren).
struct JobSaveRequest {
    // The job's own row; its id is set when an edited job is written over.
    Job job;
    // Whether the job's row lists its children (not for a move job).
    bool listsChildren = true;
    // The child rows in order, each with the id of the child it replaces.
    QList<std::pair<Job, std::optional<qint64>>> children;
};

// Writes a job with its further destinations in one transaction: for an
// edited job its old children go, the new child rows are inserted (the
// history of an old child moves to its new row), the job's row is written
// with the list of the new ids, and each child gets the job's id as parent.
// A failure leaves the database as it was. Answers the job's id. An edited
// job whose row no longer exists is not written again (std::runtime_error).
QCoro::Task<qint64> saveJobWithChildren(JobSaveRequest request);

class JobEditorState {
public:
    JobEditorState(JobDialogMode mode, JobDialogType type);

    JobDialogMode mode() const { return _mode; }
    JobDialogType type() const { return _type; }

    // --- steps ------------------------------------------------------------
    static QList<int> stepsOf(JobDialogType type);
    // The steps of the current kind.
    QList<int> activeSteps() const { return stepsOf(_type); }
    // The steps the dialog lists: a one-time job has no setup and no
    // scheduling step.
    QList<int> shownSteps() const;
    int currentStep() const { return _currentStep; }
    int lastStep() const { return _lastStep; }
    bool isCompleted(int step) const { return step >= 0 && step < 5 && _completed[step]; }
    // A tap on a step mark.
    void goToStep(int step);
    void goNext();
    void goPrevious();
    bool canGoPrevious() const;
    bool hasNext() const { return _currentStep < _lastStep; }
    // The position of the current step in the shown list is at least 1.
    bool dryRunEnabled() const;
    // Changes the kind; a current step the kind lacks gives way to its first.
    void setType(JobDialogType type);

    // --- values -----------------------------------------------------------
    QString name;
    JobConfigForm form;
    QList<JobDestination> destinations;
    bool scheduleSimple = false;
    SchedulePreset schedulePreset;
    // The user's global rclone flags, as the advanced step shows inherited
    // values from them.
    QString globalFlags;

    // sync with a two-way direction is stored as bisync.
    int typeCode() const;
    bool isOneWaySync() const { return _type == JobDialogType::sync && form.syncDirection == 0; }
    // Whether the backup settings apply: copy, or a one-way sync.
    bool backupApplies() const
    {
        return _type == JobDialogType::copy || (_type == JobDialogType::sync && form.syncDirection == 0);
    }

    // The backup check: none when backups are off or do not apply.
    std::optional<BackupSettingsProblem> backupSettingsProblem() const;
    // Whether the source or the destination remote is not chosen: such a job
    // can neither run nor be saved.
    bool remoteMissing() const;
    // The further destinations that are written and run: those with a remote.
    QList<JobDestination> usedDestinations() const;

    // The record of the current values (all keys; the preset only in the
    // simple scheduling mode; scheduling off for a one-time job).
    QString buildConfigJson();

    // The rows of a save at saveTime ("yyyy-MM-dd HH:mm:ss"): the job's own
    // (with editedId when editing), its children in order. A move job
    // writes no children.
    JobSaveRequest saveRequest(std::optional<qint64> editedId, const QString& saveTime,
                               const std::optional<QString>& connectionName);
    // The unsaved job of a one-time run and one job per further destination.
    std::pair<Job, QList<Job>> jobsToRun(const QDateTime& startTime);

    // Fills the values from a saved job: its record, the storage from its
    // row where the record has none, its name. Throws JobConfigError when the
    // record cannot be read (the values read before stay).
    void applySavedJob(const Job& job);

    // The source and destination of a new job from the explorer's current
    // folders (remote, path) of the chosen panel and the other one.
    void applyExplorerFolders(const std::pair<QString, QString>& first, const std::pair<QString, QString>& second);

private:
    Job baseRow(const QString& configJson) const;

    JobDialogMode _mode;
    JobDialogType _type;
    int _currentStep = 0;
    int _lastStep = 4;
    std::array<bool, 5> _completed { true, false, false, false, false };
};

// The further destinations listed by a saved job's anotherAddTargetList, in
// order. Reading stops at a text that is no JSON list or an element that is
// no integer; an id without a row is left out.
QCoro::Task<QList<JobDestination>> loadJobDestinations(Job job);

// One cron field as the dialog accepts it: tidied; "" when it is not a comma
// list of numbers, ranges and stepped ranges.
QString validateCronFieldInput(const QString& text);

// The storage of one side of an edited job: the record's values unless the
// record has no remote and the row has one.
std::pair<QString, QString> resolveJobStorageSide(const QString& configPath, const QString& configRemote,
                                                  const QString& rowPath, const QString& rowRemote);

} // namespace cirrodesk
