#pragma once

// The folder compare's exclude-rule dialog: the maximum file size, the tree
// of pattern groups with the user's own patterns under "Others", a row that
// adds a pattern, and a reset to the default selection. OK stores the choice
// through FilterSettingsNotifier; Cancel, the close button and Escape keep
// what was saved (a confirmed reset has already removed it).

#include "compare/filter_settings_notifier.h"
#include "jobs/job_filter_tree.h"
#include "ui/components/filter_tree_box.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace cirrodesk {

class FilterSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Records the usage event "show_filter_setting_dlg", opens the dialog
    // modal over the context's window and completes when it closes.
    static QCoro::Task<void> show(QPointer<QWidget> context);
    using QDialog::show;

    explicit FilterSettingsDialog(QWidget* parent = nullptr);

    // Reads the saved rules and builds the tree from them; the dialog does it
    // once after it is first shown.
    void load();
    bool isLoaded() const { return _loaded; }

    JobFilterTree& tree() { return _tree; }
    FilterTreeBox* treeBox() const { return _box; }
    FilterTreeController* treeController() const { return _box->controller(); }
    QCheckBox* sizeBox() const { return _sizeBox; }
    QLineEdit* sizeField() const { return _sizeField; }
    QLineEdit* addField() const { return _addField; }
    QPushButton* addButton() const { return _addButton; }
    QPushButton* resetButton() const { return _resetButton; }
    QPushButton* okButton() const { return _okButton; }
    QPushButton* cancelButton() const { return _cancelButton; }
    QToolButton* closeButton() const { return _closeButton; }

    // The row actions.
    void toggleTick(const FilterTreeNodePtr& node);
    void toggleExpansion(const FilterTreeNodePtr& node);
    void removeRule(const FilterTreeNodePtr& node);
    // Adds the add field's pattern under "Others"; a pattern that is no valid
    // glob is refused with its error and stays in the field. False when
    // nothing was added.
    bool addRule();
    // Asks, then removes the saved rules and shows the default selection.
    QCoro::Task<void> resetToDefault();
    // Stores the choice and closes; a size that does not fit is refused with
    // a message and the dialog stays open. False when refused.
    bool save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyForm(const CompareFilterForm& form);
    void treeChanged();
    static QCoro::Task<void> askReset(QPointer<FilterSettingsDialog> dialog);

    JobFilterTree _tree;
    FilterTreeBox* _box = nullptr;
    QStackedWidget* _pages = nullptr;
    QCheckBox* _sizeBox = nullptr;
    QLineEdit* _sizeField = nullptr;
    QLineEdit* _addField = nullptr;
    QPushButton* _addButton = nullptr;
    QPushButton* _resetButton = nullptr;
    QPushButton* _okButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    QToolButton* _closeButton = nullptr;
    bool _loaded = false;
    bool _loadScheduled = false;
};

} // namespace cirrodesk
