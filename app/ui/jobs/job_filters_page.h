#pragma once

// The filters step of the job dialog: the preset buttons, the size, age and
// depth limits, the exclusion tree of file types with the user's own rules,
// and the row that adds a rule. Every change is written into the dialog's
// JobEditorState at once.

#include "jobs/job_editor_state.h"
#include "jobs/job_filter_tree.h"
#include "ui/components/filter_tree_box.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace cirrodesk {

class JobFiltersPage : public QWidget {
    Q_OBJECT
public:
    explicit JobFiltersPage(JobEditorState& state, QWidget* parent = nullptr);
    ~JobFiltersPage() override;

    // Rebuilds the step from the state's form (after a saved job was read).
    void loadFromState();
    // Applies a preset's JSON text; false when it is no JSON object.
    bool applyPreset(const QString& json);
    // The JSON text of a preset of the current filters.
    QString presetJson() const { return buildFilterPresetJson(_state.form, _tree); }

    JobFilterTree& tree() { return _tree; }
    FilterTreeController* treeController() const { return _controller; }
    QWidget* treeView() const;
    QCheckBox* sizeBox() const { return _sizeBox; }
    QLineEdit* sizeField() const { return _sizeField; }
    QCheckBox* ageBox() const { return _ageBox; }
    QLineEdit* ageField() const { return _ageField; }
    QCheckBox* depthBox() const { return _depthBox; }
    QLineEdit* depthField() const { return _depthField; }
    QLineEdit* addField() const { return _addField; }
    QPushButton* addButton() const { return _addButton; }
    QPushButton* savePresetButton() const { return _savePreset; }
    QPushButton* loadPresetButton() const { return _loadPreset; }

    // The row actions (taps on a row's parts).
    void toggleTick(const FilterTreeNodePtr& node);
    void toggleExpansion(const FilterTreeNodePtr& node);
    void removeRule(const FilterTreeNodePtr& node);
    void addRule();

signals:
    // The step's values changed (tests and the dialog's listeners).
    void filtersChanged();

private:
    void setFieldsFromForm();
    void treeChanged();

    JobEditorState& _state;
    JobFilterTree _tree;
    FilterTreeController* _controller = nullptr;
    FilterTreeBox* _box = nullptr;
    QCheckBox* _sizeBox = nullptr;
    QLineEdit* _sizeField = nullptr;
    QCheckBox* _ageBox = nullptr;
    QLineEdit* _ageField = nullptr;
    QCheckBox* _depthBox = nullptr;
    QLineEdit* _depthField = nullptr;
    QLineEdit* _addField = nullptr;
    QPushButton* _addButton = nullptr;
    QPushButton* _savePreset = nullptr;
    QPushButton* _loadPreset = nullptr;
    bool _settingFields = false;
};

} // namespace cirrodesk
