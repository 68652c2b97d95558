/*
 * Builds the page of display and confirmation switches, the theme colour list and the job type
 * boxes, each wired to an update method of SettingsController. The constructor fills the controls
 * from the current state, and after that the controller's changed signal runs refresh(), which
 * sets them all again. Most controls are not kept in members: they are found again by a string
 * key, so a key used in the constructor must appear unchanged in refresh(). The theme colour is
 * shown and chosen by label, and the palette translates between label and colour.
 */
#include "ui/settings/settings_interface_page.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Makes the plain square shown beside a colour's name. The fill also matters because a new QPixmap
// starts with undefined content.
QIcon interfaceColourSwatch(const QColor& colour)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A check row bound to one boolean setting.
SettingsCheckRow* interfaceRow(QWidget* parent, const QString& key, const QString& title, const QString& subtitle,
                               bool value, std::function<void(bool)> update)
{
    return new SettingsCheckRow(title, subtitle, value, std::move(update), key, parent);
}

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each label is both the text shown and the value that identifies the entry, so
// labels must be unique. Colours are written as alpha, red, green, blue: 0xFF4CAF50 is opaque with
// red 4C, green AF and blue 50.
const QList<Interface::ThemeColourChoice>& Interface::themeColourChoices()
{
    // The primary (500) shades of the material palette.
    static const QList<ThemeColourChoice> choices {
        { QStringLiteral("Cyan"), QColor::fromRgba(0xFF00BCD4u) },
        { QStringLiteral("Blue"), QColor::fromRgba(0xFF2196F3u) },
        { QStringLiteral("Green"), QColor::fromRgba(0xFF4CAF50u) },
        { QStringLiteral("Yellow"), QColor::fromRgba(0xFFFFEB3Bu) },
        { QStringLiteral("Red"), QColor::fromRgba(0xFFF44336u) },
        { QStringLiteral("Purple"), QColor::fromRgba(0xFF9C27B0u) },
        { QStringLiteral("Orange"), QColor::fromRgba(0xFFFF9800u) },
    };
    return choices;
}

// Finds the label for a stored colour, so that the list always has an entry to select. 0xFFF44336
// gives "Red"; a colour outside the palette, such as 0xFF000000, gives "Blue". Only the label
// falls back: the stored colour is not changed here.
QString Interface::themeColourLabel(const QColor& colour)
{
    for (const ThemeColourChoice& choice : themeColourChoices()) {
        // Compares the packed 8-bit channels, alpha included. QColor's own equality also looks at
        // the colour model and at 16-bit components, so it could tell apart colours that look the
        // same here.
        if (choice.colour.rgba() == colour.rgba())
            return choice.label;
    }
    return QStringLiteral("Blue");
}

Interface::Interface(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("interfaceSettingsPage"));
    const AppLocalizations& l = textsOf(parent);
    const SettingsState& s = SettingsController::instance().state();
    // Captures nothing, so the callbacks below can hold it by value. They run long after this
    // constructor has returned, when a reference to this local would dangle.
    auto controller = [] { return &SettingsController::instance(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(interfaceRow(this, QStringLiteral("darkMode"), l.darkMode(), l.darkModeDescription(),
                                   s.themeMode() == ThemeMode::dark, [controller](bool on) {
                                       // The switch knows two modes: only ThemeMode::dark shows as
                                       // on, and turning it off writes light.
                                       controller()->updateThemeMode(on ? ThemeMode::dark : ThemeMode::light);
                                   }));
    QLabel* colourHeading = plainTextLabel(l.themeColor(), this);
    colourHeading->setFont(AppTheme::current().font(TextStyle::titleMedium));
    column->addWidget(colourHeading);
    QList<SettingsDropdownField::Item> colours;
    for (const ThemeColourChoice& choice : themeColourChoices())
        colours.append({ choice.label, choice.label, interfaceColourSwatch(choice.colour) });
    _colour = new SettingsDropdownField(l.themeSubtitle(), colours, themeColourLabel(s.themeColor()),
                                        [controller](const QVariant& value) {
                                            // Translates the chosen label back into its colour.
                                            // The loop runs on after a match, but as the labels
                                            // differ, at most one update is made; an unknown label
                                            // makes none.
                                            for (const ThemeColourChoice& choice : themeColourChoices()) {
                                                if (choice.label == value.toString())
                                                    controller()->updateThemeColor(choice.colour);
                                            }
                                        },
                                        true, this);
    _colour->setObjectName(QStringLiteral("themeColor"));
    column->addWidget(_colour);
    column->addWidget(interfaceRow(this, QStringLiteral("confirmDragAndDrop"), l.settingsConfirmDragAndDrop(),
                                   l.settingsConfirmDragAndDropDescription(), s.confirmDragAndDrop(),
                                   [controller](bool on) { controller()->updateConfirmDragAndDrop(on); }));

    auto* jobTypes = new QWidget(this);
    auto* jobTypeRow = new QHBoxLayout(jobTypes);
    jobTypeRow->setContentsMargins(0, 0, 0, 0);
    // One entry for each job type, so the three boxes share the loop below. A further type also
    // needs a line in the types list of refresh(), or its box would not follow later changes of
    // the setting.
    const struct {
        const char* key;
        QString label;
        bool value;
        std::function<void(bool)> update;
    } types[] = {
        { "showDownloadJobs", l.download(), s.showDownloadJobs(), [controller](bool on) { controller()->updateShowDownloadJobs(on); } },
        { "showUploadJobs", l.upload(), s.showUploadJobs(), [controller](bool on) { controller()->updateShowUploadJobs(on); } },
        { "showSyncJobs", l.sync(), s.showSyncJobs(), [controller](bool on) { controller()->updateShowSyncJobs(on); } },
    };
    for (const auto& type : types) {
        QCheckBox* box = jobTypeCheckbox(type.label, type.value, type.update, jobTypes);
        // This name is what jobTypeBox() searches for. The keys are plain ASCII, so the Latin-1
        // conversion gives the same text as the QStringLiteral keys in refresh().
        box->setObjectName(QString::fromLatin1(type.key));
        jobTypeRow->addWidget(box);
    }
    // Takes up the spare width, so the boxes stay together at the leading edge.
    jobTypeRow->addStretch(1);
    column->addWidget(new SettingsSectionFrame(jobTypes, l.showJobTypes(), l.showJobTypesSubtitle(), QString(), this));

    column->addWidget(interfaceRow(this, QStringLiteral("collapseTransferGroups"), l.collapseTransferGroups(),
                                   l.collapseTransferGroupsSubtitle(), s.collapseTransferGroups(),
                                   [controller](bool on) { controller()->updateCollapseTransferGroups(on); }));
    column->addWidget(interfaceRow(this, QStringLiteral("hideSystemFiles"), l.hideSystemFiles(), l.hideSystemFilesSubtitle(),
                                   s.hideSystemFiles(), [controller](bool on) { controller()->updateHideSystemFiles(on); }));

    // These rows are children of this inner widget and not of the page itself. row() still finds
    // them, because findChild() searches the whole tree below the page by default.
    auto* notices = new QWidget(this);
    auto* noticeColumn = new QVBoxLayout(notices);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("showJobStateLog"), l.showJobStateLog(),
                                         l.showJobStateLogSubtitle(), s.showJobStateLog(),
                                         [controller](bool on) { controller()->updateShowJobStateLog(on); }));
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("showComparisonCompleted"), l.showComparisonCompleted(),
                                         l.showComparisonCompletedSubtitle(), s.showComparisonCompleted(),
                                         [controller](bool on) { controller()->updateShowComparisonCompleted(on); }));
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("confirmDeleteFilesCompare"), l.confirmDeleteFilesCompare(),
                                         l.confirmDeleteFilesCompareSubtitle(), s.confirmDeleteFilesCompare(),
                                         [controller](bool on) { controller()->updateConfirmDeleteFilesCompare(on); }));
    // The names differ here: the key and the update method say Completion, while the getter of the
    // state says Completed. refresh() pairs them in the same way.
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("showSyncCompletionNotification"),
                                         l.showSyncCompletionNotification(), l.showSyncCompletionNotificationSubtitle(),
                                         s.showSyncCompletedNotification(),
                                         [controller](bool on) { controller()->updateShowSyncCompletionNotification(on); }));
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("showNetworkErrorDialog"), l.showNetworkErrorDialog(),
                                         l.showNetworkErrorDialogSubtitle(), s.showNetworkErrorDialog(),
                                         [controller](bool on) { controller()->updateShowNetworkErrorDialog(on); }));
    noticeColumn->addWidget(interfaceRow(notices, QStringLiteral("showCryptTargetWarning"), l.showCryptTargetWarning(),
                                         l.showCryptTargetWarningSubtitle(), s.showCryptTargetWarning(),
                                         [controller](bool on) { controller()->updateShowCryptTargetWarning(on); }));
    column->addWidget(
        new SettingsSectionFrame(notices, l.notificationDialogs(), l.notificationDialogsSubtitle(), QString(), this));

    column->addWidget(interfaceRow(this, QStringLiteral("showRcloneHelp"), l.showRcloneHelp(), l.showRcloneHelpSubtitle(),
                                   s.showRcloneHelp(), [controller](bool on) { controller()->updateShowRcloneHelp(on); }));
    column->addWidget(interfaceRow(this, QStringLiteral("previewOnSelect"), l.previewOnSelect(), l.previewOnSelectSubtitle(),
                                   s.previewOnSelect(), [controller](bool on) { controller()->updatePreviewOnSelect(on); }));
    column->addWidget(interfaceRow(this, QStringLiteral("icloudThumbnailDoubleClickPreview"),
                                   l.icloudThumbnailDoubleClickPreview(), l.icloudThumbnailDoubleClickPreviewSubtitle(),
                                   s.icloudThumbnailDoubleClickPreview(),
                                   [controller](bool on) { controller()->updateIcloudThumbnailDoubleClickPreview(on); }));

    // Connected after all controls exist, since refresh() uses _colour without a check. With this
    // as the receiver, Qt ends the connection when the page is destroyed.
    connect(&SettingsController::instance(), &SettingsController::changed, this, &Interface::refresh);
}

// Looks a row up by its object name, using the key it was built with. The result is null for an
// unknown key and also for the key of a job type box, which is not a SettingsCheckRow.
SettingsCheckRow* Interface::row(const QString& key) const
{
    return findChild<SettingsCheckRow*>(key);
}

// The counterpart of row() for the job type boxes, which are plain check boxes named in the
// constructor. It gives null if no box has that name.
QCheckBox* Interface::jobTypeBox(const QString& key) const
{
    return findChild<QCheckBox*>(key);
}

// Brings every control in line with the stored state, whether the change came from this page or
// from elsewhere. The settings are read anew each time, as the handler does not look at which one
// changed. A new switch needs its key both here and in the constructor.
void Interface::refresh()
{
    const SettingsState& s = SettingsController::instance().state();
    const QList<QPair<QString, bool>> values {
        { QStringLiteral("darkMode"), s.themeMode() == ThemeMode::dark },
        { QStringLiteral("confirmDragAndDrop"), s.confirmDragAndDrop() },
        { QStringLiteral("collapseTransferGroups"), s.collapseTransferGroups() },
        { QStringLiteral("hideSystemFiles"), s.hideSystemFiles() },
        { QStringLiteral("showJobStateLog"), s.showJobStateLog() },
        { QStringLiteral("showComparisonCompleted"), s.showComparisonCompleted() },
        { QStringLiteral("confirmDeleteFilesCompare"), s.confirmDeleteFilesCompare() },
        { QStringLiteral("showSyncCompletionNotification"), s.showSyncCompletedNotification() },
        { QStringLiteral("showNetworkErrorDialog"), s.showNetworkErrorDialog() },
        { QStringLiteral("showCryptTargetWarning"), s.showCryptTargetWarning() },
        { QStringLiteral("showRcloneHelp"), s.showRcloneHelp() },
        { QStringLiteral("previewOnSelect"), s.previewOnSelect() },
        { QStringLiteral("icloudThumbnailDoubleClickPreview"), s.icloudThumbnailDoubleClickPreview() },
    };
    for (const auto& [key, value] : values) {
        // A key without a row is passed over silently, so a misspelt key shows up only as a switch
        // that stops following its setting.
        if (SettingsCheckRow* r = row(key))
            r->setValue(value);
    }
    const QList<QPair<QString, bool>> types { { QStringLiteral("showDownloadJobs"), s.showDownloadJobs() },
                                              { QStringLiteral("showUploadJobs"), s.showUploadJobs() },
                                              { QStringLiteral("showSyncJobs"), s.showSyncJobs() } };
    for (const auto& [key, value] : types) {
        if (QCheckBox* box = jobTypeBox(key)) {
            // setChecked() emits toggled when the value changes. Blocking the box's signals keeps
            // this update from being taken for a click and written back to the controller, which
            // would announce a change again. The block ends with each pass of the loop.
            const QSignalBlocker blocker(box);
            box->setChecked(value);
        }
    }
    // Goes through the same label lookup as the constructor, so a colour outside the palette
    // selects "Blue" here too.
    _colour->setValue(themeColourLabel(s.themeColor()));
}

} // namespace cirrodesk
