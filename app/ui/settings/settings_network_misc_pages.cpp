/*
 * Builds three sections of the settings page, each a body column wrapped in a titled frame. The
 * helpers at the top make the body, the half-width buttons and the frame; a constructor fills the
 * column between the first and the last of these. Check rows write straight to the
 * SettingsController, and its changed signal brings the stored values back through refresh(), so
 * the controller stays the one source of truth. Button clicks are logged before they open
 * anything.
 */
#include "ui/settings/settings_network_misc_pages.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/log_location.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/components/log_history_view.h"
#include "ui/settings/settings_common.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// A filled button at half the section's width with its description below.
CustomFilledButton* settingsHalfWidthButton(QVBoxLayout* column, QWidget* parent, const QString& label,
                                            const QString& description, Action onPressed, const QString& name)
{
    // The button and the empty stretch both have factor 1, so they share the row evenly: in a
    // column 400 pixels wide each gets about 200, less the layout's spacing. Dropping the stretch
    // would let the button fill the row.
    auto* row = new QHBoxLayout();
    auto* button = new CustomFilledButton(label, std::move(onPressed), true, parent);
    button->setObjectName(name);
    row->addWidget(button, 1);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(SettingsCommon::captionLabel(description, parent));
    return button;
}

// Returns the body and hands its layout back through column, which must point to a valid pointer;
// what it held before is overwritten. The body owns the layout, so callers add to it but do not
// delete it.
QWidget* settingsSectionBody(QWidget* parent, QVBoxLayout** column)
{
    auto* body = new QWidget(parent);
    *column = new QVBoxLayout(body);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(4);
    return body;
}

// The outer layout belongs to section, which must not have a layout yet: Qt refuses a second one
// on the same widget. Its margins are zero, so the frame reaches the section's edges.
void settingsWrapInFrame(QWidget* section, QWidget* body, const QString& title)
{
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsSectionFrame(body, title, QString(), QString(), section));
}

} // namespace

Network::Network(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("networkSettingsSection"));
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* column = nullptr;
    // Sets column as well as body, so this call has to come before the first use of column.
    QWidget* body = settingsSectionBody(this, &column);
    _proxy = settingsHalfWidthButton(column, body, l.proxySettings(), l.proxySettingsSubtitle(), [this] {
        MainPageHooks::logUsageEvent(QStringLiteral("click_proxy_settings"), {});
        // No proxy setting exists yet: the notice only says it is coming.
        MainPageHooks::logUsageEvent(QStringLiteral("show_proxy_settings_dlg"), {});
        // Passing this ties the notice to the section; the lambda belongs to a button inside it.
        showFeatureComingSoonDialog(this);
    }, QStringLiteral("proxySettings"));
    column->addSpacing(8);
    _connections = settingsHalfWidthButton(column, body, l.rcloneConnectionManager(), l.rcloneConnectionManagerSubtitle(),
                                           [this] {
                                               MainPageHooks::logUsageEvent(QStringLiteral("click_rclone_connection_manager"), {});
                                               MainPageHooks::openConnectionManager(this);
                                           },
                                           QStringLiteral("rcloneConnectionManager"));
    settingsWrapInFrame(this, body, l.network());
}

Etc::Etc(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("diagnosticsSettingsSection"));
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* column = nullptr;
    QWidget* body = settingsSectionBody(this, &column);
    _log = settingsHalfWidthButton(column, body, l.applicationLog(),
                                   l.applicationLogSubtitle(),
                                   [this] {
                                       MainPageHooks::logUsageEvent(QStringLiteral("click_application_log"), {});
                                       openLogView(this);
                                   },
                                   QStringLiteral("applicationLog"));
    column->addSpacing(8);
    _save = new SettingsCheckRow(l.saveAppLogToFile(), l.saveAppLogToFileSubtitle(),
                                 SettingsController::instance().state().saveAppLogToFile(),
                                 [](bool value) { SettingsController::instance().updateSaveAppLogToFile(value); },
                                 QStringLiteral("saveAppLogToFile"), body);
    column->addWidget(_save);
    // Starts empty on purpose: refresh(), called at the end of the constructor, writes the text
    // and the colour, so both are worked out in one place.
    _path = plainTextLabel(QString(), body);
    _path->setObjectName(QStringLiteral("appLogFileLocation"));
    _path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_path);
    settingsWrapInFrame(this, body, l.diagnostics());
    // Connected after _save and _path exist, because refresh() uses both without a check. With
    // this as receiver, Qt drops the connection when the section is destroyed.
    connect(&SettingsController::instance(), &SettingsController::changed, this, &Etc::refresh);
    refresh();
}

// Runs once from the constructor and again on the controller's changed signal, whichever setting
// changed. It therefore reads everything anew and must give the same result when nothing relevant
// has changed.
void Etc::refresh()
{
    const bool saving = SettingsController::instance().state().saveAppLogToFile();
    _save->setValue(saving);
    _path->setText(textsOf(this).appLogFileLocation() + QStringLiteral(": ") + appLogFilePath());
    // Comes before the dimming, which starts from the palette this call leaves. There is no branch
    // that undoes the dimming: returning to full strength after saving is switched on rests on
    // this call.
    SettingsCommon::applyCaptionStyle(_path);
    if (!saving) {
        // Dimmed while nothing is written there.
        QPalette palette = _path->palette();
        QColor dimmed = palette.color(QPalette::WindowText);
        // Sets the alpha instead of multiplying it, so a second refresh leaves the text at 0.45
        // and does not fade it to about 0.2.
        dimmed.setAlphaF(0.45);
        palette.setColor(QPalette::WindowText, dimmed);
        _path->setPalette(palette);
    }
}

MiscSection::MiscSection(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("miscSettingsSection"));
    const AppLocalizations& l = textsOf(parent);
    const SettingsState& state = SettingsController::instance().state();
    QVBoxLayout* column = nullptr;
    QWidget* body = settingsSectionBody(this, &column);
    _dropbox = new SettingsCheckRow(l.dropboxExcludeDotFiles(), l.dropboxExcludeDotFilesSubtitle(),
                                    state.dropboxExcludeDotFiles(),
                                    [](bool value) { SettingsController::instance().updateDropboxExcludeDotFiles(value); },
                                    QStringLiteral("dropboxExcludeDotFiles"), body);
    column->addWidget(_dropbox);
    _icloud = new SettingsCheckRow(l.icloudAutoSyncOnTabActivation(), l.icloudAutoSyncOnTabActivationSubtitle(),
                                   state.icloudAutoSyncOnTabActivation(),
                                   [](bool value) { SettingsController::instance().updateIcloudAutoSyncOnTabActivation(value); },
                                   QStringLiteral("icloudAutoSyncOnTabActivation"), body);
    column->addWidget(_icloud);
    settingsWrapInFrame(this, body, l.misc());
    // No first refresh() is needed here, unlike in Etc: both rows were already given their stored
    // values when they were made.
    connect(&SettingsController::instance(), &SettingsController::changed, this, &MiscSection::refresh);
}

// Copies the stored values into the rows. A new row in this section needs a line here too, or it
// would keep its old value when the setting changes elsewhere.
void MiscSection::refresh()
{
    const SettingsState& state = SettingsController::instance().state();
    _dropbox->setValue(state.dropboxExcludeDotFiles());
    _icloud->setValue(state.icloudAutoSyncOnTabActivation());
}

} // namespace cirrodesk
