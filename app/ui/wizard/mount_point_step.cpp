/*
 * Lets the user choose where the remote will be mounted and writes the choice to the
 * WizardController. Typing, a suggestion, the folder picker and the new-folder button all go
 * through setPath, which stores the text, then scheduleCheck, then redraw. After a short wait the
 * timer starts runCheck, whose verdict sets the controller's blocked flag and the message under
 * the field. The coroutines share the widget's state through a QPointer and test it after each
 * wait, since the step may be destroyed meanwhile; tickets and folder names discard answers that
 * come too late.
 */
#include "ui/wizard/mount_point_step.h"

#include "ui/components/widget_disposal.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_point_messages.h"
#include "mounts/mount_request_options.h"
#include "platform/home_dir.h"
#include "ui/components/app_icons.h"
#include "ui/components/mnemonic_text.h"
#include "ui/mounts/mount_dialog.h"
#include "wizard/wizard_mount_host.h"
#include "wizard/wizard_mount_point.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

// Builds the fixed widgets once and leaves everything that varies to redraw. Nothing is written to
// the controller during construction; the default mount point, the first check and the host
// lookups wait for the zero-delay timer at the end.
MountPointStep::MountPointStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardMountPointStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    // The host's kind, name and system are read once here, and the later checks, suggestions and
    // redraws work from these copies. What needs waiting for, a remote home folder or a free drive
    // letter, comes later from loadHostFacts.
    _isWindows = wizardMountHostIsWindows();
    const WizardMountHost host = wizardMountHost();
    _isLocal = host.isLocal;
    _hostName = host.name;
    _hostOs = host.os;
    _home = detectHomeDir();
    // On Windows an empty mount point stands for Auto:, but the controller does not hold that yet.
    // Until the deferred block stores it, this flag makes the field and shownMountPoint show Auto:
    // while the state is still empty.
    _autoPending = _isWindows && state.mountPoint.trimmed().isEmpty();

    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardMountPointContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardSelectMountPoint(), WizardTheme::mono(18, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardSelectMountPointSub(), WizardTheme::mono(14), theme.textMuted, content));
    if (!_isLocal) {
        auto* remoteHost = wizardTextLabel(l.wizardMountPointRemoteHost(_hostName), WizardTheme::mono(13), theme.text, content);
        remoteHost->setObjectName(QStringLiteral("wizardMountPointRemoteHost"));
        column->addWidget(remoteHost);
    }
    auto* fieldRow = new QHBoxLayout;
    _field = new QLineEdit(_autoPending ? QStringLiteral("Auto:") : state.mountPoint, content);
    _field->setObjectName(QStringLiteral("wizardMountPointField"));
    _field->setAccessibleName(l.wizardMountPoint());
    _field->setFont(WizardTheme::mono(14));
    _field->setMinimumHeight(38);
    _editAction = _field->addAction(appIcon(AppIcon::autoFix, theme.textMuted, 16), QLineEdit::TrailingPosition);
    _editAction->setObjectName(QStringLiteral("wizardMountPointEdit"));
    _editAction->setToolTip(l.wizardMountPointEditManually());
    _editAction->setText(l.wizardMountPointEditManually());
    connect(_editAction, &QAction::triggered, this, &MountPointStep::editManually);
    // textEdited fires for the user's typing but not for setText, so the setText call inside
    // setPath cannot lead back here and loop.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) { setPath(text); });
    fieldRow->addWidget(_field, 1);
    // On another host there is no picker, so the path is typed or taken from a suggestion.
    if (_isLocal) {
        auto* browseButton = new QPushButton(appIcon(AppIcon::folder, theme.accent, 16), l.wizardBrowseLocalFolder(), content);
        browseButton->setObjectName(QStringLiteral("wizardBrowseLocalFolder"));
        browseButton->setCursor(Qt::PointingHandCursor);
        browseButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                                                   "border-radius: 6px; padding: 8px 12px; }")
                                        .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.border)));
        connect(browseButton, &QPushButton::clicked, this, [self = QPointer<MountPointStep>(this)] {
            runDetached(browse(self), QStringLiteral("Browsing for a mount point"));
        });
        fieldRow->addWidget(browseButton);
    }
    column->addLayout(fieldRow);
    // The two boxes are placed empty now to fix their position between the field and the toggle.
    // redraw empties and refills them without touching the rest of the column.
    _answerBox = new QVBoxLayout;
    _answerBox->setSpacing(4);
    column->addLayout(_answerBox);
    _suggestionBox = new QVBoxLayout;
    _suggestionBox->setSpacing(2);
    column->addLayout(_suggestionBox);
    // The toggle's callback holds a guarded pointer to the controller, so a switch flipped after
    // the controller is gone does nothing.
    QPointer<WizardController> owner(&controller);
    auto* autoMount = new WizardOptionToggle(l.wizardAutoMount(), l.wizardAutoMountDesc(), state.autoMount, [owner](bool on) {
        if (!owner)
            return;
        WizardMountChange change;
        change.autoMount = on;
        owner->setMount(change);
    }, content);
    autoMount->setObjectName(QStringLiteral("wizardAutoMountToggle"));
    column->addWidget(autoMount);
    column->addStretch(1);

    _checkTimer = new QTimer(this);
    _checkTimer->setSingleShot(true);
    // Each edit restarts the wait: five letters typed 100 ms apart cause one check, 300 ms after
    // the last letter, and not five.
    _checkTimer->setInterval(300);
    // One connection for the step's life: each edit only restarts the timer
    // with the newest text and ticket.
    connect(_checkTimer, &QTimer::timeout, this, [this] {
        // The path and ticket are read when the timer fires and handed over by value, so a later
        // edit changes the members but not the check already under way.
        const QPointer<MountPointStep> self(this);
        runDetached(runCheck(self, _pendingCheck, _checkTicket), QStringLiteral("Wizard mount point check"));
    });
    redraw();

    // Runs once control is back in the event loop. A step that was removed or hidden by then
    // stores no default and starts no lookups.
    QTimer::singleShot(0, this, [self = QPointer<MountPointStep>(this)] {
        if (!self || !self->isVisible())
            return;
        if (self->_autoPending) {
            self->_autoPending = false;
            // The state is read again because a mount point may have been set since the
            // constructor looked, and Auto: must not overwrite it.
            if (self->_controller.state().mountPoint.trimmed().isEmpty()) {
                WizardMountChange change;
                change.mountPoint = QStringLiteral("Auto:");
                self->_controller.setMount(change);
            }
        }
        // A mount point kept from an earlier visit is checked again.
        self->scheduleCheck(self->_field->text());
        // scheduleCheck only changes state, so the redraw has to follow it to show the result.
        self->redraw();
        runDetached(loadHostFacts(self), QStringLiteral("Reading the host facts"));
    });
}

MountPointStep::~MountPointStep()
{
    // A pending check never reports.
    ++_checkTicket;
    _checkTimer->stop();
}

// A check counts as open from the edit until its probes have answered. Outdated checks count as
// well, because runCheck lowers the counter before it looks at the ticket.
bool MountPointStep::isSettled() const
{
    return !_checkTimer->isActive() && _checksRunning == 0;
}

QString MountPointStep::folderName() const
{
    const WizardState& state = _controller.state();
    return mountFolderName(state.mountRemote, state.mountRemotePath);
}

QString MountPointStep::shownMountPoint() const
{
    return _autoPending ? QStringLiteral("Auto:") : _controller.state().mountPoint;
}

QString MountPointStep::example() const
{
    return mountPointExample(folderName(), _home, _hostHome, _isLocal, _hostOs, _isWindows);
}

// Fills in facts that improve hints and labels, redrawing after each one. Both lookups swallow
// their exceptions, so a host that does not reveal its home folder still gets its drive letter
// looked up.
QCoro::Task<void> MountPointStep::loadHostFacts(QPointer<MountPointStep> self)
{
    if (!self)
        co_return;
    if (!self->_isLocal) {
        std::optional<QString> home;
        try {
            home = co_await wizardMountHostHome();
        } catch (const std::exception&) {
            home.reset();
        }
        if (!self)
            co_return;
        self->_hostHome = home;
        self->redraw();
    }
    // The letter is only a preview for the label of the Auto: suggestion. The stored mount point
    // stays Auto:.
    if (self->_isWindows) {
        std::optional<QString> letter;
        try {
            letter = co_await wizardAutoDriveLetter();
        } catch (const std::exception&) {
            letter.reset();
        }
        if (!self)
            co_return;
        self->_autoPreview = letter;
        self->redraw();
    }
}

// The controller is updated first because redraw takes the shown path from its state, and the
// check is scheduled before redraw so that the previous path's answer disappears at once.
void MountPointStep::setPath(const QString& text, bool moveCursorToEnd)
{
    WizardMountChange change;
    change.mountPoint = text;
    _controller.setMount(change);
    // Text that came from typing is already in the field. Setting it again would move the cursor
    // to the end while the user edits in the middle.
    if (_field->text() != text)
        _field->setText(text);
    if (moveCursorToEnd)
        _field->setCursorPosition(int(_field->text().size()));
    scheduleCheck(text);
    redraw();
}

// An empty path is no longer Auto:, so the redraw inside setPath enables the field. That has
// happened before the deferred setFocus runs, and a disabled field could not take the focus.
void MountPointStep::editManually()
{
    setPath(QString());
    QTimer::singleShot(0, this, [self = QPointer<MountPointStep>(this)] {
        if (self && self->isVisible())
            self->_field->setFocus();
    });
}

// Raising the ticket outdates any check already running. If the check for /mnt/a holds ticket 4
// and the user goes on to /mnt/ab, the ticket becomes 5 and the late answer for /mnt/a is dropped.
// An empty text or Auto: has nothing to probe, so it lifts the block at once.
void MountPointStep::scheduleCheck(const QString& text)
{
    _checkTimer->stop();
    ++_checkTicket;
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && trimmed != QLatin1String("Auto:")) {
        // Blocked from the moment of the edit, not from the first bad answer, so an unchecked path
        // is not let through during the wait or the probe.
        _controller.setMountPointBlocked(true);
        clearAnswer();
        _pendingCheck = trimmed;
        _checkTimer->start();
    } else {
        _controller.setMountPointBlocked(false);
        clearAnswer();
    }
}

void MountPointStep::clearAnswer()
{
    // Both callers of scheduleCheck redraw right after it.
    _problem.reset();
    _newFolder.reset();
    _notResponding.reset();
}

// Checks one path and publishes the verdict if its ticket is still the newest. The arguments are
// taken by value because they must outlive the caller across the waits.
QCoro::Task<void> MountPointStep::runCheck(QPointer<MountPointStep> self, QString path, int ticket)
{
    if (!self)
        co_return;
    // Copied before the first wait, so the branches below need not touch a widget that may have
    // been destroyed.
    const bool isLocal = self->_isLocal;
    const bool isWindows = self->_isWindows;
    if (isLocal && !isWindows) {
        const QString expanded = expandHomePath(path, self->_home);
        if (expanded != path) {
            // setPath stores the expanded path and schedules a new check for it under a new
            // ticket, so this one stops before it is counted. The next round finds nothing left to
            // expand and goes on to the probes.
            self->setPath(expanded, true);
            co_return;
        }
    }
    std::optional<MountPointProblemRecord> problem;
    std::optional<std::pair<QString, QString>> newFolder;
    ++self->_checksRunning;
    const MountPointStepProbes& probes = MountPointStepProbes::instance();
    if (isLocal) {
        problem = co_await probes.inspect(path, isWindows);
        // A bare Windows drive letter is not a folder to be created, so it gets no new-folder
        // preview. Other Windows paths keep their candidate as it is; elsewhere it survives only
        // if typeOf reports that nothing exists at the path.
        if (!problem && !(isWindows && mount_points::isWindowsDriveLetter(path))) {
            newFolder = newFolderCandidate(path, isWindows);
            if (newFolder && !isWindows) {
                // Something already there (or no answer) means no preview.
                PathEntityType type = PathEntityType::other;
                try {
                    type = co_await probes.typeOf(path);
                } catch (const std::exception&) {
                    type = PathEntityType::other;
                }
                if (type != PathEntityType::notFound)
                    newFolder.reset();
            }
        }
    } else if (isWindows) {
        // For another host nothing is probed on disk. Windows paths are checked for syntax, and
        // others must start with a slash: mnt/x is reported as invalidPath while /mnt/x passes.
        problem = mount_points::checkWindowsMountPointSyntax(path);
    } else if (!path.startsWith(QLatin1Char('/'))) {
        problem = MountPointProblemRecord { path, MountPointProblem::invalidPath };
    }
    if (!self)
        co_return;
    // Lowered before the ticket is compared. If an outdated check returned first, the counter
    // would stay above zero and isSettled would never become true again.
    --self->_checksRunning;
    if (!self->isVisible() || ticket != self->_checkTicket)
        co_return;
    std::optional<MountPointProblemRecord> warning;
    // On a local host other than Windows, a path that does not respond is a warning and not an
    // obstacle. The record moves from problem to warning, problem becomes empty, and the blocked
    // flag below is therefore set to false.
    if (isLocal && !isWindows && problem && problem->problem == MountPointProblem::notResponding) {
        warning = problem;
        problem.reset();
    }
    self->_controller.setMountPointBlocked(problem.has_value());
    self->_problem = problem;
    self->_notResponding = warning;
    self->_newFolder = newFolder;
    self->redraw();
}

// Probes the system-wide candidate for one folder name. The name travels along so that an answer
// for an earlier remote or path, arriving after redraw has moved on to another name, is ignored.
QCoro::Task<void> MountPointStep::judgeSystemSuggestion(QPointer<MountPointStep> self, QString name, QString candidate)
{
    if (!self)
        co_return;
    const std::optional<MountPointProblemRecord> answer
        = co_await MountPointStepProbes::instance().inspect(candidate, self->_isWindows);
    if (!self || !self->isVisible() || self->_judgedFolderName != name)
        co_return;
    // An unset value means not judged yet, an empty set means the candidate was judged and has a
    // problem, and a set holding the candidate means it can be used.
    self->_usableSystemSuggestions = answer ? QSet<QString>() : QSet<QString> { candidate };
    self->redraw();
}

QCoro::Task<void> MountPointStep::browse(QPointer<MountPointStep> self)
{
    if (!self)
        co_return;
    const std::optional<QString> start = mount_points::browseStartFolder(self->_field->text(), self->_isWindows);
    const QPointer<QWidget> context(self.data());
    const QString root = QStringLiteral("/");
    const QString startFolder = start.value_or(QString());
    const std::optional<QString> picked = co_await MountDialogHooks::pickFolder(context, root, startFolder);
    // Closing the picker without a choice leaves the path and its last verdict as they were.
    if (!self || !self->isVisible() || !picked)
        co_return;
    self->setPath(browsedMountPoint(*picked, self->folderName(), self->_isWindows));
}

// Brings the field, the answer and the suggestions in line with the current state. It never calls
// setPath, so it can be called after any change without starting another check of the typed path.
void MountPointStep::redraw()
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    const QString shown = shownMountPoint();
    const bool autoShown = shown == QLatin1String("Auto:");
    const QString name = folderName();

    // The field.
    _field->setEnabled(!autoShown);
    _editAction->setVisible(autoShown);
    // value(0) gives an empty placeholder when there are no suggestions, where at(0) would be out
    // of range.
    _field->setPlaceholderText(_isLocal ? mountPointSuggestions(name, _home, _hostHome, true, _hostOs, _isWindows, {})
                                              .value(0)
                                        : remoteMountPointHint(name, _hostHome, _hostOs, _isWindows));
    _field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                         "padding: 0 8px; } QLineEdit:focus { border-color: %4; }")
                              .arg(WizardTheme::css(autoShown ? theme.textMuted : theme.text),
                                   WizardTheme::css(theme.surface), WizardTheme::css(theme.border),
                                   WizardTheme::css(theme.accent)));

    // The system suggestion is judged once per folder name.
    if (_isLocal && _judgedFolderName != name) {
        // Recorded before the probe starts, because judgeSystemSuggestion compares its name with
        // this field and ends in another redraw. Without the record, each redraw would start a new
        // probe that causes the next redraw.
        _judgedFolderName = name;
        _usableSystemSuggestions.reset();
        runDetached(judgeSystemSuggestion(QPointer<MountPointStep>(this), name,
                                          systemMountPointCandidate(name, _home, _isWindows)),
                    QStringLiteral("Judging a mount point"));
    }

    // The answer under the field.
    dropLayoutItemsLater(_answerBox);
    QWidget* holder = _field->parentWidget();
    // At most one answer is shown: a problem comes before the not-responding warning, and the
    // warning before the new-folder preview.
    if (_problem) {
        auto* error = wizardTextLabel(mountPointIssueMessage(l, *_problem, _isWindows, example()), WizardTheme::mono(13),
                                     theme.danger, holder);
        error->setObjectName(QStringLiteral("wizardMountPointError"));
        _answerBox->addWidget(error);
        // These two problems can be solved by a folder inside the chosen one, so a button offers
        // that. Other problems get the message alone.
        if (_problem->problem == MountPointProblem::alreadyExists || _problem->problem == MountPointProblem::notEmpty) {
            auto* inside = new QPushButton(noMnemonic(l.mountPointUseNewFolderInside()), holder);
            inside->setObjectName(QStringLiteral("wizardMountPointUseNewFolder"));
            inside->setFlat(true);
            inside->setCursor(Qt::PointingHandCursor);
            inside->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 2px 0; }")
                                      .arg(WizardTheme::css(theme.accent)));
            // The path is taken from the field at the click, not from when the button was built,
            // and the result goes through setPath to be checked like typed text.
            connect(inside, &QPushButton::clicked, this, [self = QPointer<MountPointStep>(this)] {
                if (self)
                    self->setPath(browsedMountPoint(self->_field->text().trimmed(), self->folderName(), self->_isWindows,
                                                    false));
            });
            _answerBox->addWidget(inside, 0, Qt::AlignLeft);
        }
    } else if (_notResponding) {
        auto* warning = wizardTextLabel(l.wizardMountPointNotResponding(_notResponding->path), WizardTheme::mono(13),
                                       theme.warning, holder);
        warning->setObjectName(QStringLiteral("wizardMountPointWarning"));
        _answerBox->addWidget(warning);
    } else if (_newFolder) {
        auto* preview = wizardTextLabel(l.mountPointNewFolderPreview(_newFolder->first, _newFolder->second),
                                       WizardTheme::mono(13), theme.textMuted, holder);
        preview->setObjectName(QStringLiteral("wizardMountPointPreview"));
        _answerBox->addWidget(preview);
    }

    // The suggestions.
    dropLayoutItemsLater(_suggestionBox);
    _shownSuggestions = mountPointSuggestions(name, _home, _hostHome, _isLocal, _hostOs, _isWindows,
                                              _isLocal ? _usableSystemSuggestions : std::nullopt);
    // Without suggestions the heading is left out too.
    if (_shownSuggestions.isEmpty())
        return;
    _suggestionBox->addWidget(new WizardSectionLabel(l.wizardSuggestions(), holder));
    for (int i = 0; i < _shownSuggestions.size(); ++i) {
        const QString suggestion = _shownSuggestions.at(i);
        QString label = suggestion;
        if (suggestion == QLatin1String("Auto:")) {
            // Only the label changes here. With X: as the preview and Photos as the volume label,
            // the row reads from "X: Photos"; without a volume label it uses X: alone, and before
            // the letter is known a general text.
            if (!_autoPreview) {
                label = l.wizardMountPointAutoDrive();
            } else {
                const QString volume = rcloneWindowsVolumeLabel(
                    wizardVolumeLabelFs(_controller.state().mountRemote, _controller.state().mountRemotePath),
                    _controller.state().volumeName);
                label = l.wizardMountPointAutoDrivePreview(volume.isEmpty() ? *_autoPreview
                                                                            : *_autoPreview + QLatin1Char(' ') + volume);
            }
        }
        // The match is exact, so a suggestion loses its check mark as soon as the user changes one
        // character of it.
        const bool selected = suggestion == shown;
        auto* row = new QPushButton(holder);
        row->setObjectName(QStringLiteral("wizardMountSuggestion_") + QString::number(i));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left; }"));
        row->setMinimumHeight(30);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* mark = new QLabel(row);
        mark->setFixedWidth(24);
        if (selected) {
            mark->setObjectName(QStringLiteral("wizardMountSuggestionSelected_") + QString::number(i));
            mark->setText(QStringLiteral("\u2713"));
            mark->setStyleSheet(QStringLiteral("color: %1;").arg(WizardTheme::css(theme.accent)));
        }
        rowLayout->addWidget(mark);
        auto* text = wizardTextLabel(label, WizardTheme::mono(14, 500), selected ? theme.text : theme.textMuted, row);
        // Lets clicks on the text reach the row button beneath it.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(text, 1);
        // The click leads through setPath to redraw, which drops this very row while its signal is
        // still being delivered, so the rows must not be destroyed on the spot. The suggestion is
        // captured by value because the same redraw replaces _shownSuggestions.
        connect(row, &QPushButton::clicked, this, [self = QPointer<MountPointStep>(this), suggestion] {
            if (self)
                self->setPath(suggestion);
        });
        _suggestionBox->addWidget(row);
    }
}

} // namespace cirrodesk
