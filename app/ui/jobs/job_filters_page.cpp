/*
 * Keeps three things in agreement for the filters step: the widgets, the exclusion tree and the
 * form inside the shared JobEditorState. An edit of a limit goes straight into the form, while a
 * changed tick or rule passes through treeChanged(), which stores the tree in the form, notifies
 * the tree's listeners and emits filtersChanged(). Loading and presets run the other way: the tree
 * is filled first, then setFieldsFromForm() copies the form into the widgets while a flag mutes
 * their handlers. The state is held by reference, so it must outlive the page.
 */
#include "ui/jobs/job_filters_page.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/kx_tree_view.h"
#include "ui/components/line_edit_return.h"
#include "ui/jobs/filter_preset_dialogs.h"
#include "ui/jobs/job_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Places an existing check box and field in one row with a label and, when suffix is not empty, a
// unit such as "MB". The returned row has no parent yet; the caller hands it over with
// addLayout().
QHBoxLayout* filterLimitRow(QCheckBox* box, const QString& label, QLineEdit* field, const QString& suffix,
                            QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(box);
    auto* text = new QLabel(label, parent);
    text->setTextFormat(Qt::PlainText);
    // The label names both its check box (which has no text of its own) and its field.
    text->setBuddy(field);
    box->setAccessibleName(label);
    field->setAccessibleName(label);
    row->addWidget(text);
    field->setFixedWidth(80);
    row->addWidget(field);
    if (!suffix.isEmpty()) {
        auto* unit = new QLabel(suffix, parent);
        unit->setTextFormat(Qt::PlainText);
        row->addWidget(unit);
    }
    row->addStretch();
    return row;
}

} // namespace

JobFiltersPage::JobFiltersPage(JobEditorState& state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    setObjectName(QStringLiteral("jobFiltersPage"));
    // Without a parent the page itself is the context for the texts, so it can also be built on
    // its own.
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);

    auto* presets = new QHBoxLayout();
    _savePreset = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), l.saveAsPreset(), this);
    _savePreset->setObjectName(QStringLiteral("saveFilterPreset"));
    _savePreset->setFixedHeight(30);
    _loadPreset = new QPushButton(appIcon(AppIcon::folder, theme.color(ColorRole::primary), 18), l.loadPreset(), this);
    _loadPreset->setObjectName(QStringLiteral("loadFilterPreset"));
    _loadPreset->setFixedHeight(30);
    presets->addWidget(_savePreset);
    presets->addWidget(_loadPreset);
    presets->addStretch();
    layout->addLayout(presets);
    // The task is detached and may still be running when the page is destroyed. It therefore gets
    // a QPointer, which turns null in that case, and not a plain this.
    connect(_savePreset, &QPushButton::clicked, this, [this] {
        runDetached(FilterPresetDialogs::saveCurrentFilters(QPointer<JobFiltersPage>(this)),
                    QStringLiteral("filter preset save"));
    });
    connect(_loadPreset, &QPushButton::clicked, this, [this] {
        runDetached(FilterPresetDialogs::loadIntoPage(QPointer<JobFiltersPage>(this)),
                    QStringLiteral("filter preset load"));
    });
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    _sizeBox = new QCheckBox(this);
    _sizeBox->setObjectName(QStringLiteral("maxSizeEnabled"));
    _sizeField = new QLineEdit(this);
    _sizeField->setObjectName(QStringLiteral("maxSize"));
    _sizeField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addLayout(filterLimitRow(_sizeBox, l.dontSyncFilesOver(), _sizeField, QStringLiteral("MB"), this));

    _ageBox = new QCheckBox(this);
    _ageBox->setObjectName(QStringLiteral("maxAgeEnabled"));
    _ageField = new QLineEdit(this);
    _ageField->setObjectName(QStringLiteral("maxAge"));
    layout->addLayout(filterLimitRow(_ageBox, l.dontSyncFilesOlderThanThis(), _ageField, QString(), this));
    auto* sample = new QLabel(l.dontSyncFilesOlderThanThisSample(), this);
    sample->setTextFormat(Qt::PlainText);
    // The left indent of 28 pixels moves the sample past the check box, towards the label it
    // explains.
    sample->setContentsMargins(28, 0, 0, 0);
    QFont small = sample->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    sample->setFont(small);
    sample->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::onSurfaceVariant).name()));
    layout->addWidget(sample);

    _depthBox = new QCheckBox(this);
    _depthBox->setObjectName(QStringLiteral("maxDepthEnabled"));
    _depthField = new QLineEdit(this);
    _depthField->setObjectName(QStringLiteral("maxDepth"));
    // The pattern accepts digits or nothing at all, so the field can be emptied again: "12"
    // passes, "-1" and "1.5" do not.
    _depthField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _depthField));
    layout->addLayout(filterLimitRow(_depthBox, l.dontSyncFolderOverThisDepth(), _depthField, QString(), this));

    // Makes the handler for one switch of the form, chosen by a pointer to member, so that the
    // three boxes share one body. The inner lambda copies this and member, because it runs long
    // after the constructor has returned.
    const auto boxChanged = [this](bool JobConfigForm::*member) {
        return [this, member](bool on) {
            // toggled also fires for setChecked() from code, so the handler has to stay quiet
            // while setFieldsFromForm() fills the widgets.
            if (_settingFields)
                return;
            _state.form.*member = on;
            emit filtersChanged();
        };
    };
    // The text counterpart of boxChanged. Limits are stored as typed, with no conversion to a
    // number, so on the way to "10" the form holds "1" for a moment and filtersChanged() is
    // emitted for both.
    const auto textChanged = [this](QString JobConfigForm::*member) {
        return [this, member](const QString& text) {
            if (_settingFields)
                return;
            _state.form.*member = text;
            emit filtersChanged();
        };
    };
    connect(_sizeBox, &QCheckBox::toggled, this, boxChanged(&JobConfigForm::maxSizeEnabled));
    connect(_ageBox, &QCheckBox::toggled, this, boxChanged(&JobConfigForm::maxAgeEnabled));
    connect(_depthBox, &QCheckBox::toggled, this, boxChanged(&JobConfigForm::maxDepthEnabled));
    connect(_sizeField, &QLineEdit::textChanged, this, textChanged(&JobConfigForm::maxSize));
    connect(_ageField, &QLineEdit::textChanged, this, textChanged(&JobConfigForm::maxAge));
    connect(_depthField, &QLineEdit::textChanged, this, textChanged(&JobConfigForm::maxDepth));

    auto* specify = new QLabel(l.specifyWhichFilesOrFileTypesToExclude(), this);
    specify->setTextFormat(Qt::PlainText);
    specify->setWordWrap(true);
    layout->addWidget(specify);

    // The controller belongs to the box, so _controller can be used only from here on. Anything
    // that loads or changes the tree must come later.
    _box = new FilterTreeBox(_tree.roots(), this);
    _controller = _box->controller();
    connect(_box, &FilterTreeBox::tickTapped, this, &JobFiltersPage::toggleTick);
    connect(_box, &FilterTreeBox::expanderTapped, this, &JobFiltersPage::toggleExpansion);
    connect(_box, &FilterTreeBox::removeTapped, this, &JobFiltersPage::removeRule);
    layout->addWidget(_box);

    auto* addRow = new QHBoxLayout();
    _addField = new QLineEdit(this);
    _addField->setObjectName(QStringLiteral("filterRuleField"));
    _addField->setAccessibleName(l.fileNameOrFileExtension());
    _addField->setFixedWidth(320);
    _addField->setPlaceholderText(l.fileNameOrFileExtension());
    _addField->setToolTip(l.fileNameOrFileExtensionTooltip());
    _addButton = new QPushButton(noMnemonic(l.add()), this);
    _addButton->setObjectName(QStringLiteral("filterRuleAdd"));
    connect(_addButton, &QPushButton::clicked, this, &JobFiltersPage::addRule);
    keepReturnInField(_addField, [this] { addRule(); });
    addRow->addWidget(_addField);
    addRow->addWidget(_addButton);
    addRow->addStretch();
    layout->addLayout(addRow);
    layout->addStretch();

    // This comes after the widgets and the controller exist, since it uses both. The
    // filtersChanged() it emits goes out before a caller can have connected to the page.
    loadFromState();
    // An edited job arrives after the dialog was built.
    if (auto* dialog = qobject_cast<JobDialog*>(parent)) {
        // With a parent that is no JobDialog the cast gives null, and whoever changes the state
        // must call loadFromState() itself. A failed load leaves the step as it was.
        connect(dialog, &JobDialog::loadFinished, this, [this](bool ok) {
            if (ok)
                loadFromState();
        });
    }
}

JobFiltersPage::~JobFiltersPage() = default;

QWidget* JobFiltersPage::treeView() const { return _box->view(); }

// Copies the six limit values from the form into the widgets. Without the flag, each value that
// differs would be written back and announced by its own filtersChanged(), up to six times for one
// load.
void JobFiltersPage::setFieldsFromForm()
{
    _settingFields = true;
    const JobConfigForm& form = _state.form;
    _sizeBox->setChecked(form.maxSizeEnabled);
    _sizeField->setText(form.maxSize);
    _ageBox->setChecked(form.maxAgeEnabled);
    _ageField->setText(form.maxAge);
    _depthBox->setChecked(form.maxDepthEnabled);
    _depthField->setText(form.maxDepth);
    _settingFields = false;
}

// The order matters. The tree is reset and filled from the form before treeChanged() stores it
// back; storing first would overwrite the saved rules with those of the old tree.
void JobFiltersPage::loadFromState()
{
    _tree.reset();
    _tree.loadStored(_state.form.excludeRules, _state.form.excludeRulesEnabled);
    // The controller keeps its own list of roots, so it has to be given the tree's roots again
    // after the reset.
    _controller->setRoots(_tree.roots());
    setFieldsFromForm();
    treeChanged();
}

// The preset is read into the form and the tree together. If the text is refused, the method
// returns before it touches a widget or emits a signal.
bool JobFiltersPage::applyPreset(const QString& json)
{
    if (!applyFilterPresetJson(json, _state.form, _tree))
        return false;
    // A fresh tree: every row starts collapsed again.
    for (const FilterTreeNodePtr& root : _controller->roots())
        _controller->setExpansionState(root, false);
    // The loop above needs the controller's previous list, so the list is replaced only after
    // those rows were collapsed.
    _controller->setRoots(_tree.roots());
    setFieldsFromForm();
    treeChanged();
    return true;
}

// The common end of a change to the tree. The form is written first, so a listener of
// filtersChanged() already finds the new rules in the state.
void JobFiltersPage::treeChanged()
{
    _tree.storeInto(_state.form);
    _controller->notifyListeners();
    emit filtersChanged();
}

void JobFiltersPage::toggleTick(const FilterTreeNodePtr& node)
{
    _tree.toggle(node.get());
    treeChanged();
}

// Being open or closed concerns the view alone. Nothing is stored in the form and filtersChanged()
// is not emitted.
void JobFiltersPage::toggleExpansion(const FilterTreeNodePtr& node)
{
    _controller->toggleExpansion(node);
}

// The tree may refuse a node by returning false; then nothing is stored or announced.
void JobFiltersPage::removeRule(const FilterTreeNodePtr& node)
{
    if (_tree.removeRule(node.get()))
        treeChanged();
}

// Passes the field's text to the tree unchecked; whether it makes a rule is decided there. The
// field is cleared in either case.
void JobFiltersPage::addRule()
{
    _tree.addRule(_addField->text());
    // The branch is opened before treeChanged() notifies the view, so that a new rule is not
    // hidden under a closed row.
    _controller->setExpansionState(_tree.others(), true);
    _addField->clear();
    treeChanged();
}

} // namespace cirrodesk
