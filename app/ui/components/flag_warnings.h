#pragma once

#include "rc/custom_flags_check.h"
#include "daemon/global_flags_check.h"
#include "jobs/job_flag_notes.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace cirrodesk {

class AppLocalizations;

// The line of one custom-flag verdict: "--flag" ("-x" for a one-letter flag)
// followed by its reason.
QString customFlagIssueMessage(const AppLocalizations& localizations, const CustomFlagIssue& issue);
QString multiThreadStreamsNoteMessage(const AppLocalizations& localizations, const MultiThreadStreamsNote& note);
QString trackRenamesProblemMessage(const AppLocalizations& localizations, TrackRenamesProblem problem);

// Common base of the banners: a column of problem lines (a warning symbol and
// the text in the error colour). A banner with nothing to say takes no space.
class FlagWarningBanner : public QWidget {
    Q_OBJECT
public:
    explicit FlagWarningBanner(QWidget* parent = nullptr);

    // The texts of the problem lines shown, in order.
    QStringList lines() const { return _lines; }
    bool isEmptyBanner() const { return _lines.isEmpty() && !_extra; }

protected:
    // Replaces the content: the lines, 6 pixels above the first one, and any
    // widget placed below them.
    void setContent(const QStringList& lines, QWidget* extraBelow = nullptr, int indent = 0);

private:
    QStringList _lines;
    QWidget* _body = nullptr;
    QWidget* _extra = nullptr;
};

// Under a job's or batch step's custom flags: why rclone will not apply some.
class CustomFlagsWarning : public FlagWarningBanner {
    Q_OBJECT
public:
    struct Input {
        QString customFlags;
        std::shared_ptr<const RcloneOptionsInfo> optionsInfo; // null while not loaded: nothing shown
        QList<RcloneBackendOptions> providers;
        bool retriesApplied = false;
        QStringList selectedFlags;
    };

    explicit CustomFlagsWarning(Input input, QWidget* parent = nullptr);
    // The owner calls this on every change of its input.
    void rebuild(Input input);
    QList<CustomFlagIssue> issues() const { return _issues; }

private:
    QList<CustomFlagIssue> _issues;
};

// Under the global flags of the daemon: words rclone will misread, the note
// that rclone falls back to no global flags, and a fix for typography.
class GlobalFlagsWarning : public FlagWarningBanner {
    Q_OBJECT
public:
    struct Input {
        QString flags;
        std::shared_ptr<const RcloneOptionsInfo> optionsInfo;
        QList<RcloneBackendOptions> providers;
        std::function<void(const QString& corrected)> onFix;
    };

    explicit GlobalFlagsWarning(Input input, QWidget* parent = nullptr);
    void rebuild(Input input);
    // The fix button (object name "globalFlagsFixTypography"); null when none.
    QAbstractButton* fixButton() const { return _fix; }
    QString dropNotice() const;

private:
    QAbstractButton* _fix = nullptr;
    QString _dropNotice;
};

class MultiThreadStreamsWarning : public FlagWarningBanner {
    Q_OBJECT
public:
    explicit MultiThreadStreamsWarning(const QList<MultiThreadStreamsNote>& notes = {}, QWidget* parent = nullptr);
    void rebuild(const QList<MultiThreadStreamsNote>& notes);
};

class TrackRenamesWarning : public FlagWarningBanner {
    Q_OBJECT
public:
    explicit TrackRenamesWarning(std::optional<TrackRenamesProblem> problem = std::nullopt, QWidget* parent = nullptr);
    void rebuild(std::optional<TrackRenamesProblem> problem);
};

} // namespace cirrodesk
