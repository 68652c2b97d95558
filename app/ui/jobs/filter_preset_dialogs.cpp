/*
 * Stores a job's filter settings as named presets and brings a stored one back onto the filters
 * page. Saving asks for a name, checks whether it is taken, then inserts a preset or, after a
 * question, overwrites the stored one. Loading opens a list dialog that reads the presets while it
 * is already on screen and answers the row that was clicked. The work runs in coroutines, and a
 * page or dialog can be destroyed while one waits, so they are held in QPointers that are tested
 * again after waiting, and dialog results are kept in shared pointers.
 */
#include "ui/jobs/filter_preset_dialogs.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "jobs/job_filter_tree.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/jobs/job_filters_page.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QString filterPresetNow()
{
    // Local time with milliseconds, in the same format that filterPresetCreatedText parses;
    // changing one without the other would blank the time shown in the list.
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QString filterPresetCreatedText(const FilterPreset& preset)
{
    // A missing or unreadable time gives an empty text instead of an error, so the row still
    // appears with its name.
    const QDateTime created = QDateTime::fromString(preset.created.valueOr(QString()), Qt::ISODateWithMs);
    return created.isValid() ? created.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

} // namespace

QCoro::Task<std::optional<QString>> FilterPresetDialogs::askPresetName(QPointer<QWidget> context)
{
    const AppLocalizations& l = textsOf(context);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("filterPresetName"));
    field->setAccessibleName(l.presetName());
    field->setPlaceholderText(l.presetName());
    field->setMinimumWidth(300);
    auto* cancel = new QPushButton(noMnemonic(l.cancel()));
    auto* save = new QPushButton(noMnemonic(l.save()));
    save->setObjectName(QStringLiteral("filterPresetNameSave"));
    // Without a living context the dialog hangs on the main page.
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.saveFilterPreset()), field, { cancel, save },
                                    std::nullopt, std::nullopt,
                                    context ? context.data() : DialogPresenter::mainPage());
    dialog->setObjectName(QStringLiteral("filterPresetNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The name is read when Save closes the dialog, which deletes itself
    // before this coroutine may resume.
    auto name = std::make_shared<QString>();
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, field, name] {
        // The name is trimmed before the check, so "  Photos " becomes "Photos", while a name of
        // blanks alone leaves the dialog open.
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            return;
        *name = text;
        dialog->accept();
    });
    // Return goes through the Save button, so it passes the same check for an empty name.
    QObject::connect(field, &QLineEdit::returnPressed, save, &QPushButton::click);
    field->setFocus();
    const int result = co_await presentAndWait(dialog);
    if (result != QDialog::Accepted || name->isEmpty())
        co_return std::nullopt;
    co_return *name;
}

QCoro::Task<> FilterPresetDialogs::saveCurrentFilters(QPointer<JobFiltersPage> page)
{
    if (!page)
        co_return;
    // The user can close the page while the name dialog is open, hence the second test of the
    // pointer below.
    const std::optional<QString> name = co_await askPresetName(QPointer<QWidget>(page.data()));
    if (!name || !page)
        co_return;
    QString failure;
    try {
        const bool unique = co_await FilterPreset::isNameUnique(*name);
        if (!page)
            co_return;
        // The filters are copied here, before the overwrite question. From this point the save no
        // longer needs the page and goes on even if it closes.
        const QString json = page->presetJson();
        if (unique) {
            FilterPreset preset;
            preset.name = *name;
            preset.filterJson = json;
            preset.created = filterPresetNow();
            co_await FilterPreset::insert(preset);
            co_return;
        }
        const AppLocalizations& l = textsOf(page);
        QList<ButtonAction> actions;
        actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
        actions.append(ButtonAction::closing(l.overwrite(), QVariant(true)));
        const QString title = l.presetExists();
        const QString message = l.presetExistsOverwrite();
        // Both no answer and Cancel, which carries false, leave the stored preset untouched.
        const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
        if (!answer || !answer->toBool())
            co_return;
        // Read again by name to get the whole stored record, so that the update changes its
        // filters and time and keeps the rest. If the preset has gone in the meantime, nothing is
        // written.
        std::optional<FilterPreset> stored = co_await FilterPreset::getByName(*name);
        if (!stored)
            co_return;
        stored->filterJson = json;
        // An overwrite renews the time as well, so the list shows when the preset was last saved.
        stored->created = filterPresetNow();
        co_await FilterPreset::update(*stored);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty())
        co_return;
    appLogError(QStringLiteral("Filter preset: saving failed: ") + failure);
    const AppLocalizations& l = textsOf(page);
    // The page may be gone by now; the alert then has no parent window.
    showAlertDialog(l.ok(), l.filterPresetSaveFailed(failure), page ? page->window() : nullptr, l.error());
}

QCoro::Task<> FilterPresetDialogs::loadIntoPage(QPointer<JobFiltersPage> page)
{
    if (!page)
        co_return;
    const std::optional<FilterPreset> preset = co_await FilterPresetListDialog::choose(page);
    // A preset without stored filters is passed over, as is a choice made after the page has
    // closed.
    if (!preset || !preset->filterJson.hasValue() || !page)
        co_return;
    if (!page->applyPreset(*preset->filterJson))
        appLogWarning(QStringLiteral("Filter preset: \"%1\" holds no filter settings").arg(preset->name.valueOr(QString())));
}

FilterPresetListDialog::FilterPresetListDialog(QWidget* parent)
    : CustomDialog(CustomDialog::titleLabel(textsOf(parent).filterPresets()), new QStackedWidget,
                   { new QPushButton(noMnemonic(textsOf(parent).cancel())) }, std::nullopt, std::nullopt, parent)
{
    const AppLocalizations& l = textsOf(parent);
    setObjectName(QStringLiteral("filterPresetListDialog"));
    // The cast relies on contentWidget() giving back the QStackedWidget created in the initialiser
    // list; changing the content there means changing this line.
    _area = static_cast<QStackedWidget*>(contentWidget());
    _area->setFixedSize(400, 350);
    auto* progress = new QProgressBar(_area);
    // Equal bounds of zero make the bar a busy indicator, as the length of the read is not known.
    progress->setRange(0, 0);
    progress->setMaximumWidth(120);
    auto* loading = new QWidget(_area);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The first widget added to a QStackedWidget becomes the current one, so the busy bar is what
    // shows until showPresets switches to the list or the empty text.
    _area->addWidget(loading);
    _empty = new QLabel(l.noFilterPresets(), _area);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _area->addWidget(_empty);
    _list = new QListWidget(_area);
    _list->setAccessibleName(textsOf(_list).listFilterPresets());
    _list->setObjectName(QStringLiteral("filterPresetList"));
    // A click answers the dialog at once, so no row needs to stay selected; itemClicked is emitted
    // all the same.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _area->addWidget(_list);
    // Cancel is the single action handed to the base class, so the first action widget is that
    // button.
    connect(static_cast<QPushButton*>(actionWidgets().first()), &QPushButton::clicked, this, &QDialog::reject);
    setDismissible(true);
}

QCoro::Task<std::optional<FilterPreset>> FilterPresetListDialog::choose(QWidget* context)
{
    auto* dialog = new FilterPresetListDialog(context ? context->window() : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The choice is read when the dialog finishes: it deletes itself before
    // this coroutine may resume.
    auto chosen = std::make_shared<std::optional<FilterPreset>>();
    connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    // Started before the wait so that the list fills while the dialog is open. The QPointer lets
    // reload notice a dialog closed before the presets arrive.
    runDetached(reload(QPointer<FilterPresetListDialog>(dialog)), QStringLiteral("filter preset list"));
    const int result = co_await presentAndWait(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<> FilterPresetListDialog::reload(QPointer<FilterPresetListDialog> dialog)
{
    QList<FilterPreset> presets;
    try {
        presets = co_await FilterPreset::getAll();
    } catch (const std::exception& error) {
        // A failed read is logged and goes on with no presets, which ends the loading state and
        // shows the empty text.
        appLogError(QStringLiteral("Filter preset: the list could not be read: ") + QString::fromUtf8(error.what()));
    }
    if (!dialog)
        co_return;
    // The rows and _presets must change together, because a row number is used as the index into
    // _presets.
    dialog->_presets = presets;
    dialog->_loading = false;
    dialog->showPresets();
    emit dialog->presetsLoaded();
}

void FilterPresetListDialog::showPresets()
{
    _list->clear();
    if (_presets.isEmpty()) {
        _area->setCurrentWidget(_empty);
        return;
    }
    const AppTheme& theme = AppTheme::current();
    for (int row = 0; row < _presets.size(); ++row) {
        const FilterPreset& preset = _presets.at(row);
        auto* item = new QListWidgetItem(_list);
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(8, 4, 8, 4);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(preset.name.valueOr(QString()));
        name->setTextFormat(Qt::PlainText);
        auto* created = new QLabel(filterPresetCreatedText(preset));
        created->setTextFormat(Qt::PlainText);
        created->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::onSurfaceVariant).name()));
        texts->addWidget(name);
        texts->addWidget(created);
        layout->addLayout(texts, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("filterPresetDelete"));
        remove->setAutoRaise(true);
        remove->setIcon(appIcon(AppIcon::trash, theme.color(ColorRole::error), 18));
        // The captured row stays right because a delete leads to reload, which builds the rows and
        // their buttons anew.
        connect(remove, &QToolButton::clicked, this, [this, row] { deletePreset(row); });
        layout->addWidget(remove);
        // The item knows nothing of the widget laid over it; without this hint the row would not
        // get the height for two lines of text.
        item->setSizeHint(widget->sizeHint());
        _list->setItemWidget(item, widget);
    }
    // This method runs again after a delete; without the disconnect, one click would then call
    // choose once for each earlier run.
    disconnect(_list, &QListWidget::itemClicked, this, nullptr);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(_list->row(item)); });
    _area->setCurrentWidget(_list);
}

void FilterPresetListDialog::choose(int row)
{
    if (row < 0 || row >= _presets.size())
        return;
    // Set before accept(), because the finished handler in the static choose reads it while the
    // dialog closes.
    _chosen = _presets.at(row);
    accept();
}

void FilterPresetListDialog::deletePreset(int row)
{
    // A preset without an id has no stored record to remove.
    if (row < 0 || row >= _presets.size() || !_presets.at(row).id.hasValue())
        return;
    const qint64 id = *_presets.at(row).id;
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine, while captures would die with the temporary lambda at the first suspension.
    runDetached(
        [](QPointer<FilterPresetListDialog> dialog, qint64 id) -> QCoro::Task<> {
            try {
                co_await FilterPreset::remove(id);
            } catch (const std::exception& error) {
                appLogError(QStringLiteral("Filter preset: deleting failed: ") + QString::fromUtf8(error.what()));
            }
            // Runs after a failed delete too, so the rows show what is really stored.
            co_await reload(dialog);
        }(QPointer<FilterPresetListDialog>(this), id),
        QStringLiteral("filter preset delete"));
}

} // namespace cirrodesk
