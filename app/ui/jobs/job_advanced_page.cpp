/*
 * Shows the advanced settings of a job and writes each edit straight into the form of the shared
 * JobEditorState. The form is the one source of truth: loadFields puts its texts into the fields,
 * refresh works out the inherited hints and which rows apply, and refreshBackup and
 * refreshWarnings derive the rest from it. An empty number field means that the value is
 * inherited, and its placeholder tells which value that is and where it comes from. Many handlers
 * also fire when the code sets a widget, so the refresh methods compare before they set.
 */
#include "ui/jobs/job_advanced_page.h"

#include "jobs/backup_versions.h"
#include "jobs/job_custom_flags.h"
#include "jobs/job_upload_concurrency.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/flag_warnings.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

QLabel* jobAdvancedLabel(const QString& text, QWidget* parent, bool bold = false, bool small = false)
{
    auto* label = new QLabel(text, parent);
    // Keeps texts from being read as rich text, so characters such as "<" appear as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    if (small)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLabel* jobAdvancedSection(const QString& text, QWidget* parent)
{
    return jobAdvancedLabel(text + QStringLiteral(":"), parent, true);
}

QString jobAdvancedPlaceholder(const EffectivePerfValue& effective)
{
    const AppLocalizations& l = textsOf();
    // The text names the source as well as the number, so the user can tell a value set by the
    // global flags from a built-in default.
    const QString value = QString::number(effective.value);
    return effective.setByGlobalFlags ? l.jobPerfPlaceholderGlobal(value) : l.jobPerfPlaceholderDefault(value);
}

// rclone's backends in the form of its config/providers answer: each with
// its options' names and default texts.
QList<nlohmann::ordered_json> jobAdvancedProviders()
{
    // Built anew on each call from the provider list. Only names and default texts are copied, so
    // code that needs another option field has to add it here.
    QList<nlohmann::ordered_json> providers;
    for (const ProviderItem& item : Providers::instance().providerList()) {
        nlohmann::ordered_json options = nlohmann::ordered_json::array();
        for (const auto& option : item.options)
        {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["Name"] = option.name.toStdString();
            entry["DefaultStr"] = option.defaultStr.toStdString();
            options.push_back(std::move(entry));
        }
        nlohmann::ordered_json provider = nlohmann::ordered_json::object();
        provider["Name"] = item.name.toStdString();
        provider["Options"] = std::move(options);
        providers.append(std::move(provider));
    }
    return providers;
}

std::optional<QString> jobAdvancedRemoteUploadConcurrency(const QString& remote)
{
    // None comes back both for an unknown remote and for one that does not set the option, so
    // callers cannot tell these two apart.
    const std::optional<RemoteItem> item = FetchRemoteList::instance().resolveRemoteItem(remote);
    if (!item)
        return std::nullopt;
    const std::optional<nlohmann::ordered_json> value = item->getOption(QStringLiteral("upload_concurrency"));
    if (!value || value->is_null())
        return std::nullopt;
    // The value can be held as text or as a number: the text "8" is returned as it is, and the
    // number 8 is dumped to the same "8". Dumping a string would put quotes around it.
    return value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString::fromStdString(value->dump());
}

// The width a line edit needs to show this text whole: the text, the edit's
// own margins and whatever its style draws around them.
int jobAdvancedFieldWidthFor(const QLineEdit* field, const QString& text)
{
    // QLineEdit keeps two pixels free on either side of its text, and one
    // for the cursor.
    const QMargins textMargins = field->textMargins();
    const QMargins margins = field->contentsMargins();
    // With a text 120 pixels wide and no margins this gives 120 + 4 + 1 = 125, to which the style
    // then adds its frame.
    const int inner = field->fontMetrics().horizontalAdvance(text) + 2 * 2 + 1 + textMargins.left() + textMargins.right()
        + margins.left() + margins.right();
    // QLineEdit keeps its own initStyleOption protected, so the option is filled by hand here with
    // what a line edit hands to its style.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    // A field without a frame must report a width of zero, or the style would add room for a
    // border that is not drawn.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, field->height()), field).width();
}

std::optional<QString> jobAdvancedRemoteType(const QString& remote)
{
    // Wrapped in a plain function so that it can be handed as a callback to the upload concurrency
    // helpers.
    return FetchRemoteList::instance().getRemoteType(remote);
}

} // namespace

// --- number field ------------------------------------------------------------------

JobNumberField::JobNumberField(const QString& title, const QString& subtitle, int minValue,
                               std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _minValue(minValue)
    , _onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout();
    row->addWidget(jobAdvancedLabel(title, this), 1);
    _field = new QLineEdit(this);
    _field->setAccessibleName(title);
    _field->setFixedWidth(kLeastFieldWidth);
    // Lets the user type digits or nothing at all. The empty text has to stay valid, as it stands
    // for the inherited value, and no minus sign can be typed.
    _field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _field));
    row->addWidget(_field);
    _up = new QToolButton(this);
    _up->setArrowType(Qt::UpArrow);
    _down = new QToolButton(this);
    _down->setArrowType(Qt::DownArrow);
    _up->setToolTip(textsOf(this).increaseValue());
    _up->setAccessibleName(textsOf(this).increaseValue());
    _down->setToolTip(textsOf(this).decreaseValue());
    _down->setAccessibleName(textsOf(this).decreaseValue());
    row->addWidget(_up);
    row->addWidget(_down);
    layout->addLayout(row);
    layout->addWidget(jobAdvancedLabel(subtitle, this, false, true));
    // textChanged also fires for setText, so values set by the arrows reach the form by the same
    // way as typed ones. step relies on this and does not call _onChanged itself.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_onChanged)
            _onChanged(text);
    });
    connect(_up, &QToolButton::clicked, this, [this] { step(1); });
    connect(_down, &QToolButton::clicked, this, [this] { step(-1); });
}

void JobNumberField::setInherited(int value, const QString& placeholder)
{
    // Kept as a number besides the placeholder text, because step starts from it when the field is
    // empty.
    _inherited = value;
    _field->setPlaceholderText(placeholder);
    // The inherited value and where it comes from stay readable in every
    // language: the field grows to its hint.
    _field->setFixedWidth(std::max(kLeastFieldWidth, jobAdvancedFieldWidthFor(_field, placeholder)));
}

void JobNumberField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another font or style changes the width that the placeholder needs, so the measure is taken
    // again from the text already in place.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _field->setFixedWidth(std::max(kLeastFieldWidth, jobAdvancedFieldWidthFor(_field, _field->placeholderText())));
}

void JobNumberField::setText(const QString& text)
{
    // Setting an equal text would still move the cursor to the end and drop the undo history.
    if (_field->text() != text)
        _field->setText(text);
}

void JobNumberField::step(int delta)
{
    // Steps from the typed number, or from the inherited one when the text is empty or does not
    // fit an int. With 4 inherited and an empty field, up writes 5 and down writes 3, and from
    // then on the job has its own value.
    bool ok = false;
    int value = _field->text().trimmed().toInt(&ok);
    if (!ok)
        value = _inherited;
    value += delta;
    // The lower bound is applied on the way down: with a minimum of 1, a field at 1 stays at 1.
    if (delta < 0)
        value = qMax(value, _minValue);
    _field->setText(QString::number(value));
}

// --- page ----------------------------------------------------------------------------

JobAdvancedPage::JobAdvancedPage(JobEditorState& state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    const AppLocalizations& l = textsOf(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // The lambdas that capture form by reference refer to _state.form itself and not to this local
    // name, so they remain valid after the constructor as long as the state outlives the page.
    JobConfigForm& form = _state.form;

    layout->addWidget(jobAdvancedSection(l.performance(), this));
    layout->addWidget(jobAdvancedLabel(l.jobPerfEmptyMeansGlobal(), this, false, true));
    _transfers = new JobNumberField(l.advancedSettings1Title(), l.advancedSettings1Subtitle(), 0,
                                    [&form](const QString& t) { form.transfersText = t; }, this);
    layout->addWidget(_transfers);
    // Multi-thread streams and upload concurrency feed the warning below them, so their handlers
    // refresh the warnings; the other number fields just store their text.
    _multiThread = new JobNumberField(l.advancedSettings2Title(), l.advancedSettings2Subtitle(), 0,
                                      [this](const QString& t) {
                                          _state.form.multiThreadStreamsText = t;
                                          refreshWarnings();
                                      },
                                      this);
    layout->addWidget(_multiThread);
    _multiThreadWarning = new MultiThreadStreamsWarning({}, this);
    layout->addWidget(_multiThreadWarning);
    // The minimum is 1 here and 0 for the others, which matches refreshWarnings, where an own
    // value below 1 counts as not set.
    _uploadConcurrency = new JobNumberField(l.jobUploadConcurrencyTitle(), l.jobUploadConcurrencySubtitle(), 1,
                                            [this](const QString& t) {
                                                _state.form.uploadConcurrencyText = t;
                                                refreshWarnings();
                                            },
                                            this);
    layout->addWidget(_uploadConcurrency);
    _checkers = new JobNumberField(l.advancedSettings3Title(), l.advancedSettings3Subtitle(), 0,
                                   [&form](const QString& t) { form.checkersText = t; }, this);
    layout->addWidget(_checkers);

    layout->addWidget(jobAdvancedSection(l.safetyAndIntegrity(), this));
    // The row is kept in a member besides its checkbox, so that refresh can hide title, box and
    // subtitle together.
    _resyncRow = buildCheck(l.resyncToVerifyPathsAreValid(), l.resyncSubTitle(), &_resync,
                            [&form](bool on) { form.resyncEnabled = on; });
    layout->addWidget(_resyncRow);
    layout->addWidget(buildCheck(l.enableChecksumToCompareFiles(), l.checkForFileChangesWithSizeAndChecksumIfAvailable(),
                                 &_checksum, [&form](bool on) { form.checkSumEnabled = on; }));
    _trackRenamesRow = buildCheck(l.trackRenamesOption(), l.trackRenamesOptionSubtitle(), &_trackRenames, [this](bool on) {
        _state.form.trackRenames = on;
        refreshWarnings();
    });
    layout->addWidget(_trackRenamesRow);
    _forceSyncRow = buildCheck(l.forceSync(), l.forceSyncSubTitle(), &_forceSync, [&form](bool on) { form.forceSync = on; });
    layout->addWidget(_forceSyncRow);
    _backupSection = buildBackupSection();
    layout->addWidget(_backupSection);

    layout->addWidget(jobAdvancedSection(l.errorControl(), this));
    layout->addWidget(jobAdvancedLabel(l.jobPerfEmptyMeansGlobal(), this, false, true));
    _retries = new JobNumberField(l.advancedSettings4Title(), l.advancedSettings4Subtitle(), 0,
                                  [&form](const QString& t) { form.retriesText = t; }, this);
    layout->addWidget(_retries);

    // Fixed texts: the custom-flags heading and field are not translated.
    layout->addWidget(jobAdvancedSection(QStringLiteral("Custom Flags"), this));
    auto* flagsRow = new QHBoxLayout();
    flagsRow->addWidget(jobAdvancedLabel(QStringLiteral("Custom flags"), this));
    _customFlags = new QLineEdit(this);
    _customFlags->setAccessibleName(QStringLiteral("Custom flags"));
    _customFlags->setPlaceholderText(QStringLiteral("--suffix .bak --fast-list"));
    flagsRow->addWidget(_customFlags, 1);
    layout->addLayout(flagsRow);
    connect(_customFlags, &QLineEdit::textChanged, this, [this](const QString& text) {
        _state.form.customFlags = text;
        refreshWarnings();
    });
    _customFlagsWarning = new CustomFlagsWarning({}, this);
    layout->addWidget(_customFlagsWarning);
    _trackRenamesWarning = new TrackRenamesWarning(std::nullopt, this);
    layout->addWidget(_trackRenamesWarning);

    auto* restore = new QPushButton(noMnemonic(l.restoreDefault()), this);
    restore->setObjectName(QStringLiteral("restoreDefault"));
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    auto* restoreRow = new QHBoxLayout();
    restoreRow->addWidget(restore);
    restoreRow->addStretch();
    layout->addLayout(restoreRow);
    layout->addStretch();

    // Must come last: filling the fields fires their handlers, which call refreshWarnings and
    // refreshBackup, and those use widgets created throughout this constructor.
    loadFields();
}

QWidget* JobAdvancedPage::buildCheck(const QString& title, const QString& subtitle, QCheckBox** box,
                                     std::function<void(bool)> onChanged)
{
    // Returns the whole row for the layout and hands the checkbox back through box, which gives
    // the caller one thing to show or hide and another to tick.
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->addWidget(jobAdvancedLabel(title, row), 1);
    *box = new QCheckBox(row);
    (*box)->setAccessibleName(title);
    top->addWidget(*box);
    layout->addLayout(top);
    layout->addWidget(jobAdvancedLabel(subtitle, row, false, true));
    // toggled also fires when code ticks the box, so onChanged must cope with being called from
    // refresh and refreshBackup. For most rows it then just writes back the value that came from
    // the form.
    connect(*box, &QCheckBox::toggled, this, std::move(onChanged));
    return row;
}

QWidget* JobAdvancedPage::buildBackupSection()
{
    const AppLocalizations& l = textsOf(this);
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildCheck(l.backupKeepOldVersions(), l.backupKeepOldVersionsSubtitle(), &_backup, [this](bool on) {
        JobConfigForm& form = _state.form;
        form.backupEnabled = on;
        // The default folder and retention are filled in only while no folder is set. Unticking
        // the backup and ticking it again therefore keeps a folder and a retention choice made
        // earlier.
        if (on && form.backupDirPath.isEmpty()) {
            form.backupDirPath = defaultBackupDirPath(form.targetPath, _state.name);
            form.retentionEnabled = true;
        }
        refreshBackup();
    }));
    _backupDetails = new QWidget(section);
    auto* details = new QVBoxLayout(_backupDetails);
    details->setContentsMargins(24, 0, 0, 0);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(jobAdvancedLabel(l.backupFolderLabel(), _backupDetails));
    _backupPrefix = jobAdvancedLabel(QString(), _backupDetails);
    // The remote's name and its colon form the start of the path and should not break across lines
    // before the folder field.
    _backupPrefix->setWordWrap(false);
    folderRow->addWidget(_backupPrefix);
    _backupFolder = new QLineEdit(_backupDetails);
    _backupFolder->setAccessibleName(l.backupFolderLabel());
    folderRow->addWidget(_backupFolder, 1);
    details->addLayout(folderRow);
    // textEdited fires for typing alone, so the setText in refreshBackup does not come back here.
    connect(_backupFolder, &QLineEdit::textEdited, this, [this](const QString& text) {
        _state.form.backupDirPath = text;
        refreshBackup();
    });
    _backupExample = jobAdvancedLabel(QString(), _backupDetails, false, true);
    details->addWidget(_backupExample);
    details->addWidget(buildCheck(l.backupRetentionTitle(), l.backupRetentionSubtitle(), &_retention, [this](bool on) {
        _state.form.retentionEnabled = on;
        refreshBackup();
    }));
    _retentionRow = new QWidget(_backupDetails);
    auto* keepRow = new QHBoxLayout(_retentionRow);
    keepRow->setContentsMargins(0, 0, 0, 0);
    keepRow->addWidget(jobAdvancedLabel(l.backupRetentionKeepCount(), _retentionRow));
    _retentionCount = new QLineEdit(_retentionRow);
    _retentionCount->setAccessibleName(l.backupRetentionKeepCount());
    _retentionCount->setFixedWidth(60);
    // Up to three digits can be typed, so 0 to 999, or nothing.
    _retentionCount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), _retentionCount));
    keepRow->addWidget(_retentionCount);
    keepRow->addStretch();
    // Nothing else on the page is derived from the count, so storing the text is enough and no
    // refresh follows.
    connect(_retentionCount, &QLineEdit::textEdited, this, [this](const QString& text) { _state.form.retentionCountText = text; });
    details->addWidget(_retentionRow);
    layout->addWidget(_backupDetails);
    return section;
}

void JobAdvancedPage::loadFields()
{
    const JobConfigForm& form = _state.form;
    // Each field that changes writes the same text back into the form and may refresh the warnings
    // before the next field is filled. This does no harm, since the warnings are worked out from
    // the form and not from the widgets.
    _transfers->setText(form.transfersText);
    _multiThread->setText(form.multiThreadStreamsText);
    _uploadConcurrency->setText(form.uploadConcurrencyText);
    _checkers->setText(form.checkersText);
    _retries->setText(form.retriesText);
    if (_customFlags->text() != form.customFlags)
        _customFlags->setText(form.customFlags);
    // Checkboxes, the backup section and the row visibility are left to refresh, so that
    // loadFields covers the texts and refresh the rest.
    refresh();
}

void JobAdvancedPage::refresh()
{
    // Brings the page in line with state that other parts can change, such as the remotes, the
    // direction or the global flags. The number texts and custom flags are not reloaded here; that
    // is what loadFields is for.
    const JobConfigForm& form = _state.form;
    const QString& flags = _state.globalFlags;
    // Pairs each field with the rclone flag it stands for and the default used when the global
    // flags do not set it. Upload concurrency is missing because its default depends on the
    // remotes as well, and it is handled below.
    const QList<std::pair<JobNumberField*, std::pair<const char*, int>>> inherited {
        { _transfers, { "--transfers", kDefaultTransfers } },
        { _multiThread, { "--multi-thread-streams", kDefaultMultiThreadStreams } },
        { _checkers, { "--checkers", kDefaultCheckers } },
        { _retries, { "--retries", kDefaultRetries } },
    };
    for (const auto& [field, flag] : inherited) {
        // If the value in effect for --transfers is 8, an empty field shows 8 as its hint and the
        // up arrow writes 9.
        const EffectivePerfValue effective = effectivePerfValue(flags, QLatin1String(flag.first), flag.second);
        field->setInherited(effective.value, jobAdvancedPlaceholder(effective));
    }
    const auto uploadDefault = uploadConcurrencyFieldDefault(flags, jobAdvancedProviders(), uploadTargetRemotes(_state),
                                                             jobAdvancedRemoteType, jobAdvancedRemoteUploadConcurrency);
    // The field appears only when there is a default to inherit. Hiding it does not clear
    // uploadConcurrencyText, so a number typed earlier stays in the form.
    _uploadConcurrency->setVisible(uploadDefault.has_value());
    if (uploadDefault) {
        const auto [source, value] = *uploadDefault;
        const QString text = QString::number(value);
        const AppLocalizations& l = textsOf(this);
        _uploadConcurrency->setInherited(value, source == UploadConcurrencySource::remote ? l.jobPerfPlaceholderRemote(text)
                                                    : source == UploadConcurrencySource::globalFlags ? l.jobPerfPlaceholderGlobal(text)
                                                                                                     : l.jobPerfPlaceholderDefault(text));
    }

    // Hiding a row leaves its value in the form, so switching the direction there and back keeps
    // the user's ticks. Code that reads these values has to check for itself whether they apply,
    // as trackRenamesProblem does.
    _resyncRow->setVisible(form.syncDirection == 1);
    _forceSyncRow->setVisible(form.syncDirection == 1);
    _trackRenamesRow->setVisible(_state.isOneWaySync());
    _backupSection->setVisible(_state.backupApplies());
    const QList<std::pair<QCheckBox*, bool>> checks { { _resync, form.resyncEnabled }, { _checksum, form.checkSumEnabled },
                                                      { _trackRenames, form.trackRenames }, { _forceSync, form.forceSync } };
    for (const auto& [box, value] : checks) {
        if (box->isChecked() != value)
            box->setChecked(value);
    }
    // These two come last because the boxes above may have just changed on screen, and they cover
    // what depends on several fields at once.
    refreshBackup();
    refreshWarnings();
}

void JobAdvancedPage::refreshWarnings()
{
    const QString& flags = _state.globalFlags;
    UploadTargets targets = uploadTargetsConcurrency(flags, jobAdvancedProviders(), uploadTargetRemotes(_state),
                                                     jobAdvancedRemoteType, jobAdvancedRemoteUploadConcurrency);
    // An empty field or a 0 counts as no value of the job's own, so the targets keep what the
    // flags, remotes and defaults give them. With 8 typed in, 8 is passed on as the job's value
    // for the targets.
    const std::optional<int> own = jobNumberFieldValue(_state.form.uploadConcurrencyText);
    targets = withJobUploadConcurrency(targets, own && *own >= 1 ? own : std::nullopt);
    _multiThreadWarning->rebuild(multiThreadStreamsNotes(jobNumberFieldValue(_state.form.multiThreadStreamsText), targets));
    _customFlagsWarning->rebuild({ _state.form.customFlags, RcloneOptions::instance().info(),
                                   Providers::instance().backendOptions(), true, {} });
    // No problem is passed on as an empty optional, so this call also takes away a warning whose
    // cause has gone.
    _trackRenamesWarning->rebuild(trackRenamesProblem(_state));
}

void JobAdvancedPage::refreshBackup()
{
    const AppLocalizations& l = textsOf(this);
    const JobConfigForm& form = _state.form;
    // Ticking the box runs its handler, which may fill in the default folder and calls this method
    // again. The inner call finds box and form equal, so it goes no deeper, and the lines below
    // see the new folder because form is a reference.
    if (_backup->isChecked() != form.backupEnabled)
        _backup->setChecked(form.backupEnabled);
    _backupDetails->setVisible(form.backupEnabled);
    _backupPrefix->setText(form.target.value_or(QString()) + QStringLiteral(":"));
    // While the user types, the form already holds the same text, so the field is left alone and
    // the cursor stays where it is.
    if (_backupFolder->text() != form.backupDirPath)
        _backupFolder->setText(form.backupDirPath);
    // The example gives way to the red hint when no folder is set and no default can be derived
    // from the target path and job name either.
    const bool showExample = !defaultBackupDirPath(form.targetPath, _state.name).isEmpty() || !form.backupDirPath.isEmpty();
    if (showExample) {
        // For the folder "archive/old" the example reads "archive/old/", then the current time
        // down to the second, then a slash. The time is taken at each refresh and does not tick on
        // its own.
        _backupExample->setText(l.backupFolderExample() + QStringLiteral(": ") + form.backupDirPath + QStringLiteral("/")
                                + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"))
                                + QStringLiteral("/"));
        _backupExample->setStyleSheet(QString());
    } else {
        _backupExample->setText(l.backupPathRootDestinationHint());
        _backupExample->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().color(ColorRole::error).name()));
    }
    if (_retention->isChecked() != form.retentionEnabled)
        _retention->setChecked(form.retentionEnabled);
    _retentionRow->setVisible(form.retentionEnabled);
    if (_retentionCount->text() != form.retentionCountText)
        _retentionCount->setText(form.retentionCountText);
}

void JobAdvancedPage::restoreDefaults()
{
    // Resets the performance numbers, retries, custom flags, checksum and track renames. Resync,
    // force sync and the backup settings keep their values, so this button does not switch off a
    // backup.
    JobConfigForm& form = _state.form;
    form.transfersText.clear();
    form.multiThreadStreamsText.clear();
    form.checkersText.clear();
    form.retriesText.clear();
    form.uploadConcurrencyText.clear();
    form.customFlags.clear();
    form.checkSumEnabled = false;
    form.trackRenames = false;
    // The form is cleared first and the widgets follow from it, which also brings back the
    // inherited hints and clears outdated warnings.
    loadFields();
}

std::optional<TrackRenamesProblem> JobAdvancedPage::trackRenamesProblem(const JobEditorState& state)
{
    // Track renames can be asked for by the checkbox or by a custom flag. The checkbox counts only
    // for a one-way sync, since its row is hidden otherwise and an old tick may remain, while a
    // custom flag counts for any job type.
    const TrackRenamesFlags flags = trackRenamesFlagsIn(state.form.customFlags);
    const bool requested = flags.trackRenames || (state.form.trackRenames && state.isOneWaySync());
    if (!requested)
        return std::nullopt;
    // The job type is tested first, so a job that is no sync reports notSync even if its flags
    // also ask to delete before the transfer.
    if (state.type() != JobDialogType::sync)
        return TrackRenamesProblem::notSync;
    if (flags.deleteBefore)
        return TrackRenamesProblem::deleteBefore;
    return std::nullopt;
}

QStringList JobAdvancedPage::uploadTargetRemotes(const JobEditorState& state)
{
    // The target is listed even when none is chosen yet, as an empty name, so the list has at
    // least one entry. With direction 1 the source receives uploads too: source "photos" and
    // target "archive" give archive and photos, and any other direction gives archive alone.
    QStringList targets { state.form.target.value_or(QString()) };
    if (state.form.syncDirection == 1)
        targets.append(state.form.source.value_or(QString()));
    return targets;
}

} // namespace cirrodesk
