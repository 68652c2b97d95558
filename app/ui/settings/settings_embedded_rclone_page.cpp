/*
 * Builds the settings page for the bundled rclone daemon and runs the daemon restart and the job
 * database move that start from it. Widget callbacks write edits to the shared SettingsController,
 * whose changed signal leads back into rebuild, and rebuild refreshes the switches, the text
 * fields and the restart warning. Whether the warning shows is decided against
 * RcloneSettingsSnapshot, whose static flag outlives the page and carries an unapplied change over
 * to a later visit. A restart passes from askRestart through restartConfirmed to compareFrom,
 * which takes a new snapshot once the daemon is up again. These steps are detached coroutines that
 * can outlast the page, so they hold it through a QPointer and test it after waiting.
 */
#include "ui/settings/settings_embedded_rclone_page.h"

#include "base/detached_task.h"
#include "daemon/embedded_rclone_manager.h"
#include "db/job_database.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/configured_mounts.h"
#include "mounts/daemon_restart_mounts.h"
#include "remotes/backend_catalogues.h"
#include "settings/log_location.h"
#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/flag_warnings.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/settings/settings_rclone_update.h"
#include "ui/settings/settings_restart_flow.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

SettingsController& embeddedPageSettings()
{
    return SettingsController::instance();
}

// Covers the path rows that need only a label, a value, a picker kind and a callback. Rows that
// also set reportOnConfirm, enabled or an open button fill LocationRow::Options themselves. For
// selectFolder, true picks a folder and false picks a file.
LocationRow* embeddedPageLocationRow(QWidget* parent, const QString& label, const QString& caption, const QString& text,
                                     std::optional<bool> selectFolder, std::function<void(const QString&)> onChanged,
                                     const QString& name)
{
    LocationRow::Options options;
    options.label = label;
    options.caption = caption;
    options.initialText = text;
    options.selectFolder = selectFolder;
    options.onChanged = std::move(onChanged);
    auto* row = new LocationRow(std::move(options), parent);
    row->setObjectName(name);
    return row;
}

// Returns the widget and hands its layout back through column, which must not be null. The layout
// belongs to the returned widget, so callers only add rows to it and then give the widget to a
// SettingsSectionFrame.
QWidget* embeddedPageColumn(QWidget* parent, QVBoxLayout** column, int spacing)
{
    auto* body = new QWidget(parent);
    *column = new QVBoxLayout(body);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    return body;
}

} // namespace

// Creates the widgets from one copy of the settings, then connects the signals, and calls rebuild
// last. That order matters because rebuild and updateFlagsWarning dereference the row pointers
// without a null test.
EmbeddedRclone::EmbeddedRclone(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("embeddedRclonePage"));
    const AppLocalizations& l = textsOf(parent);
    const AppTheme& theme = AppTheme::current();
    const SettingsState state = embeddedPageSettings().state();
    // restartConfirmed starts the daemon with this copy, so it has to keep up with the settings;
    // rebuild renews it on every change.
    _shown = state;
    // The callbacks below capture this guarded pointer because dialogs, a restart or a database
    // move can still be running after the page is closed. It turns null when the page is
    // destroyed.
    const QPointer<EmbeddedRclone> self(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The restart bar.
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 8, 16, 8);
    _warning = new QWidget(this);
    _warning->setObjectName(QStringLiteral("rcloneRestartRequired"));
    auto* warningRow = new QHBoxLayout(_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(8);
    auto* icon = new QLabel(_warning);
    setAppIconPixmap(icon, AppIcon::warning, theme.color(ColorRole::error), 20);
    warningRow->addWidget(icon, 0, Qt::AlignTop);
    QLabel* warningText = plainTextLabel(l.rcloneRestartRequired(), _warning);
    warningText->setFont(theme.font(TextStyle::bodyMedium));
    // Caps the warning at two lines of text plus two pixels, so a long translation cannot stretch
    // the bar: a line spacing of 20 gives a limit of 42.
    warningText->setMaximumHeight(warningText->fontMetrics().lineSpacing() * 2 + 2);
    warningRow->addWidget(warningText, 1);
    bar->addWidget(_warning, 1);
    bar->addSpacing(12);
    // A click handler cannot wait for a coroutine, so the restart runs detached and the window
    // stays responsive while its question is open.
    auto* restart = new CustomFilledButton(l.restartEmbeddedRclone(), [self] {
        runDetached(askRestart(self), QStringLiteral("Restarting rclone"));
    }, true, this);
    restart->setObjectName(QStringLiteral("restartEmbeddedRclone"));
    restart->setFont(theme.font(16));
    _restart = restart;
    bar->addWidget(restart);
    bar->addSpacing(8);
    auto* update = new CustomFilledButton(l.updateRclone(), [self] {
        runDetached(runRcloneUpdate(QPointer<QWidget>(self.data())), QStringLiteral("Updating rclone"));
    }, true, this);
    update->setObjectName(QStringLiteral("updateRclone"));
    update->setFont(theme.font(16));
    _update = update;
    bar->addWidget(update);
    outer->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The vertical bar stays visible so that the width left for the rows does not jump with the
    // content's height. With the horizontal bar off and the body resizable, the rows have to fit
    // the viewport's width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(6);
    column->addSpacing(10);

    _stopWithApp = new SettingsCheckRow(l.stopRcloneOnAppExit(), l.stopRcloneOnAppExitSubtitle(), state.killRcloneWithApp(),
                                        [](bool on) { embeddedPageSettings().updateKillRcloneWithApp(on); },
                                        QStringLiteral("stopRcloneOnAppExit"), body);
    column->addWidget(_stopWithApp);
    // Storing this setting is itself a coroutine, unlike the plain calls behind the other
    // switches, so it has to be started detached.
    _compatDns = new SettingsCheckRow(l.compatDnsMode(), l.compatDnsModeSubtitle(), state.compatDnsMode(),
                                      [](bool on) {
                                          runDetached(embeddedPageSettings().updateCompatDnsMode(on),
                                                      QStringLiteral("Storing the compatible DNS mode"));
                                      },
                                      QStringLiteral("settingsCompatDnsMode"), body);
    column->addWidget(_compatDns);

    // Paths.
    QVBoxLayout* paths = nullptr;
    QWidget* pathBody = embeddedPageColumn(body, &paths, 10);
    // An empty setting shows the executable the daemon found at its start.
    const QString rclonePath = state.localRcloneLocation().isEmpty() ? EmbeddedRcloneManager::instance().rclonePath()
                                                                     : state.localRcloneLocation();
    _rcloneLocation = embeddedPageLocationRow(pathBody, l.localRcloneLocation(), l.localRcloneLocationSubtitle(), rclonePath,
                                              false, [](const QString& text) { embeddedPageSettings().updateLocalRcloneLocation(text); },
                                              QStringLiteral("localRcloneLocation"));
    paths->addWidget(_rcloneLocation);
    // A file picker while no file is set; a folder picker in its folder once one is.
    _configLocation = embeddedPageLocationRow(pathBody, l.localRcloneConfigLocation(), l.localRcloneConfigLocationSubtitle(),
                                              state.localRcloneConfigLocation(), !state.localRcloneConfigLocation().isEmpty(),
                                              [](const QString& text) { embeddedPageSettings().updateLocalRcloneConfigLocation(text); },
                                              QStringLiteral("localRcloneConfigLocation"));
    paths->addWidget(_configLocation);
    {
        LocationRow::Options options;
        options.label = l.databaseFolder();
        options.caption = l.databaseFolderSubtitle();
        options.initialText = state.databaseFolder();
        options.selectFolder = true;
        // The database moves only to a picked folder or a confirmed entry:
        // typing a path creates nothing on the way.
        options.reportOnConfirm = true;
        // Nothing is stored here. relocateDatabase moves the file first and writes the setting
        // only when that worked, so the stored folder keeps pointing at the database in use.
        options.onChanged = [self](const QString& text) {
            runDetached(relocateDatabase(self, text), QStringLiteral("Moving the job database"));
        };
        _databaseFolder = new LocationRow(std::move(options), pathBody);
        _databaseFolder->setObjectName(QStringLiteral("databaseFolder"));
        paths->addWidget(_databaseFolder);
    }
    _downloadFolder = embeddedPageLocationRow(pathBody, l.defaultDownloadFolder(), l.defaultDownloadFolderSubtitle(),
                                              state.defaultDownloadFolder(), true,
                                              [](const QString& text) { embeddedPageSettings().updateDefaultDownloadFolder(text); },
                                              QStringLiteral("defaultDownloadFolder"));
    paths->addWidget(_downloadFolder);
    _uploadFolder = embeddedPageLocationRow(pathBody, l.defaultUploadFolder(), l.defaultUploadFolderSubtitle(),
                                            state.defaultUploadFolder(), true,
                                            [](const QString& text) { embeddedPageSettings().updateDefaultUploadFolder(text); },
                                            QStringLiteral("defaultUploadFolder"));
    paths->addWidget(_uploadFolder);
    column->addWidget(new SettingsSectionFrame(pathBody, l.pathSettings(), QString(), QString(), body));

    // Send to Mobile.
    QVBoxLayout* mobile = nullptr;
    QWidget* mobileBody = embeddedPageColumn(body, &mobile, 12);
    auto* mobileText = new QLabel(l.sendToMobileSettingsDescription(), mobileBody);
    mobileText->setWordWrap(true);
    mobileText->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    mobile->addWidget(mobileText);
    auto* generateQr = new CustomFilledButton(l.sendToMobileGenerateQr(), [this] { MainMenuHooks::showSendToMobile(this); },
                                              true, mobileBody);
    generateQr->setObjectName(QStringLiteral("sendToMobileGenerateQr"));
    mobile->addWidget(generateQr, 0, Qt::AlignLeft);
    column->addWidget(new SettingsSectionFrame(mobileBody, l.sendToMobileTitle(), QString(), QString(), body));

    // Advanced options.
    QVBoxLayout* advanced = nullptr;
    QWidget* advancedBody = embeddedPageColumn(body, &advanced, 20);
    auto* flagsBlock = new QWidget(advancedBody);
    auto* flagsColumn = new QVBoxLayout(flagsBlock);
    flagsColumn->setContentsMargins(0, 0, 0, 0);
    _globalFlags = new TextInputRow(l.globalFlag() + QLatin1Char(':'), l.globalFlagDescription(), state.rcloneGlobalFlags(), false,
                                    [](const QString& text) { embeddedPageSettings().updateRcloneGlobalFlags(text); }, flagsBlock);
    _globalFlags->setObjectName(QStringLiteral("globalFlag"));
    flagsColumn->addWidget(_globalFlags);
    // Starts out empty; the rebuild at the end of the constructor fills it from the flags already
    // stored.
    _flagsWarning = new GlobalFlagsWarning({}, flagsBlock);
    flagsColumn->addWidget(_flagsWarning);
    // The row itself reports to the settings only after a pause in typing. Listening to the field
    // directly lets the warning follow the text as it is typed.
    connect(_globalFlags->field(), &QLineEdit::textChanged, this, &EmbeddedRclone::updateFlagsWarning);
    advanced->addWidget(flagsBlock);
    _cacheFolder = embeddedPageLocationRow(advancedBody, l.cacheDirectory(), l.cacheDirectoryDescription(), state.rcloneCacheDir(),
                                           true, [](const QString& text) { embeddedPageSettings().updateRcloneCacheDir(text); },
                                           QStringLiteral("cacheDirectory"));
    advanced->addWidget(_cacheFolder);
    _configPassword = new TextInputRow(l.rcloneConfigPassword() + QLatin1Char(':'), l.rcloneConfigPasswordDescription(),
                                       state.rcloneConfigPassword(), true,
                                       [](const QString& text) { embeddedPageSettings().updateRcloneConfigPassword(text); },
                                       advancedBody);
    _configPassword->setObjectName(QStringLiteral("rcloneConfigPassword"));
    advanced->addWidget(_configPassword);
    column->addWidget(new SettingsSectionFrame(advancedBody, l.advancedOptions(), QString(), QString(), body));

    // Logging.
    QVBoxLayout* logging = nullptr;
    QWidget* loggingBody = embeddedPageColumn(body, &logging, 10);
    _logging = new SettingsCheckRow(l.embeddedRcloneLogEnabled(), l.embeddedRcloneLogEnabledSubtitle(), state.rcloneLogEnabled(),
                                    [](bool on) { embeddedPageSettings().updateRcloneLogEnabled(on); },
                                    QStringLiteral("embeddedRcloneLogEnabled"), loggingBody);
    logging->addWidget(_logging);
    {
        LocationRow::Options options;
        options.label = l.rcloneLogFolder();
        options.caption = l.rcloneLogFolderSubtitle();
        options.initialText = state.rcloneLogFolder();
        options.selectFolder = true;
        // Sets only the starting state; later flips of the logging switch reach this row through
        // setUsable in rebuild.
        options.enabled = state.rcloneLogEnabled();
        options.onChanged = [](const QString& text) { embeddedPageSettings().updateRcloneLogFolder(text); };
        options.openTooltip = l.openLogFolder();
        // Opens the location given by the texts now in the two fields, which may be newer than the
        // stored settings. The file name row is created further down, which is fine because this
        // runs only on a click.
        options.onOpen = [self] {
            if (self)
                revealLogLocation(self.data(), self->_logFolder->field()->text(), self->_logFileName->field()->text());
        };
        _logFolder = new LocationRow(std::move(options), loggingBody);
        _logFolder->setObjectName(QStringLiteral("rcloneLogFolder"));
        logging->addWidget(_logFolder);
    }
    {
        LocationRow::Options options;
        options.label = l.logFileName();
        options.caption = l.logFileNameSubtitle();
        options.initialText = state.rcloneLogFileName();
        options.enabled = state.rcloneLogEnabled();
        options.onChanged = [](const QString& text) { embeddedPageSettings().updateRcloneLogFileName(text); };
        _logFileName = new LocationRow(std::move(options), loggingBody);
        _logFileName->setObjectName(QStringLiteral("logFileName"));
        logging->addWidget(_logFileName);
    }
    QLabel* levelLabel = plainTextLabel(l.embeddedRcloneLogLevel() + QLatin1Char(':'), loggingBody);
    levelLabel->setFont(theme.font(TextStyle::bodyLarge));
    logging->addWidget(levelLabel);
    QList<SettingsDropdownField::Item> levels;
    // The title serves both as the visible text and as the item's value, so the titles have to
    // differ from one another for the lookup below to find a single level.
    for (RcloneLogLevel level : EnumValues<RcloneLogLevel>::values)
        levels.append({ rcloneLogLevelTitle(level), rcloneLogLevelTitle(level), QIcon() });
    _logLevel = new SettingsDropdownField(l.rcloneLogLevelSubtitle(), levels, rcloneLogLevelTitle(state.rcloneLogLevel()),
                                          [](const QVariant& value) {
                                              // Turns the chosen title back into its enum value by
                                              // comparing it with the title of each level. A value
                                              // that matches no title stores nothing.
                                              for (RcloneLogLevel level : EnumValues<RcloneLogLevel>::values) {
                                                  if (rcloneLogLevelTitle(level) == value.toString())
                                                      embeddedPageSettings().updateRcloneLogLevel(level);
                                              }
                                          },
                                          true, loggingBody);
    _logLevel->setObjectName(QStringLiteral("embeddedRcloneLogLevel"));
    logging->addWidget(_logLevel);
    column->addWidget(new SettingsSectionFrame(loggingBody, l.loggingConfiguration(), QString(), QString(), body));
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The warning stays from an earlier visit whose changes were not
    // applied; otherwise this visit starts from the settings in force.
    _restartRequired = RcloneSettingsSnapshot::rcloneSettingsChanged;
    // A new snapshot is taken only when no change is waiting. With a change still waiting, the
    // older snapshot has to stay, or the unapplied settings would become the new baseline and the
    // rebuild below would drop the warning.
    if (!RcloneSettingsSnapshot::rcloneSettingsChanged)
        RcloneSettingsSnapshot::take(state);
    connect(&embeddedPageSettings(), &SettingsController::changed, this, &EmbeddedRclone::rebuild);
    // Connected before the load starts, so the warning is worked out again, from the text then in
    // the field, when the option list changes. Until then the flags are checked against whatever
    // options are known.
    connect(&RcloneOptions::instance(), &RcloneOptions::changed, this,
            [this] { updateFlagsWarning(_globalFlags->field()->text()); });
    runDetached(RcloneOptions::instance().init(), QStringLiteral("Loading rclone's options"));
    rebuild();
}

// Runs at the end of the constructor, on every settings change and after a successful restart. It
// brings the switches, the flags, the password and the log level in line with the settings, but
// leaves the texts of the path rows alone.
void EmbeddedRclone::rebuild()
{
    const SettingsState& state = embeddedPageSettings().state();
    _shown = state;
    _restartRequired = checkSettingsChanged(state);
    // Written back to the static flag because the member dies with the page, while the constructor
    // of the next page reads the flag to decide whether to keep the old snapshot.
    RcloneSettingsSnapshot::rcloneSettingsChanged = _restartRequired;
    _warning->setVisible(_restartRequired);
    syncText(_globalFlags->field(), state.rcloneGlobalFlags());
    syncText(_configPassword->field(), state.rcloneConfigPassword());
    _stopWithApp->setValue(state.killRcloneWithApp());
    _compatDns->setValue(state.compatDnsMode());
    _logging->setValue(state.rcloneLogEnabled());
    // The folder, the file name and the level matter only while logging is on, so the three are
    // switched together; the logging switch itself stays usable.
    _logFolder->setUsable(state.rcloneLogEnabled());
    _logFileName->setUsable(state.rcloneLogEnabled());
    _logLevel->setValue(rcloneLogLevelTitle(state.rcloneLogLevel()));
    _logLevel->setEnabled(state.rcloneLogEnabled());
    updateFlagsWarning(_globalFlags->field()->text());
}

// Called for typing, for a change in rclone's options and from rebuild. It hands the warning the
// flags together with rclone's own options and those of the backends, plus a callback that applies
// a suggested correction.
void EmbeddedRclone::updateFlagsWarning(const QString& flags)
{
    const QPointer<EmbeddedRclone> self(this);
    _flagsWarning->rebuild({ flags, RcloneOptions::instance().info(), Providers::instance().backendOptions(),
                             [self](const QString& corrected) {
                                 if (!self)
                                     return;
                                 // The corrected flags go straight to the settings instead of
                                 // waiting for the typing pause, and then into the field so that
                                 // both agree.
                                 embeddedPageSettings().updateRcloneGlobalFlags(corrected);
                                 syncText(self->_globalFlags->field(), corrected);
                             } });
}

// Asks before restarting and does nothing further on a refusal. The page is passed by value as a
// QPointer because it can be destroyed during either wait, which is why it is tested after both.
QCoro::Task<void> EmbeddedRclone::askRestart(QPointer<EmbeddedRclone> page)
{
    // Counts the click itself, so it is logged even when the question is then cancelled.
    MainPageHooks::logUsageEvent(QStringLiteral("click_restart_rclone"), {});
    // Flags or a password typed just before the click are what the restart
    // is for: they are taken now, not after typing's pause.
    if (page) {
        // This has to come before the restart reads _shown: a reported text goes to the settings,
        // and their changed signal makes rebuild copy it into _shown. Without it the daemon could
        // start with the flags from before the last edit.
        page->_globalFlags->reportPending();
        page->_configPassword->reportPending();
    }
    const AppLocalizations& l = textsOf(page);
    const QList<ButtonAction> actions { ButtonAction::closing(l.proceed(), QVariant(true)),
                                        ButtonAction::closing(l.cancel(), QVariant(false)) };
    // The daemon's own mounts go down with it: the question says so.
    const QList<Mount> mounts = co_await mountsHeldByEmbeddedDaemon();
    // The page may have been closed while the mounts were looked up; then no question appears and
    // the daemon keeps running.
    if (!page)
        co_return;
    // With three mounts held by the daemon, the question gains a blank line and a sentence
    // carrying the number 3; with none it stays as it is.
    QString question = l.confirmRestartRclone();
    if (!mounts.isEmpty())
        question += QStringLiteral("\n\n") + l.restartRcloneUnmountsDrives(int(mounts.size()));
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.warning(), question, actions);
    // A dialog that ends without an answer counts as a cancel, just like the button that carries
    // false.
    if (!answer || !answer->toBool() || !page)
        co_return;
    // Passes on the same list the question was based on, so the mounts the user was told about are
    // the ones brought back.
    co_await restartConfirmed(page, mounts);
}

// Takes the mounts down on record, restarts the daemon, remounts and then resets the warning, in
// that order. The page is needed only at the start; if it closes midway, the restart and the
// remounting still run to their end.
QCoro::Task<void> EmbeddedRclone::restartConfirmed(QPointer<EmbeddedRclone> page, QList<Mount> mounts)
{
    if (!page)
        co_return;
    // Copied before the first wait, as the page may be gone afterwards. The same copy starts the
    // daemon and later becomes the snapshot, so edits made during the restart are not mistaken for
    // applied ones.
    const SettingsState state = page->_shown;
    const QPointer<QObject> context(page.data());
    const AppLocalizations& l = textsOf(page);
    // The saved mounts say at once that they are down, and come back once
    // the daemon runs again.
    co_await markMountsGoingDown(mounts);
    const RcloneStartResponse response = co_await handleProceedRestart(state);
    if (response.success) {
        // Returns the mounts that did not come back. They do not undo the restart: the message
        // lists them one per line, and the code goes on to clear the warning.
        const QStringList failed = co_await remountAfterDaemonRestart(mounts, context);
        if (!failed.isEmpty())
            co_await showMessageDialog(l.error(), l.remountAfterRestartFailed(failed.join(QLatin1Char('\n'))));
    } else if (!mounts.isEmpty()) {
        // The rows follow what is really mounted after the failed restart.
        co_await configuredMounts();
    }
    // A failed restart changes nothing here: the warning stays.
    if (!response.success)
        co_return;
    // Reached only after a successful start. A null page is allowed here, since the snapshot has
    // to be renewed even when nobody is looking at the page.
    compareFrom(state, page);
}

// Makes state, the settings the daemon was started with, the new baseline for the restart warning.
// The snapshot must be taken before the pages rebuild, because rebuild works out the warning again
// and overwrites the flag; a setting edited during the restart can therefore raise it once more.
void EmbeddedRclone::compareFrom(const SettingsState& state, QWidget* within)
{
    RcloneSettingsSnapshot::take(state);
    RcloneSettingsSnapshot::rcloneSettingsChanged = false;
    // Without a widget there is no window to search. The snapshot and the flag are already set, so
    // the next page opened starts from them.
    if (!within)
        return;
    // Searches the whole top-level window, at any depth, so that other instances of this page in
    // it drop their warning too.
    for (EmbeddedRclone* page : within->window()->findChildren<EmbeddedRclone*>())
        page->rebuild();
}

// Moves the job database and stores the new folder on success; on failure it explains why and
// restores the field. The folder is taken by value because the callback's reference may be gone
// once the coroutine has been suspended.
QCoro::Task<void> EmbeddedRclone::relocateDatabase(QPointer<EmbeddedRclone> page, QString folder)
{
    // Spaces around a typed or pasted path are dropped, so " /data/jobs " moves to and is stored
    // as "/data/jobs".
    const QString target = folder.trimmed();
    const bool moved = co_await JobDatabase::relocateDatabaseTo(target);
    if (moved) {
        if (!target.isEmpty())
            embeddedPageSettings().updateDatabaseFolder(target);
        co_return;
    }
    const AppLocalizations& l = textsOf(page);
    // A refused permission gets its own text; other errors show the message recorded by the failed
    // move.
    const QString message = JobDatabase::lastRelocationErrorCode() == QLatin1String("permission_denied")
        ? l.databaseSetPathPermissionErrorMsg()
        : l.databaseSetPathUnableMoveMsg(JobDatabase::lastRelocationErrorMessage());
    const QList<ButtonAction> actions { ButtonAction::closing(l.ok(), std::nullopt) };
    // The message runs detached so that the field below is put back at once, while the dialog is
    // still open. The field has to be reset here because rebuild does not touch it.
    runDetached(showChoiceDialog(l.warning(), message, actions, true), QStringLiteral("Database move failed"));
    // The field shows the folder in force again.
    if (page)
        page->_databaseFolder->showText(embeddedPageSettings().state().databaseFolder());
}

} // namespace cirrodesk
