/*
 * Edits the exclude rules and the size limit of the compare in a modal dialog. It opens on a
 * loading page; the first show event schedules load(), which fills the tree and the size fields,
 * switches to the form and enables OK. Ticks, added rules and removed rules change the tree
 * member, and treeChanged() then has the box's controller notify its listeners. save() turns the
 * tree and the size fields into rules and replaces the stored ones. Questions and messages run as
 * coroutines, so the dialog may be gone when they resume.
 */
#include "ui/compare/filter_settings_dialog.h"

#include "base/detached_task.h"
#include "compare/rclone_filter.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// Finishes only when the dialog has been closed. The context is a QPointer, so a widget already
// destroyed reads as null and the main page serves as parent instead.
QCoro::Task<void> FilterSettingsDialog::show(QPointer<QWidget> context)
{
    MainPageHooks::logUsageEvent(QStringLiteral("show_filter_setting_dlg"), {});
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new FilterSettingsDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await presentAndWait(dialog);
}

FilterSettingsDialog::FilterSettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    // Without a parent the texts are looked up through the dialog itself.
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setObjectName(QStringLiteral("filterSettingsDialog"));
    setWindowTitle(l.filter());
    setModal(true);
    setMinimumWidth(480);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.color(ColorRole::surface));
    pal.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout();
    titleRow->addWidget(CustomDialog::titleLabel(l.filter(), this), 1);
    _closeButton = new QToolButton(this);
    _closeButton->setObjectName(QStringLiteral("filterSettingsClose"));
    _closeButton->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 18));
    _closeButton->setToolTip(textsOf(_closeButton).close());
    _closeButton->setAccessibleName(textsOf(_closeButton).close());
    _closeButton->setAutoRaise(true);
    connect(_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(_closeButton);
    layout->addLayout(titleRow);

    // The order of the pages matters: loading is index 0 and shows first, the form is index 1,
    // which load() selects by number.
    _pages = new QStackedWidget(this);
    auto* loading = new QWidget(_pages);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new BusyIndicator(36, loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    _pages->addWidget(loading);

    auto* content = new QWidget(_pages);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);

    auto* sizeRow = new QHBoxLayout();
    sizeRow->setSpacing(8);
    _sizeBox = new QCheckBox(content);
    _sizeBox->setObjectName(QStringLiteral("compareMaxSizeEnabled"));
    sizeRow->addWidget(_sizeBox);
    auto* sizeLabel = new QLabel(l.dontCompareFilesOver() + QStringLiteral(" :"), content);
    sizeLabel->setTextFormat(Qt::PlainText);
    sizeRow->addWidget(sizeLabel);
    _sizeField = new QLineEdit(content);
    _sizeField->setObjectName(QStringLiteral("compareMaxSize"));
    _sizeField->setMaxLength(80);
    // Allows an empty field or up to 80 digits, with no sign or decimal point. That can be far
    // more than a 64-bit number holds, so the size itself is judged in save().
    _sizeField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,80}")), _sizeField));
    _sizeField->setFixedWidth(100);
    sizeLabel->setBuddy(_sizeField);
    // The box has no text of its own and the label is tied to the field, so a screen reader needs
    // the name set here.
    _sizeBox->setAccessibleName(l.dontCompareFilesOver());
    _sizeField->setAccessibleName(l.dontCompareFilesOver());
    sizeRow->addWidget(_sizeField);
    auto* unit = new QLabel(QStringLiteral("MB"), content);
    unit->setTextFormat(Qt::PlainText);
    sizeRow->addWidget(unit);
    sizeRow->addStretch();
    body->addLayout(sizeRow);

    auto* specify = new QLabel(l.specifyWhichFilesOrFileTypesToExclude(), content);
    specify->setTextFormat(Qt::PlainText);
    specify->setWordWrap(true);
    body->addWidget(specify);

    // The box starts with the roots of the still unloaded tree; load() passes the roots again once
    // the saved rules are in. Its signals only report what was tapped, and the slots here make the
    // change.
    _box = new FilterTreeBox(_tree.roots(), content);
    connect(_box, &FilterTreeBox::tickTapped, this, &FilterSettingsDialog::toggleTick);
    connect(_box, &FilterTreeBox::expanderTapped, this, &FilterSettingsDialog::toggleExpansion);
    connect(_box, &FilterTreeBox::removeTapped, this, &FilterSettingsDialog::removeRule);
    body->addWidget(_box);

    auto* addRow = new QHBoxLayout();
    _addField = new QLineEdit(content);
    _addField->setAccessibleName(l.fileNameOrFileExtension());
    _addField->setObjectName(QStringLiteral("compareFilterRuleField"));
    _addField->setPlaceholderText(l.fileNameOrFileExtension());
    _addField->setToolTip(l.fileNameOrFileExtensionTooltip());
    _addButton = new QPushButton(noMnemonic(l.add()), content);
    _addButton->setObjectName(QStringLiteral("compareFilterRuleAdd"));
    connect(_addButton, &QPushButton::clicked, this, [this] { addRule(); });
    // Return in the field does the same as the Add button.
    connect(_addField, &QLineEdit::returnPressed, this, [this] { addRule(); });
    addRow->addWidget(_addField, 1);
    addRow->addWidget(_addButton);
    body->addLayout(addRow);

    auto* resetRow = new QHBoxLayout();
    resetRow->addStretch();
    _resetButton = new QPushButton(noMnemonic(l.resetToDefault()), content);
    _resetButton->setObjectName(QStringLiteral("compareFilterReset"));
    connect(_resetButton, &QPushButton::clicked, this, [this] {
        // The slot cannot wait for the answer, so the question runs detached. It gets a QPointer
        // because the dialog can close in the meantime.
        runDetached(askReset(QPointer<FilterSettingsDialog>(this)), QStringLiteral("compare filter reset"));
    });
    resetRow->addWidget(_resetButton);
    body->addLayout(resetRow);
    _pages->addWidget(content);
    layout->addWidget(_pages, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    _cancelButton = new QPushButton(noMnemonic(l.cancel()), this);
    _cancelButton->setObjectName(QStringLiteral("compareFilterCancel"));
    connect(_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    _okButton = new QPushButton(noMnemonic(l.ok()), this);
    _okButton->setObjectName(QStringLiteral("compareFilterOk"));
    // Together with the next line this keeps Enter in the pattern field from pressing OK, which
    // would save and close the dialog.
    _okButton->setDefault(false);
    _okButton->setAutoDefault(false);
    // Saving before load() has run would replace the stored rules with those of an unfilled form,
    // so OK stays off until then.
    _okButton->setEnabled(false);
    connect(_okButton, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(_cancelButton);
    actions->addWidget(_okButton);
    layout->addLayout(actions);
}

// A dialog can be shown more than once, after being hidden for example. The flag limits loading to
// the first time, as a second load would discard the user's edits.
void FilterSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (_loadScheduled)
        return;
    _loadScheduled = true;
    // After the first frame, as the saved rules may take a moment to read.
    QTimer::singleShot(0, this, [this] {
        // Passing this as the timer's context drops the call if the dialog is destroyed before the
        // timer fires.
        if (!_loaded)
            load();
    });
}

// The rules go into the tree first, and the call returns the values for the size fields. Only then
// are the roots handed to the box, and the form and OK become available last, when everything is
// filled in.
void FilterSettingsDialog::load()
{
    const QList<ExcludeRule> rules = FilterSettingsNotifier::instance().loadFilters();
    applyForm(loadCompareFilterTree(_tree, rules));
    _box->controller()->setRoots(_tree.roots());
    treeChanged();
    _loaded = true;
    _pages->setCurrentIndex(1);
    _okButton->setEnabled(true);
}

void FilterSettingsDialog::applyForm(const CompareFilterForm& form)
{
    _sizeBox->setChecked(form.isMaxSizeChecked);
    _sizeField->setText(form.maxSizeText);
}

void FilterSettingsDialog::treeChanged()
{
    _box->controller()->notifyListeners();
}

// The change is made in the tree, and the box learns of it only through treeChanged(); any new
// edit of the tree has to end with the same call.
void FilterSettingsDialog::toggleTick(const FilterTreeNodePtr& node)
{
    _tree.toggle(node.get());
    treeChanged();
}

// Which nodes are open is kept by the box's controller and not in the tree, so expanding a node
// changes no rule.
void FilterSettingsDialog::toggleExpansion(const FilterTreeNodePtr& node)
{
    _box->controller()->toggleExpansion(node);
}

// When the tree reports that it removed nothing, the listeners are not notified.
void FilterSettingsDialog::removeRule(const FilterTreeNodePtr& node)
{
    if (_tree.removeRule(node.get()))
        treeChanged();
}

// Returns true only if the tree took the pattern. Surrounding blanks are dropped, so "  *.tmp " is
// added as "*.tmp", while a field of blanks only is cleared and gives false.
bool FilterSettingsDialog::addRule()
{
    const QString pattern = _addField->text().trimmed();
    if (pattern.isEmpty()) {
        _addField->clear();
        return false;
    }
    // Called only for its exception; the resulting expression is not used.
    try {
        // The compare applies every saved pattern as an exclude rule.
        RcloneFilter::globToRegExp(pattern);
    } catch (const FilterFormatError& error) {
        // The message runs detached, so this returns without waiting for it. The field keeps its
        // text, which lets the user correct the pattern.
        runDetached(showMessageDialog(textsOf(this).error(), QString::fromUtf8(error.what())),
                    QStringLiteral("compare filter pattern refused"));
        return false;
    }
    const bool added = _tree.addRule(pattern);
    // Recomputes the partly ticked state after the new rule. This and the steps below also run
    // when nothing was added.
    _tree.updateIndeterminateState();
    // Opens the group of custom patterns so that the new rule can be seen.
    _box->controller()->setExpansionState(_tree.others(), true);
    _addField->clear();
    treeChanged();
    return added;
}

// Holds its own QPointer and starts the reset only if the dialog still exists.
QCoro::Task<void> FilterSettingsDialog::askReset(QPointer<FilterSettingsDialog> dialog)
{
    if (dialog)
        co_await dialog->resetToDefault();
}

// Asks first, then puts the default ticks back and empties the size limit. The coroutine can
// outlive the dialog, hence the guarded pointer to itself.
QCoro::Task<void> FilterSettingsDialog::resetToDefault()
{
    const AppLocalizations& l = textsOf(this);
    QPointer<FilterSettingsDialog> self(this);
    QList<ButtonAction> buttons;
    buttons.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    buttons.append(ButtonAction::closing(l.ok(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.resetFilters(), l.resetFiltersMsg(), buttons);
    // The order of the tests matters: self shows whether the members may still be touched, and
    // answer has no value when the question was closed without a button. Cancel delivers false.
    if (!self || !answer || !answer->toBool())
        co_return;
    FilterSettingsNotifier::instance().clearFilters();
    // A newly built tree supplies the default ticks. They are extracted as rules and loaded along
    // the same path as saved ones.
    const JobFilterTree defaults;
    applyForm(loadCompareFilterTree(_tree, FilterSettingsNotifier::extractCheckedFilters(defaults.roots())));
    // The size limit is switched off and emptied whatever the loaded form contained.
    _sizeBox->setChecked(false);
    _sizeField->clear();
    for (const FilterTreeNodePtr& root : _box->controller()->roots())
        _box->controller()->setExpansionState(root, false);
    // The nodes were collapsed above while the controller still held its previous roots; now it
    // gets those of the reloaded tree.
    _box->controller()->setRoots(_tree.roots());
    treeChanged();
}

// Returns true once the rules are stored and the dialog is accepted, false when the size is
// refused and the dialog stays open for a correction.
bool FilterSettingsDialog::save()
{
    const CompareFilterForm form { _sizeBox->isChecked(), _sizeField->text() };
    const std::optional<QList<ExcludeRule>> rules = buildCompareExcludeRules(_tree, form);
    // Tested before anything is cleared, so a refused size leaves the stored rules as they were.
    if (!rules) {
        const AppLocalizations& l = textsOf(this);
        runDetached(showMessageDialog(l.validationError(), l.compareMaxSizeTooLarge()),
                    QStringLiteral("compare filter size refused"));
        return false;
    }
    FilterSettingsNotifier& notifier = FilterSettingsNotifier::instance();
    // The old rules go first, as the list built from the form is complete; adding to them would
    // keep rules the user has just unticked or removed.
    notifier.clearFilters();
    for (const ExcludeRule& rule : *rules)
        notifier.addFilter(rule);
    notifier.saveFilters();
    accept();
    return true;
}

} // namespace cirrodesk
