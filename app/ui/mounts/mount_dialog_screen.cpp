// The screen of the mount editor: its sections and how they follow the
// editor's state.
#include "ui/mounts/mount_dialog.h"
#include "ui/components/form_rows.h"

#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/mounts/auto_mount_row.h"
#include "ui/mounts/mount_form_body.h"
#include "ui/mounts/mount_form_style.h"
#include "ui/mounts/mount_kind_selector.h"
#include "ui/mounts/mount_refresh_interval_field.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_form_hints.h"
#include "mounts/mount_form_storage.h"
#include "mounts/mount_request_options.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/provider_notice_rules.h"
#include "wizard/wizard_mount_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Makes a small note one point below the label's normal size. The hint colour is written into the
// style sheet when the label is built, so it is the colour in force at that moment.
QLabel* mountScreenHint(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(mount_form_style::colourCss(mount_form_style::hintColour())));
    return label;
}

// The tooltip doubles as the accessible name, since an icon has no text for a screen reader. The
// banners pass an empty one because their text stands beside the icon.
QLabel* mountScreenInfo(const QString& tooltip, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(14, 14));
    icon->setToolTip(tooltip);
    icon->setAccessibleName(tooltip);
    return icon;
}

// A checkbox, its label with an optional information icon, and a
// description under the label.
QWidget* mountScreenDescribedCheckbox(QCheckBox* box, QLabel** label, QLabel** description, const QString& tooltip,
                                      QWidget* parent)
{
    // Both labels start empty and come back through the out parameters. The caller fills them: the
    // open-after-mount row does so at once, while the platform-dependent toggle gets its texts in
    // refresh().
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Callers create the box without a parent, so this is where the row takes ownership of it.
    box->setParent(row);
    layout->addWidget(box, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* line = new QHBoxLayout();
    line->setSpacing(4);
    *label = plainTextLabel(QString(), row);
    (*label)->setWordWrap(false);
    line->addWidget(*label);
    if (!tooltip.isEmpty())
        line->addWidget(mountScreenInfo(tooltip, row));
    line->addStretch(1);
    column->addLayout(line);
    *description = mountScreenHint(QString(), row);
    column->addWidget(*description);
    layout->addLayout(column, 1);
    return row;
}

// The form card's height for the window's height.
int mountScreenCardHeight(int windowHeight) { return std::clamp((windowHeight - 260) * 2 / 3, 240, 373); }

} // namespace

// Builds the widgets once and leaves most of their changing state to refresh(). The order matters:
// the form body takes pointers to the sections, so they have to exist before it, and refresh()
// does nothing until _formBody is set.
void MountDialog::buildScreen()
{
    const AppLocalizations& l = textsOf(parentWidget() ? static_cast<QObject*>(parentWidget()) : this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    _title = CustomDialog::titleLabel(_isEditing ? l.editMount() : l.mount(), this);
    _title->setObjectName(QStringLiteral("mountDialogTitle"));
    setWindowTitle(_title->text());
    titleRow->addWidget(_title);
    titleRow->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("mountDialogClose"));
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurface), 20));
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    // The close button and Cancel share reject(), so both report a row inserted by Save and mount
    // to the list that opened the editor.
    connect(close, &QToolButton::clicked, this, &MountDialog::reject);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    // The page order is fixed: the loading page is added first and becomes index 0, the form
    // becomes index 1. refresh() switches between them by these numbers.
    _content = new QStackedWidget(this);
    auto* loading = new QWidget(_content);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("mountDialogLoading"));
    // An equal minimum and maximum of zero makes Qt show a moving busy bar instead of a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    _content->addWidget(loading);

    auto* main = new QWidget(_content);
    main->setMinimumWidth(640);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(10);
    // These are starting values only; refresh() later passes the current kind and whether the
    // media kind is available.
    _kindSelector = new MountKindSelector(_form.kind, true, l.mountMediaNeedsNfsmount(),
                                          [this](const QString& kind) { selectKind(kind); }, main);
    _kindSelector->setObjectName(QStringLiteral("mountKindSelector"));
    mainLayout->addWidget(_kindSelector);

    auto* card = new QFrame(main);
    card->setObjectName(QStringLiteral("mountFormCard"));
    card->setFrameShape(QFrame::StyledPanel);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Measures the parent's top-level window, or the primary screen's usable area when the editor
    // has no parent, or 800 when there is no screen either.
    const int windowHeight = parentWidget() ? parentWidget()->window()->height()
                                            : (screen ? screen->availableGeometry().height() : 800);
    // Two thirds of what remains after 260 pixels, kept between 240 and 373. A window of 800 gives
    // 540 * 2 / 3 = 360; one of 600 would give 226 and is raised to 240; one of 900 would give 426
    // and is cut to 373.
    card->setFixedHeight(mountScreenCardHeight(windowHeight));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    _banners = new QWidget(card);
    _banners->setObjectName(QStringLiteral("mountBanners"));
    _bannerLayout = new QVBoxLayout(_banners);
    _bannerLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(_banners);

    _basicSection = buildBasicSection();
    _cacheSection = buildCacheFolderSection();
    _customFlagsSection = buildCustomFlagsSection();
    // Starts with an empty state, which refresh() replaces with the interval and the flags that
    // decide how the field behaves.
    _refreshField = new MountRefreshIntervalField({}, [this](qint64 seconds) { onRefreshIntervalChanged(seconds); }, card);
    _refreshField->setObjectName(QStringLiteral("mountRefreshInterval"));
    // The option form shows each section in its own group only.
    for (QWidget* section : { _basicSection, _cacheSection, _customFlagsSection, static_cast<QWidget*>(_refreshField) })
        section->hide();
    // Only the form values and the section widgets are known here. Hidden and overridden flags,
    // placeholders, notes and the change callbacks follow with the setInputs() call in refresh(),
    // which has to pass the same section pointers again.
    MountFormBody::Inputs inputs;
    inputs.form = _form;
    inputs.basicSection = _basicSection;
    inputs.cacheFolderSection = _cacheSection;
    inputs.refreshIntervalField = _refreshField;
    inputs.customFlagsSection = _customFlagsSection;
    _formBody = new MountFormBody(std::move(inputs), card);
    cardLayout->addWidget(_formBody, 1);
    mainLayout->addWidget(card, 1);
    _content->addWidget(main);
    layout->addWidget(_content, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new QPushButton(noMnemonic(l.cancel()), this);
    _cancel->setObjectName(QStringLiteral("mountDialogCancel"));
    connect(_cancel, &QPushButton::clicked, this, &MountDialog::reject);
    buttons->addWidget(_cancel);
    _save = new QPushButton(noMnemonic(_isEditing ? l.saveChanges() : l.save()), this);
    _save->setObjectName(QStringLiteral("mountDialogSave"));
    // As the default button, Save also answers the Enter key.
    _save->setDefault(true);
    // The handler is a coroutine, so the click only starts it and returns. It takes the editor as
    // a QPointer, which turns null if the dialog is deleted while the save is waiting.
    connect(_save, &QPushButton::clicked, this,
            [this] { runDetached(handleSaveAction(this), QStringLiteral("mount dialog: save")); });
    buttons->addWidget(_save);
    // Save and mount is offered for a new mount only, which is why refresh() tests the pointer
    // before using it.
    if (!_isEditing) {
        _saveAndMount = new QPushButton(noMnemonic(l.saveAndMount()), this);
        _saveAndMount->setObjectName(QStringLiteral("mountDialogSaveAndMount"));
        connect(_saveAndMount, &QPushButton::clicked, this,
                [this] { runDetached(handleSaveAndMountAction(this), QStringLiteral("mount dialog: save and mount")); });
        buttons->addWidget(_saveAndMount);
    }
    layout->addLayout(buttons);
}

// Creates the basic fields and connects them to the editor's state. Handlers write user input into
// _options, _form and the plain members; refresh() carries the state back to the widgets. The two
// target-row and auto-mount parts are built by their own code and only placed here.
QWidget* MountDialog::buildBasicSection()
{
    const AppLocalizations& l = textsOf(this);
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("mountBasicSection"));
    section->setMaximumWidth(mount_form_style::kOptionFieldMaxWidth);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Remote.
    auto* remoteLabel = plainTextLabel(l.remote(), section, true);
    column->addWidget(remoteLabel);
    auto* remoteLine = new QHBoxLayout();
    _remoteCombo = new QComboBox(section);
    _remoteCombo->setObjectName(QStringLiteral("mountRemoteDropdown"));
    // The label names the box on every platform; the name is for those that read names rather than labels.
    remoteLabel->setBuddy(_remoteCombo);
    _remoteCombo->setAccessibleName(l.remote());
    // The width follows a minimum of 12 characters plus the icon, not the longest entry, so a long
    // remote name cannot stretch the editor.
    _remoteCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _remoteCombo->setMinimumContentsLength(12);
    // activated fires for a choice by the user, not for setCurrentIndex(), so filling the box in
    // code does not choose a remote. The name is read from the item data, where fillRemoteCombo()
    // puts it.
    connect(_remoteCombo, &QComboBox::activated, this, [this](int index) {
        const QString name = _remoteCombo->itemData(index).toString();
        if (!name.isEmpty())
            chooseRemote(name);
    });
    remoteLine->addWidget(_remoteCombo, 1);
    // An inactive copy of Browse keeps the dropdown as wide as the path field.
    auto* spacer = mount_form_style::browseLinkButton(l.browse(), section);
    spacer->setEnabled(false);
    auto* spacerEffect = new QWidget(section);
    // The button is measured but joins no layout and stays hidden; this empty widget of the same
    // width takes its place in the line.
    spacerEffect->setFixedWidth(spacer->sizeHint().width());
    spacer->hide();
    remoteLine->addWidget(spacerEffect);
    column->addLayout(remoteLine);

    // Remote path.
    column->addWidget(plainTextLabel(l.mountRemotePathLabel(), section, true));
    auto* pathLine = new QHBoxLayout();
    _remotePath = new QLineEdit(section);
    _remotePath->setObjectName(QStringLiteral("mountRemotePath"));
    _remotePath->setAccessibleName(l.mountRemotePathLabel());
    _remotePath->setPlaceholderText(l.path());
    // textChanged also fires when code sets the text, so the volume hint follows a path that was
    // filled in as well as one that was typed.
    connect(_remotePath, &QLineEdit::textChanged, this, [this] { refreshVolumeHint(); });
    pathLine->addWidget(_remotePath, 1);
    _remoteBrowse = mount_form_style::browseLinkButton(l.browse(), section);
    _remoteBrowse->setObjectName(QStringLiteral("mountRemotePathBrowse"));
    connect(_remoteBrowse, &QPushButton::clicked, this, [this] {
        // Browsing needs a remote to list, so a press without one does nothing.
        if (_selectedRemote)
            runDetached(browseFolder(this, *_selectedRemote, false, _remotePath->text()), QStringLiteral("mount dialog: browse"));
    });
    pathLine->addWidget(_remoteBrowse);
    column->addLayout(pathLine);

    // Target.
    column->addWidget(buildTargetRow());

    // Mount type.
    _mountTypeRow = new QWidget(section);
    auto* typeColumn = new QVBoxLayout(_mountTypeRow);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    auto* typeLabelLine = new QHBoxLayout();
    auto* typeLabel = plainTextLabel(l.mountType(), _mountTypeRow, true);
    typeLabelLine->addWidget(typeLabel);
    typeLabelLine->addWidget(mountScreenInfo(l.mountTypeHelp(), _mountTypeRow));
    typeLabelLine->addStretch(1);
    typeColumn->addLayout(typeLabelLine);
    _mountTypeCombo = new QComboBox(_mountTypeRow);
    _mountTypeCombo->setObjectName(QStringLiteral("mountTypeDropdown"));
    typeLabel->setBuddy(_mountTypeCombo);
    _mountTypeCombo->setAccessibleName(l.mountType());
    // As with the remote box, only a choice by the user arrives here, so fillMountTypeCombo() can
    // set the index without changing _options.
    connect(_mountTypeCombo, &QComboBox::activated, this, [this](int index) {
        _options.mountType = _mountTypeCombo->itemText(index);
        // Asked after the new type is stored. A mount served by the CLI gets a refresh interval of
        // zero, and the refresh() that follows shows this in the interval field.
        if (isCliServed())
            _form.refreshIntervalSec = 0;
        refresh();
    });
    typeColumn->addWidget(_mountTypeCombo);
    _mountTypeDescription = mountScreenHint(QString(), _mountTypeRow);
    _mountTypeDescription->setObjectName(QStringLiteral("mountTypeDescription"));
    typeColumn->addWidget(_mountTypeDescription);
    column->addWidget(_mountTypeRow);

    // Volume name.
    _volumeRow = new QWidget(section);
    auto* volumeColumn = new QVBoxLayout(_volumeRow);
    volumeColumn->setContentsMargins(0, 0, 0, 0);
    _volumeLabel = plainTextLabel(l.volumeName(), _volumeRow, true);
    volumeColumn->addWidget(_volumeLabel);
    auto* volumeLine = new QHBoxLayout();
    _volumeName = new QLineEdit(_volumeRow);
    _volumeName->setObjectName(QStringLiteral("mountVolumeName"));
    _volumeName->setAccessibleName(l.volumeName());
    // Two signals with different reach: textChanged updates the hint for every change, while
    // textEdited records a form value only for typing. Text set by code therefore does not count
    // as the user's own volume name.
    connect(_volumeName, &QLineEdit::textChanged, this, [this] { refreshVolumeHint(); });
    connect(_volumeName, &QLineEdit::textEdited, this,
            [this](const QString& text) { onValueChanged(QStringLiteral("volname"), text); });
    volumeLine->addWidget(_volumeName, 1);
    _volumeReset = new QToolButton(_volumeRow);
    _volumeReset->setObjectName(QStringLiteral("mountVolumeReset"));
    _volumeReset->setAutoRaise(true);
    _volumeReset->setIcon(appIcon(AppIcon::restart, mount_form_style::modifiedColour(), 16));
    _volumeReset->setToolTip(l.mountOptionResetToPreset());
    _volumeReset->setAccessibleName(l.mountOptionResetToPreset());
    // Goes through the same reset path as the options in the form body, under the flag name
    // volname.
    connect(_volumeReset, &QToolButton::clicked, this, [this] { onReset(QStringLiteral("volname")); });
    volumeLine->addWidget(_volumeReset);
    volumeColumn->addLayout(volumeLine);
    _volumeHint = mountScreenHint(QString(), _volumeRow);
    _volumeHint->setObjectName(QStringLiteral("mountVolumeHint"));
    volumeColumn->addWidget(_volumeHint);
    column->addWidget(_volumeRow);

    // AllowOther, or NetworkMode on a Windows host.
    _toggle = new QCheckBox();
    _toggle->setObjectName(QStringLiteral("mountToggle"));
    // toggled also fires for setChecked(), so refresh() has to block signals when it updates the
    // box. The option for the other platform keeps its value.
    connect(_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (platform() == QLatin1String("windows"))
            _options.mountOption.networkMode = on;
        else
            _options.mountOption.allowOther = on;
    });
    column->addWidget(mountScreenDescribedCheckbox(_toggle, &_toggleLabel, &_toggleDescription, QString(), section));

    // Open after mounting.
    _openAfterMount = new QCheckBox();
    _openAfterMount->setObjectName(QStringLiteral("mountOpenAfterMount"));
    connect(_openAfterMount, &QCheckBox::toggled, this, [this](bool on) { _openFileManagerAfterMount = on; });
    // Local pointers are enough here, as these two texts are set once and do not depend on the
    // platform, unlike those of the toggle above.
    QLabel* openLabel = nullptr;
    QLabel* openDescription = nullptr;
    column->addWidget(mountScreenDescribedCheckbox(_openAfterMount, &openLabel, &openDescription,
                                                   l.openFileManagerAfterMountDescriptionTooltipMsg(), section));
    openLabel->setText(l.openFileManagerAfterMount());
    _openAfterMount->setAccessibleName(l.openFileManagerAfterMount());
    openDescription->setText(l.openFileManagerAfterMountDescription());

    // Auto-mount.
    _autoMountRow = new AutoMountRow(_autoMount, [this](bool value) {
        // Stores the value for the save and hands it back to the row, so the row shows what the
        // editor holds without a full refresh().
        _autoMount = value;
        _autoMountRow->setValue(value);
    }, section);
    column->addWidget(_autoMountRow);
    column->addStretch(1);
    return section;
}

// Holds an editable folder field and a note in the same place; refresh() shows the field for a
// mount served by the CLI and the note otherwise. The field has no change handler because its text
// is read when the mount is saved.
QWidget* MountDialog::buildCacheFolderSection()
{
    const AppLocalizations& l = textsOf(this);
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("mountCacheFolderSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainTextLabel(l.cacheDirectory(), section, true));
    _cacheDirBox = new QWidget(section);
    auto* boxColumn = new QVBoxLayout(_cacheDirBox);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    _cacheDir = new QLineEdit(_cacheDirBox);
    _cacheDir->setObjectName(QStringLiteral("mountCacheDir"));
    _cacheDir->setAccessibleName(l.cacheDirectory());
    boxColumn->addWidget(_cacheDir);
    auto* caption = mountScreenHint(QStringLiteral("--cache-dir"), _cacheDirBox);
    // Replaces the reduced font from mountScreenHint() with the system's fixed-width one; the hint
    // colour stays, as it comes from the style sheet.
    caption->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    boxColumn->addWidget(caption);
    column->addWidget(_cacheDirBox);
    _cacheDirNote = mountScreenHint(l.mountCacheDirFollowsEngine(), section);
    _cacheDirNote->setObjectName(QStringLiteral("mountCacheDirNote"));
    column->addWidget(_cacheDirNote);
    return section;
}

QWidget* MountDialog::buildCustomFlagsSection()
{
    const AppLocalizations& l = textsOf(this);
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("mountCustomFlagsSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plainTextLabel(l.globalFlag(), section, true));
    _customFlags = new QLineEdit(section);
    _customFlags->setObjectName(QStringLiteral("mountCustomFlags"));
    _customFlags->setAccessibleName(l.globalFlag());
    // Flags typed here can override options in the form, so each edit refreshes the editor to mark
    // them. The refresh reads this field but does not write to it, which leaves the cursor where
    // it is.
    connect(_customFlags, &QLineEdit::textEdited, this, [this] { refresh(); });
    column->addWidget(_customFlags);
    column->addWidget(mountScreenHint(QStringLiteral("*") + l.globalFlagDescription(), section));
    return section;
}

// Shows the known remotes and the selected one. Entries are added in the order of _remoteNames, so
// a position in that list is also the position in the box; sorting only one of them would select
// the wrong remote.
void MountDialog::fillRemoteCombo()
{
    const QSignalBlocker block(_remoteCombo);
    if (_remoteCombo->count() != _remoteNames.size()) {
        _remoteCombo->clear();
        const FetchRemoteList& list = FetchRemoteList::instance();
        for (const QString& name : std::as_const(_remoteNames)) {
            QIcon icon;
            if (const std::optional<RemoteItem> item = list.getRemoteItem(name)) {
                if (const QImage image = item->getIconImage(20); !image.isNull())
                    icon = QIcon(QPixmap::fromImage(image));
            }
            // Covers both a remote that is not in the fetched list and one whose image is null.
            if (icon.isNull())
                icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
            _remoteCombo->addItem(icon, name, name);
        }
    }
    // Without a selection, or with a selected name that is not in the list, the index is -1 and
    // the box shows no entry.
    _remoteCombo->setCurrentIndex(_selectedRemote ? _remoteNames.indexOf(*_selectedRemote) : -1);
}

void MountDialog::fillMountTypeCombo()
{
    const AppLocalizations& l = textsOf(this);
    const QSignalBlocker block(_mountTypeCombo);
    if (_mountTypeCombo->count() != _options.mountTypes.size()) {
        _mountTypeCombo->clear();
        _mountTypeCombo->addItems(_options.mountTypes);
    }
    // With no types to offer, the whole row disappears, including its label and description.
    _mountTypeRow->setVisible(!_options.mountTypes.isEmpty());
    _mountTypeCombo->setCurrentIndex(_options.mountTypes.indexOf(_options.mountType));
    // While the media kind fixes the type, the box still shows it but cannot be changed.
    _mountTypeCombo->setEnabled(!mountTypeLockedByMedia());
    // Stays empty for combinations without a text, and the label is then hidden. For example,
    // cmount on macos gets its own text, cmount and mount share one on linux, and mount on windows
    // gets none.
    QString description;
    if (_options.mountType == QLatin1String("nfsmount"))
        description = l.mountTypeNfsmountDesc();
    else if (_options.mountType == QLatin1String("cmount") || _options.mountType == QLatin1String("mount")) {
        // What the daemon's host needs for a FUSE mount.
        const QString host = platform();
        if (host == QLatin1String("macos"))
            description = _options.mountType == QLatin1String("cmount") ? l.mountTypeCmountDescMacos()
                                                                        : l.mountTypeMountDescMacos();
        else if (host == QLatin1String("linux"))
            description = l.mountTypeFuseDescLinux();
    }
    else if (_options.mountType == QLatin1String("mount2"))
        description = l.mountTypeMount2DescLinux();
    _mountTypeDescription->setText(description.isEmpty() ? QString() : QStringLiteral("* ") + description);
    _mountTypeDescription->setVisible(!description.isEmpty());
}

// Rebuilds the notices from scratch on each refresh. The conditions are independent, so up to
// three banners can appear, in the order they are tested.
void MountDialog::refreshBanners()
{
    const AppLocalizations& l = textsOf(this);
    // takeAt() hands the layout item to the caller, so it is deleted here. The widget belongs to
    // its parent, not to the item, and is removed with deleteLater() once control is back in the
    // event loop.
    while (QLayoutItem* item = _bannerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QStringList texts;
    if (isRunningMount())
        texts.append(l.mountRunningApplyOnRemount());
    // Needs both the lock and a saved type of cmount, so it tells about the change of type only
    // for a mount that was stored with the other one.
    if (mountTypeLockedByMedia() && _savedMountType == QLatin1String("cmount"))
        texts.append(l.mountMediaSwitchesToNfsmount());
    if (_form.isMedia() && _selectedRemote && sharedClientIdDriveBehindRemote(*_selectedRemote))
        texts.append(l.mountDriveSharedClientIdHint(l.editRemote()));
    for (const QString& text : std::as_const(texts)) {
        auto* banner = new QWidget(_banners);
        banner->setObjectName(QStringLiteral("mountBanner"));
        auto* line = new QHBoxLayout(banner);
        line->setContentsMargins(0, 0, 0, 4);
        line->addWidget(mountScreenInfo(QString(), banner), 0, Qt::AlignTop);
        line->addWidget(plainTextLabel(text, banner), 1);
        _bannerLayout->addWidget(banner);
    }
    // Hiding the empty container keeps it from taking room above the form.
    _banners->setVisible(!texts.isEmpty());
}

// Kept apart from refresh() so that typing a path or a volume name updates this one line without
// rebuilding the form's inputs.
void MountDialog::refreshVolumeHint()
{
    // The path and volume fields are connected before the hint label is created, so a text change
    // during construction must find nothing to do.
    if (!_volumeHint)
        return;
    const AppLocalizations& l = textsOf(this);
    const QString host = platform();
    // Trimmed, so a name made of spaces counts as empty and the fallbacks below apply.
    const QString volume = _volumeName->text().trimmed();
    QString volumeHint;
    if (_options.mountType == QLatin1String("nfsmount") && host == QLatin1String("macos")) {
        // An empty volume name falls back to the selected remote: with the remote photos and
        // nothing typed, the share name is worked out from photos. With no remote either, it is
        // worked out from an empty string.
        volumeHint = l.mountNfsVolumeNameShown(nfsShareName(volume.isEmpty() ? _selectedRemote.value_or(QString()) : volume));
    } else if (host == QLatin1String("windows") && !_windowsFolderMode && _selectedRemote) {
        // The label Explorer gives the drive, as the remote path and the
        // volume name are typed.
        const QString label
            = rcloneWindowsVolumeLabel(wizardVolumeLabelFs(*_selectedRemote, _remotePath->text()), volume);
        if (!label.isEmpty())
            volumeHint = l.mountWindowsVolumeLabelShown(label);
    }
    // In the remaining cases, such as a Windows mount into a folder or one without a remote, the
    // text is empty and the label is hidden.
    _volumeHint->setText(volumeHint);
    _volumeHint->setVisible(!volumeHint.isEmpty());
}

// Brings the widgets in line with the editor's state and is called after each change that affects
// more than one of them. Data flows one way here, from members to widgets, with a few texts read
// back from fields; handlers that would write to the members are blocked or do not react to
// changes made in code.
void MountDialog::refresh()
{
    // The form body is created late in buildScreen(), so earlier calls stop here before they reach
    // widgets that do not exist yet.
    if (!_formBody)
        return;
    const AppLocalizations& l = textsOf(this);
    const QString host = platform();
    // Index 0 is the loading page and 1 the form, in the order buildScreen() added them.
    _content->setCurrentIndex(_isLoading ? 0 : 1);

    _kindSelector->setState(_form.kind, mediaKindAvailable(), l.mountMediaNeedsNfsmount());
    refreshBanners();

    fillRemoteCombo();
    fillMountTypeCombo();
    refreshTargetRow();

    // Volume name.
    const QStringList hidden = hiddenFlags();
    _volumeRow->setVisible(!hidden.contains(QStringLiteral("volname")));
    // A volume name that differs from the preset is marked twice: the label takes the modified
    // colour and the reset button appears. An unmodified one gets an empty style sheet, which
    // restores the normal colour.
    const bool volumeModified = modifiedFlags(_form).contains(QStringLiteral("volname"));
    _volumeLabel->setStyleSheet(volumeModified ? QStringLiteral("color: %1;").arg(mount_form_style::colourCss(
                                                     mount_form_style::modifiedColour()))
                                               : QString());
    _volumeReset->setVisible(volumeModified);
    refreshVolumeHint();

    // The toggle row.
    const bool windows = host == QLatin1String("windows");
    {
        // Without the blocker, setChecked() would run the toggled handler and write to _options in
        // the middle of a refresh. The inner braces end the block as soon as the box is set.
        const QSignalBlocker block(_toggle);
        _toggle->setChecked(windows ? _options.mountOption.networkMode : _options.mountOption.allowOther);
    }
    _toggleLabel->setText(windows ? l.mountNetworkDriveLabel() : l.allowOther());
    _toggle->setAccessibleName(_toggleLabel->text());
    _toggleDescription->setText(windows ? l.mountNetworkDriveDescription() : l.mountAllowOtherDescription());
    {
        const QSignalBlocker block(_openAfterMount);
        _openAfterMount->setChecked(_openFileManagerAfterMount);
    }
    _autoMountRow->setValue(_autoMount);

    // Cache folder.
    const bool cliServed = isCliServed();
    // The field and the note exclude each other, so exactly one of the two is switched on.
    _cacheDirBox->setVisible(cliServed);
    _cacheDirNote->setVisible(!cliServed);

    // Comparing the optional with true means that an unknown _changeNotify counts as no. The
    // middle value is therefore true only for a media mount whose remote is known to report
    // changes.
    _refreshField->setState({ _form.refreshIntervalSec, _form.isMedia() && _changeNotify == true, cliServed });

    // The inputs are built afresh in full, as setInputs() receives the whole set and not just what
    // changed. The form is copied, so edits come back only through the two callbacks.
    MountFormBody::Inputs inputs;
    inputs.form = _form;
    inputs.hiddenFlags = hidden;
    inputs.overriddenFlags = flagsOverriddenByCustomFlags(_customFlags->text());
    inputs.placeholders = placeholders();
    inputs.notes = notes();
    // The value is optional and passed on as it is, so an empty optional stays distinct from an
    // empty text.
    inputs.onChanged = [this](const QString& flag, std::optional<QString> value) { onValueChanged(flag, std::move(value)); };
    inputs.onReset = [this](const QString& flag) { onReset(flag); };
    inputs.basicSection = _basicSection;
    inputs.cacheFolderSection = _cacheSection;
    inputs.refreshIntervalField = _refreshField;
    inputs.customFlagsSection = _customFlagsSection;
    _formBody->setInputs(std::move(inputs));

    // A press acts once: the buttons wait while its save or mount runs.
    const bool saveEnabled = canSave() && !_isLoading && !_saveBusy;
    // All three conditions must hold. setSaveBusy() comes through here both when a flow starts and
    // when it ends, which is how the buttons are released after a failed save.
    _save->setEnabled(saveEnabled);
    if (_saveAndMount)
        _saveAndMount->setEnabled(saveEnabled);
    // Emitted last, when the widgets already match the state. A slot connected directly must not
    // call refresh() again without a condition, or the two would call each other endlessly.
    emit refreshed();
}

} // namespace cirrodesk
