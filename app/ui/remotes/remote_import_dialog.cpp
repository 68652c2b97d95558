/*
 * Shows the remotes of a parsed configuration file as rows and turns the user's choices into a
 * list of steps that change the daemon's configuration. The widgets themselves hold the choices:
 * the plan, the change count and the labels are worked out from them anew at each call, and a
 * changed tick or resolution leads to a refresh. Applying takes a copy of the plan, locks the
 * dialog, hands the steps to the importer together with a restore point store and a question for
 * risky options, and then acts on the outcome. The dialog may vanish during that wait, so its
 * pointer is checked before it is used again.
 */
#include "ui/remotes/remote_import_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "ui/components/dialogs.h"
#include "ui/components/mnemonic_text.h"
#include "l10n/texts.h"
#include "base/user_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// One fixed text for every secret, so that the table does not give away how long the value is.
const QString kMasked = QStringLiteral("••••••");

// Gives an empty text when this side has no options, when they are not an object or when the name
// is missing. An option set on one side only thus shows a blank cell on the other.
QString optionText(const std::optional<nlohmann::ordered_json>& options, const QString& name)
{
    if (!options || !options->is_object())
        return QString();
    const auto it = options->find(name.toStdString());
    return it == options->end() ? QString() : rcloneConfValueText(*it);
}

} // namespace

RemoteImportDialog::RemoteImportDialog(ImportPreview preview, QWidget* parent)
    : QDialog(parent)
    , _preview(std::move(preview))
{
    // The preview was moved into the member above, so from here on only _preview may be read, not
    // the parameter.
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setWindowTitle(l.remoteImportTitle());
    auto* layout = new QVBoxLayout(this);
    auto* subtitle = new QLabel(l.remoteImportSubtitle(), this);
    subtitle->setWordWrap(true);
    subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(subtitle);

    auto* selection = new QHBoxLayout();
    _selectAll = new QPushButton(noMnemonic(l.remoteImportSelectAll()), this);
    _clearAll = new QPushButton(noMnemonic(l.remoteImportClearAll()), this);
    selection->addWidget(_selectAll);
    selection->addWidget(_clearAll);
    selection->addStretch();
    layout->addLayout(selection);

    auto* list = new QWidget();
    _list = list;
    auto* rows = new QVBoxLayout(list);
    for (const ImportCandidate& candidate : std::as_const(_preview.candidates)) {
        Row row;
        auto* box = new QWidget(list);
        auto* rowLayout = new QVBoxLayout(box);
        row.pick = new QCheckBox(candidate.name, box);
        // A remote that is already there with the same settings cannot be ticked. selectedNames()
        // leaves it out as well, so the rule does not rest on the widget alone.
        row.pick->setEnabled(candidate.status != ImportStatus::same);
        rowLayout->addWidget(row.pick);
        const QString statusText = candidate.status == ImportStatus::same ? l.remoteImportStatusSame()
            : candidate.status == ImportStatus::conflict                 ? l.remoteImportStatusConflict()
                                                                         : candidate.type();
        row.status = new QLabel(statusText, box);
        row.status->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(row.status);

        // Only conflicting remotes get these widgets. For the others the pointers stay null, and
        // refresh() and resolutions() use the null resolution box to skip such rows.
        if (candidate.status == ImportStatus::conflict) {
            row.resolution = new QComboBox(box);
            row.resolution->setAccessibleName(candidate.name);
            // The enum value travels as item data, so the texts can be translated freely. The
            // first item added becomes the current one, which makes keeping the user's own remote
            // the default.
            row.resolution->addItem(l.remoteImportKeepMine(), int(ConflictResolution::keepMine));
            row.resolution->addItem(l.remoteImportUseImported(), int(ConflictResolution::useImported));
            row.resolution->addItem(l.remoteImportKeepBoth(), int(ConflictResolution::keepBoth));
            rowLayout->addWidget(row.resolution);
            row.result = new QLabel(box);
            row.result->setTextFormat(Qt::PlainText);
            row.result->setWordWrap(true);
            rowLayout->addWidget(row.result);

            row.diffButton = new QPushButton(noMnemonic(l.remoteImportShowDiff()), box);
            rowLayout->addWidget(row.diffButton);
            row.diff = new QTableWidget(int(candidate.differingNames.size()), 3, box);
            row.diff->setAccessibleName(textsOf(row.diff).listDifferingOptions());
            row.diff->setHorizontalHeaderLabels({ QString(), l.remoteImportDiffMine(), l.remoteImportDiffTheirs() });
            row.diff->verticalHeader()->hide();
            row.diff->setEditTriggers(QAbstractItemView::NoEditTriggers);
            const QString type = candidate.type();
            for (int i = 0; i < candidate.differingNames.size(); ++i) {
                const QString& name = candidate.differingNames.at(i);
                // Whether an option is secret is judged once, by the candidate's type, and holds
                // for both columns. An empty secret is left blank instead of masked, so the user
                // can still see that one side has no value.
                const bool secret = isSecretKey(type, name, _preview.secretKeys);
                const auto shown = [&](const QString& value) { return secret && !value.isEmpty() ? kMasked : value; };
                row.diff->setItem(i, 0, new QTableWidgetItem(name));
                row.diff->setItem(i, 1, new QTableWidgetItem(shown(optionText(candidate.current, name))));
                row.diff->setItem(i, 2, new QTableWidgetItem(shown(optionText(candidate.imported, name))));
            }
            row.diff->horizontalHeader()->setStretchLastSection(true);
            row.diff->hide();
            rowLayout->addWidget(row.diff);
            connect(row.resolution, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
            // The click handler outlives this loop pass, so it captures copies of the two pointers
            // and not the local row.
            QTableWidget* table = row.diff;
            QPushButton* toggle = row.diffButton;
            connect(row.diffButton, &QPushButton::clicked, this, [this, table, toggle] {
                const AppLocalizations& texts = textsOf(this);
                table->setVisible(!table->isVisible());
                toggle->setText(table->isVisible() ? texts.remoteImportHideDiff() : texts.remoteImportShowDiff());
            });
        }
        connect(row.pick, &QCheckBox::toggled, this, [this] { refresh(); });
        rows->addWidget(box);
        // The row is stored once its pointers are all set. It is a plain set of pointers: the
        // widgets belong to their box in the list, and the hash owns none of them.
        _rows.insert(candidate.name, row);
    }
    rows->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    auto* note = new QLabel(l.remoteImportBackupNote(), this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _cancel = new QPushButton(noMnemonic(l.cancel()), this);
    // Created without a label, because refresh() writes the text with the current count.
    _import = new QPushButton(this);
    _import->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_import);
    layout->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_import, &QPushButton::clicked, this,
            [this] { runDetached(apply(), QStringLiteral("Importing remotes")); });
    // Boxes of unchanged remotes are disabled and must stay unticked. Each box that does change
    // sends its own signal, so no further refresh is needed here.
    connect(_selectAll, &QPushButton::clicked, this, [this] {
        for (const Row& row : std::as_const(_rows)) {
            if (row.pick->isEnabled())
                row.pick->setChecked(true);
        }
    });
    connect(_clearAll, &QPushButton::clicked, this, [this] {
        for (const Row& row : std::as_const(_rows))
            row.pick->setChecked(false);
    });
    refresh();
}

// The names already in the daemon's configuration, which the planning needs to find free ones; an
// empty set when the current configuration is not an object.
QSet<QString> RemoteImportDialog::existingNames() const
{
    QSet<QString> names;
    if (_preview.current.is_object()) {
        for (auto it = _preview.current.begin(); it != _preview.current.end(); ++it)
            names.insert(QString::fromStdString(it.key()));
    }
    return names;
}

QSet<QString> RemoteImportDialog::selectedNames() const
{
    QSet<QString> names;
    for (const ImportCandidate& candidate : _preview.candidates) {
        // An unknown name yields a default row with null pointers, hence the check of the box
        // before it is read.
        const Row row = _rows.value(candidate.name);
        if (candidate.status != ImportStatus::same && row.pick && row.pick->isChecked())
            names.insert(candidate.name);
    }
    return names;
}

// Covers every conflicting row, ticked or not. The planning functions get the selected names
// beside it and so can tell which choices count.
QMap<QString, ConflictResolution> RemoteImportDialog::resolutions() const
{
    QMap<QString, ConflictResolution> chosen;
    for (auto it = _rows.begin(); it != _rows.end(); ++it) {
        if (it->resolution)
            chosen.insert(it.key(), ConflictResolution(it->resolution->currentData().toInt()));
    }
    return chosen;
}

QList<ConfigOp> RemoteImportDialog::plan() const
{
    return planImport(_preview.candidates, existingNames(), selectedNames(), resolutions());
}

int RemoteImportDialog::changeCount() const
{
    // Every remote the import adds or replaces has exactly one create step.
    const QList<ConfigOp> steps = plan();
    // A plan with one delete step and two create steps counts as 2 changes, so a replaced remote
    // is not counted twice.
    return int(std::count_if(steps.begin(), steps.end(), [](const ConfigOp& step) { return !step.isDelete; }));
}

QString RemoteImportDialog::keepBothName(const QString& remote) const
{
    // Empty when no name was worked out for this remote. The inputs are the same as those of
    // plan(), so the shown name and the imported one agree.
    return keepBothNames(_preview.candidates, existingNames(), selectedNames(), resolutions()).value(remote);
}

void RemoteImportDialog::refresh()
{
    const AppLocalizations& l = textsOf(this);
    for (auto it = _rows.begin(); it != _rows.end(); ++it) {
        const Row& row = *it;
        if (!row.resolution)
            continue;
        const bool picked = row.pick->isChecked();
        // The choice and its result matter only for a ticked row; the button for the differences
        // stays in view so that they can be read before deciding.
        row.resolution->setVisible(picked);
        row.result->setVisible(picked);
        switch (ConflictResolution(row.resolution->currentData().toInt())) {
        case ConflictResolution::keepMine:
            row.result->setText(l.remoteImportResMine());
            break;
        case ConflictResolution::useImported:
            row.result->setText(l.remoteImportResReplace(it.key()));
            break;
        case ConflictResolution::keepBoth:
            // The new name depends on which remotes are selected, so it is asked for only while
            // this row is one of them.
            row.result->setText(picked ? l.remoteImportResBoth(keepBothName(it.key())) : QString());
            break;
        }
    }
    const int count = changeCount();
    _import->setText(l.remoteImportAddCount(count));
    // The button depends on both the busy flag and the count, so its state is set in this one
    // place and setBusy() calls here for it.
    _import->setEnabled(!_busy && count > 0);
}

void RemoteImportDialog::setBusy(bool busy)
{
    _busy = busy;
    _selectAll->setEnabled(!busy);
    _clearAll->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    // Disabling the container disables the rows inside it and keeps their own states, so boxes
    // that were off before are still off after unlocking.
    _list->setEnabled(!busy);
    refresh();
}

QCoro::Task<void> RemoteImportDialog::apply()
{
    if (_busy || changeCount() == 0)
        co_return;
    QPointer<RemoteImportDialog> self(this);
    QPointer<QWidget> context(parentWidget());
    // Count, steps and source are copied before the wait: the notice needs the count after the
    // dialog may have changed, and the importer works on a fixed plan.
    const int count = changeCount();
    const QList<ConfigOp> steps = plan();
    const QString source = _preview.source;
    std::shared_ptr<ConfigRestorePoints> store = _store;
    if (!store)
        store = std::make_shared<ConfigRestorePoints>(std::make_shared<SecureStorageRestorePointSecrets>());
    // A question set from outside takes the place of the built-in one; the store above follows the
    // same pattern.
    RemoteConfigImport::ConfirmRisky confirm = _confirm ? _confirm : RemoteConfigImport::ConfirmRisky(&confirmRiskyOptions);
    setBusy(true);
    const ImportOutcome outcome = co_await RemoteConfigImport::run(steps, source, store, confirm);
    if (!self)
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    switch (outcome.kind) {
    case ImportOutcome::Kind::done: {
        const QString notice = l.remoteImportDone(count);
        self->accept();
        showAlertDialog(l.ok(), notice, context.data(), QString());
        break;
    }
    // The user said no to the risky options, so there is nothing to report; the dialog unlocks
    // with the choices as they were.
    case ImportOutcome::Kind::notConfirmed:
        self->setBusy(false);
        break;
    // Both failures end alike: the dialog unlocks before the message appears, and the user can
    // change the choices and try again.
    case ImportOutcome::Kind::restorePointFailed:
    case ImportOutcome::Kind::failed:
        self->setBusy(false);
        UserPrompts::instance().alert(self.data(), l.ok(), l.remoteImportFailed(outcome.error), l.remoteImportTitle());
        break;
    }
}

QCoro::Task<bool> RemoteImportDialog::confirmRiskyOptions(QList<RiskyImportedOption> options)
{
    const AppLocalizations& l = textsOf(DialogPresenter::mainPage());
    QStringList lines;
    // A remote named work with option a set to b gives the line "work: a = b".
    for (const RiskyImportedOption& option : std::as_const(options))
        lines.append(option.remote + QStringLiteral(": ") + option.option + QStringLiteral(" = ") + option.value);
    const QString title = l.remoteImportRiskyTitle();
    const QString message = l.remoteImportRiskyMessage(lines.join(u'\n'));
    const QList<ButtonAction> actions { ButtonAction::closing(l.cancel(), QVariant(false)),
                                        ButtonAction::closing(l.proceed(), QVariant(true)) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(title, message, actions);
    // Closing the question without pressing a button gives no value, which counts as a refusal.
    co_return answer.has_value() && answer->toBool();
}

} // namespace cirrodesk
