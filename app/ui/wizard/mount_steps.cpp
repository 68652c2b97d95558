/*
 * Builds three pages of the mount task: picking the remote folder, setting the options, and a
 * summary. An edit on the first two pages fills a WizardMountChange with just the fields it
 * touches and hands it to the controller's setMount. Both pages also listen to the controller's
 * changed signal and copy the state back into their widgets, so the state leads and the widgets
 * follow. The options page appears at once with what it knows, then fetches the mount types in a
 * coroutine and redraws. The summary page reads the state once while it is built and does not
 * follow later changes.
 */
#include "ui/wizard/mount_steps.h"

#include "ui/wizard/done_step.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_controller.h"
#include "mounts/mount_request_options.h"
#include "ui/components/app_icons.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// These strings do three jobs: chip label, object name suffix and the value written to cacheMode.
// The refresh finds the selected chip by comparing its label with the state, so a translated label
// would no longer match.
const QStringList kMountCacheModes { QStringLiteral("off"), QStringLiteral("minimal"), QStringLiteral("writes"),
                                     QStringLiteral("full") };

// Both looks keep the same border width and padding, so selecting a chip changes its colours
// without shifting its neighbours.
QString mountStepCacheChipStyle(const WizardTheme& theme, bool selected)
{
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                          "padding: 6px 14px; }")
        .arg(WizardTheme::css(selected ? theme.accent : theme.text),
             WizardTheme::css(selected ? theme.accentSoft : theme.surface),
             WizardTheme::css(selected ? theme.accent : theme.border));
}

} // namespace

// ---- Path -----------------------------------------------------------------------

MountPathStep::MountPathStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardMountPathStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    column->addWidget(wizardTextLabel(l.wizardSelectRemotePath(), WizardTheme::mono(18, 700), theme.text, this));
    column->addWidget(wizardTextLabel(l.wizardSelectRemotePathSub(), WizardTheme::mono(14), theme.textMuted, this));
    column->addWidget(new WizardSectionLabel(l.remote(), this));

    // The callbacks below are handed to child widgets, so they hold a guarded pointer: one that
    // runs after the controller is gone returns without doing anything.
    QPointer<WizardController> owner(&controller);
    WizardRemoteChips::Inputs chipInputs;
    // An empty remote name in the state means nothing is chosen yet, which the chips take as
    // nullopt.
    chipInputs.selectedRemote = state.mountRemote.isEmpty() ? std::nullopt : std::optional<QString>(state.mountRemote);
    chipInputs.onSelected = [owner](const QString& remote) {
        if (!owner)
            return;
        WizardMountChange change;
        change.remote = remote;
        // A path belongs to the remote it was browsed in, so picking another remote goes back to
        // its top folder. With "one" open at "docs/2020", tapping "two" sends remote "two" with an
        // empty path.
        change.path = QString();
        owner->setMount(change);
    };
    // The source is a remote followed by a path, as the review page writes it, so local folders
    // are not offered here.
    chipInputs.includeLocalRoots = false;
    // Only the remote this wizard run created, when there is one.
    if (state.createdRemoteName)
        chipInputs.remotes = QStringList { *state.createdRemoteName };
    chipInputs.task = state.task;
    _chips = new WizardRemoteChips(std::move(chipInputs), this);
    column->addWidget(_chips);

    WizardFolderList::Inputs folderInputs;
    folderInputs.remote = state.mountRemote;
    folderInputs.path = state.mountRemotePath;
    folderInputs.onNavigate = [owner](const QString& remote, const QString& path) {
        if (!owner)
            return;
        WizardMountChange change;
        // Remote and path travel in one change, so listeners never see the new path paired with
        // the previous remote.
        change.remote = remote;
        change.path = path;
        owner->setMount(change);
    };
    folderInputs.highlightSelection = true;
    folderInputs.allowCreateFolder = false;
    _folders = new WizardFolderList(std::move(folderInputs), this);
    column->addWidget(_folders, 1);

    // Connected last because refresh uses _chips and _folders without checking them for null.
    connect(&_controller, &WizardController::changed, this, &MountPathStep::refresh);
}

// Copies the remote and path from the state into the chips and the folder list. It runs on every
// changed signal, whether the edit came from this page or from elsewhere.
void MountPathStep::refresh()
{
    const WizardState& state = _controller.state();
    _chips->setSelectedRemote(state.mountRemote.isEmpty() ? std::nullopt : std::optional<QString>(state.mountRemote));
    _folders->setLocation(state.mountRemote, state.mountRemotePath);
}

// ---- Options ----------------------------------------------------------------------

MountOptionsStep::MountOptionsStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardMountOptionsStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    _column = wizardScrollingColumn(this, QStringLiteral("wizardMountOptionsContent"));
    QWidget* content = _column->parentWidget();
    _column->addWidget(wizardTextLabel(l.wizardMountOptions(), WizardTheme::mono(18, 700), theme.text, content));
    _column->addWidget(wizardTextLabel(l.wizardMountOptionsSub(), WizardTheme::mono(14), theme.textMuted, content));
    // The type list is still empty here, so the first row shows the default for an empty list
    // until loadMountTypes swaps the banner. The other rows are fixed recommendations, not the
    // values in the state.
    auto* defaults = new WizardRecommendedDefaultsBanner({ { l.wizardMountType(), defaultMountType(_mountTypes) },
                                                           { l.wizardCacheMode(), QStringLiteral("writes") },
                                                           { l.wizardReadOnly(), l.wizardOff() },
                                                           { l.wizardNetworkDrive(), l.wizardOff() } },
                                                         content);
    // loadMountTypes finds the banner by this name, so both places have to use the same string.
    defaults->setObjectName(QStringLiteral("wizardMountDefaults"));
    _column->addWidget(defaults);

    QPointer<WizardController> owner(&controller);
    _column->addWidget(new WizardSectionLabel(l.wizardVolumeName(), content));
    _volumeName = new QLineEdit(state.volumeName, content);
    _volumeName->setObjectName(QStringLiteral("wizardVolumeNameField"));
    _volumeName->setAccessibleName(l.wizardVolumeName());
    _volumeName->setPlaceholderText(QStringLiteral("Cirrodesk"));
    _volumeName->setFont(WizardTheme::mono(14));
    _volumeName->setMinimumHeight(36);
    _volumeName->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                              "padding: 0 8px; } QLineEdit:focus { border-color: %4; }")
                                   .arg(WizardTheme::css(theme.text), WizardTheme::css(theme.surface),
                                        WizardTheme::css(theme.border), WizardTheme::css(theme.accent)));
    // textEdited reports the user's typing but not setText. The field takes its text from the
    // state once, when it is built, and refresh leaves it alone, so the cursor stays put while
    // typing.
    connect(_volumeName, &QLineEdit::textEdited, this, [owner](const QString& text) {
        if (!owner)
            return;
        WizardMountChange change;
        change.volumeName = text;
        owner->setMount(change);
    });
    _column->addWidget(_volumeName);

    _column->addWidget(new WizardSectionLabel(l.wizardMountType(), content));
    _mountType = new QComboBox(content);
    _mountType->setObjectName(QStringLiteral("wizardMountTypeDropdown"));
    _mountType->setAccessibleName(l.wizardMountType());
    _mountType->setFont(WizardTheme::mono(13));
    // activated fires for a choice made by the user, not when refresh refills the list, so
    // redrawing does not write a type back to the state.
    connect(_mountType, &QComboBox::activated, this, [this, owner](int index) {
        if (!owner || index < 0)
            return;
        WizardMountChange change;
        change.mountType = _mountType->itemText(index);
        owner->setMount(change);
    });
    _column->addWidget(_mountType);

    _toggles = new QWidget(content);
    auto* toggles = new QHBoxLayout(_toggles);
    toggles->setContentsMargins(0, 0, 0, 0);
    toggles->setSpacing(12);
    auto* readOnly = new WizardOptionToggle(l.wizardReadOnly(), std::nullopt, state.readOnly, [owner](bool on) {
        if (!owner)
            return;
        WizardMountChange change;
        change.readOnly = on;
        owner->setMount(change);
    }, _toggles);
    // Replaces the general name the toggle gives itself in its constructor. The refresh looks up
    // each of the two toggles by its own name to set its switch.
    readOnly->setObjectName(QStringLiteral("wizardReadOnlyToggle"));
    toggles->addWidget(readOnly, 1);
    auto* network = new WizardOptionToggle(l.wizardNetworkDrive(), std::nullopt, state.networkDrive, [owner](bool on) {
        if (!owner)
            return;
        WizardMountChange change;
        change.networkDrive = on;
        owner->setMount(change);
    }, _toggles);
    network->setObjectName(QStringLiteral("wizardNetworkDriveToggle"));
    toggles->addWidget(network, 1);
    _column->addWidget(_toggles);

    _column->addWidget(new WizardSectionLabel(l.wizardCacheMode(), content));
    _cacheChips = new QWidget(content);
    auto* chips = new QHBoxLayout(_cacheChips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString& mode : kMountCacheModes) {
        auto* chip = new QPushButton(mode, _cacheChips);
        chip->setObjectName(QStringLiteral("wizardCacheMode_") + mode);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(WizardTheme::mono(13, 600));
        // The mode is captured by value, because the loop variable is gone by the time the chip is
        // clicked.
        connect(chip, &QPushButton::clicked, this, [owner, mode] {
            if (!owner)
                return;
            WizardMountChange change;
            change.cacheMode = mode;
            owner->setMount(change);
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    _column->addWidget(_cacheChips);
    _column->addStretch(1);

    // The signal only covers later changes, so refresh is called once by hand to fill the type
    // list, set the switches and style the chips. Both lines have to come after those widgets are
    // created.
    connect(&_controller, &WizardController::changed, this, &MountOptionsStep::refresh);
    refresh();
    // Starting from the event loop lets the constructor finish before the coroutine touches the
    // page. Passing this as context cancels the timer if the page is destroyed first; the QPointer
    // covers destruction after the coroutine has started.
    QTimer::singleShot(0, this, [self = QPointer<MountOptionsStep>(this)] {
        runDetached(loadMountTypes(self), QStringLiteral("Reading the mount types"));
    });
}

// Fetches the mount types and then updates the page. It is static and takes a guarded pointer
// because the page can be destroyed while the fetch is suspended; until the check after the await,
// it touches no member of the page. A failed fetch is logged and treated as an empty list, so the
// page still gets a default type and a usable dropdown.
QCoro::Task<void> MountOptionsStep::loadMountTypes(QPointer<MountOptionsStep> self)
{
    QStringList types;
    try {
        MountController& mounts = MountController::instance();
        co_await mounts.fetchMountOptions();
        // The fetch can end without leaving any options behind; the list then stays empty and the
        // fallbacks apply.
        if (mounts.mountOptions())
            types = mounts.mountOptions()->mountTypes;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("wizard: could not load the mount types: ") + QString::fromUtf8(error.what()));
        types.clear();
    }
    // From here to the end there is no further await, so this one check covers all the uses of
    // self below.
    if (!self)
        co_return;
    self->_mountTypes = types;
    // Set after a failed fetch too: it says that the attempt has ended, not that any types were
    // received.
    self->_loaded = true;
    if (auto* defaults = self->findChild<WizardRecommendedDefaultsBanner*>(QStringLiteral("wizardMountDefaults"))) {
        // The banner shows the default type of what the daemon offers.
        const AppLocalizations& l = textsOf(self);
        // The banner takes its rows when it is constructed, so a new one is built with the loaded
        // default instead of changing the old one.
        auto* replacement = new WizardRecommendedDefaultsBanner({ { l.wizardMountType(), defaultMountType(types) },
                                                                  { l.wizardCacheMode(), QStringLiteral("writes") },
                                                                  { l.wizardReadOnly(), l.wizardOff() },
                                                                  { l.wizardNetworkDrive(), l.wizardOff() } },
                                                                defaults->parentWidget());
        replacement->setObjectName(QStringLiteral("wizardMountDefaults"));
        // Inserting at the old banner's index pushes the old one down a place. If it sat at 2, the
        // replacement takes 2 and the old one moves to 3 until it is deleted.
        const int at = self->_column->indexOf(defaults);
        self->_column->insertWidget(at, replacement);
        // deleteLater waits for the event loop, so the old banner is hidden first; otherwise both
        // could show for a moment.
        defaults->hide();
        defaults->deleteLater();
    }
    // The default is written only when no type has been chosen, so a choice made earlier in the
    // wizard survives reopening this page.
    if (self->_controller.state().mountType.isEmpty()) {
        WizardMountChange change;
        change.mountType = defaultMountType(types);
        self->_controller.setMount(change);
    }
    // The loaded list is a member of the page and not part of the wizard state, so no changed
    // signal announces it. When a type was already set, this call is what brings the new list into
    // the dropdown.
    self->refresh();
}

// Redraws the dropdown, the two switches and the cache chips from the state. Signals are blocked
// while values are set, so a redraw does not turn into another edit.
void MountOptionsStep::refresh()
{
    const WizardTheme theme = WizardTheme::current();
    const WizardState& state = _controller.state();
    QStringList offered = _mountTypes;
    // Until types are loaded, or when loading gave none, the dropdown offers a single entry: the
    // type in the state, or "mount" when that is empty too. It is therefore never blank.
    if (offered.isEmpty())
        offered = state.mountType.isEmpty() ? QStringList { QStringLiteral("mount") } : QStringList { state.mountType };
    {
        // Clearing and refilling would send index signals for half-filled lists. The braces end
        // the blocking as soon as the dropdown is done.
        const QSignalBlocker blocker(_mountType);
        _mountType->clear();
        _mountType->addItems(offered);
        // indexOf gives -1 for a type that is not in the list, and max turns that into 0. For
        // example, "b" in { "a", "b" } selects 1, while an empty type selects 0.
        _mountType->setCurrentIndex(std::max(0, int(offered.indexOf(state.mountType))));
    }
    if (auto* readOnly = _toggles->findChild<WizardOptionToggle*>(QStringLiteral("wizardReadOnlyToggle"))) {
        // setChecked emits toggled when the value changes, and the toggle's callback calls
        // setMount. Without the blocker, a redraw could start another edit from inside itself.
        const QSignalBlocker blocker(readOnly->toggle());
        readOnly->toggle()->setChecked(state.readOnly);
    }
    if (auto* network = _toggles->findChild<WizardOptionToggle*>(QStringLiteral("wizardNetworkDriveToggle"))) {
        const QSignalBlocker blocker(network->toggle());
        network->toggle()->setChecked(state.networkDrive);
    }
    // The label doubles as the stored mode, so comparing it with cacheMode is enough to highlight
    // the chosen chip.
    for (QPushButton* chip : _cacheChips->findChildren<QPushButton*>())
        chip->setStyleSheet(mountStepCacheChipStyle(theme, chip->text() == state.cacheMode));
}

// ---- Review -----------------------------------------------------------------------

MountReviewStep::MountReviewStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
{
    // Everything below is read while the page is being built. No signal is connected, so showing
    // later edits takes a new page.
    setObjectName(QStringLiteral("wizardMountReviewStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardMountReviewContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardReviewMountSetup(), WizardTheme::mono(18, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardReviewMountSetupSub(), WizardTheme::mono(14), theme.textMuted, content));
    const QString dash = QStringLiteral("\u2014");
    // Joined in the form remote:path. Remote "one" with path "docs" gives "one:docs", and an empty
    // path gives "one:", the top of the remote.
    const QString source = state.mountRemote + QLatin1Char(':') + state.mountRemotePath;
    const QString point = state.mountPoint.isEmpty() ? dash : state.mountPoint;
    // Holds the texts by reference, which is fine because it is only called inside this
    // constructor.
    const auto onOff = [&l](bool on) { return on ? l.wizardOn() : l.wizardOff(); };

    auto* box = new QWidget(content);
    box->setObjectName(QStringLiteral("wizardMountReviewBox"));
    // The selector names the box, so the border and background are not repeated on the labels and
    // chips inside it.
    box->setStyleSheet(QStringLiteral("#wizardMountReviewBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 14, 16, 14);
    boxColumn->setSpacing(12);
    boxColumn->addWidget(new WizardSectionLabel(l.wizardMountSummary(), box));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    chips->addWidget(new WizardSummaryChip(source, box), 1);
    chips->addWidget(wizardTextLabel(QStringLiteral("\u203A"), WizardTheme::mono(18, 700), theme.accent, box));
    chips->addWidget(new WizardSummaryChip(point, box), 1);
    boxColumn->addLayout(chips);
    // Each entry holds two label and value pairs for one line: 0 and 1 make the left field, 2 and
    // 3 the right one. Empty texts are replaced by a dash where the state may have none, so a
    // field does not look missing.
    const QList<std::array<QString, 4>> rows {
        { l.wizardRemotePath(), source, l.wizardMountPoint(), point },
        { l.wizardVolumeName(), state.volumeName.isEmpty() ? dash : state.volumeName, l.wizardMountType(),
          state.mountType.isEmpty() ? dash : state.mountType },
        { l.wizardAutoMount(), onOff(state.autoMount), l.wizardReadOnly(), onOff(state.readOnly) },
        { l.wizardNetworkDrive(), onOff(state.networkDrive), l.wizardCacheMode(), state.cacheMode },
    };
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        line->addWidget(new WizardSummaryField(row[0], row[1], box), 1);
        line->addWidget(new WizardSummaryField(row[2], row[3], box), 1);
        boxColumn->addLayout(line);
    }
    column->addWidget(box);
    column->addStretch(1);
}

} // namespace cirrodesk
