#pragma once

// The one-line field of the step editor for texts that may hold batch
// variables (endpoint paths, the File List pattern). While the user types
// after "{{" it lists the matching system variables, the ids of the earlier
// steps and, after "stepN.", that step's outputs; a pick inserts the text at
// the caret. Under the field it shows the variable errors of its text.

#include "batch/batch_editor_step.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace cirrodesk {

class BatchSuggestionLineEdit;

struct VarSuggestion {
    QString shown;
    QString inserted;
    QString description;
    bool operator==(const VarSuggestion&) const = default;
};

class VariableAutocompleteField : public QWidget {
    Q_OBJECT
public:
    using StepsSource = std::function<QList<BatchEditorStep>()>;

    // steps: read at every use (the workspace's current list); editedIndex:
    // the position of the step being edited.
    VariableAutocompleteField(StepsSource steps, std::function<int()> editedIndex,
                              std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    // The suggestions for a text and caret (selection: its start and end).
    static QList<VarSuggestion> computeSuggestions(const QString& text, int selectionStart, int selectionEnd,
                                                   const QList<BatchEditorStep>& steps, int editedIndex);
    // The error lines of a text: "<variable>: <message>" for each invalid one.
    static QStringList validationErrors(const QString& text, const QList<BatchEditorStep>& steps, int editedIndex);

    BatchSuggestionLineEdit* lineEdit() const { return _edit; }
    QLabel* errorLabel() const { return _error; }
    const QList<VarSuggestion>& suggestions() const { return _suggestions; }
    void insertSuggestion(VarSuggestion suggestion);
    // Re-reads the errors (after the steps changed).
    void refreshErrors();

private:
    void onTextOrCaretChanged();

    BatchSuggestionLineEdit* _edit = nullptr;
    QLabel* _error = nullptr;
    StepsSource _steps;
    std::function<int()> _editedIndex;
    std::function<void(const QString&)> _onChanged;
    QList<VarSuggestion> _suggestions;
};

} // namespace cirrodesk
