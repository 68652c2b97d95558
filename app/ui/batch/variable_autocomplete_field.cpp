/*
 * Completes "{{...}}" variables at the caret of a line edit and lists the errors of its text. A
 * change of text, caret or selection recomputes _suggestions from the current steps and shows one
 * row for each, so the picked index leads back to the same entry. variableOpenStart decides where
 * the typed part begins, both for finding suggestions and for replacing that part on a pick.
 * Choosing a step id leaves the variable open, so a second pick can add the output name.
 */
#include "ui/batch/variable_autocomplete_field.h"

#include "batch/batch_context.h"
#include "batch/batch_output_vars.h"
#include "batch/variable_resolver.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Matched by position with BatchContext::systemVariables(): the two must keep the same order, and
// this array needs an entry for each variable there.
const char* const kVariableSystemDescriptions[] = { "Today (yyyy-MM-dd)", "Now (HH-mm-ss)",
                                                     "Now (yyyy-MM-dd_HH-mm-ss)", "Batch start time" };

// Where the typed part of an open "{{" before the caret starts; -1 when the
// caret is not inside an open variable.
int variableOpenStart(const QString& text, int caret)
{
    if (caret < 2 || caret > text.size())
        return -1;
    // The search starts at caret - 2, the last place where a whole "{{" still lies before the
    // caret. In "a{{st" with the caret at 5 it starts at 3 and finds the braces at 1, so the typed
    // part starts at 3.
    const int open = int(text.lastIndexOf(QStringLiteral("{{"), caret - 2));
    if (open < 0)
        return -1;
    const int start = open + 2;
    // A "}}" between the braces and the caret means that the variable is closed: in "{{x}} b" a
    // caret at the end gets -1.
    if (QStringView(text).mid(start, caret - start).contains(QStringLiteral("}}")))
        return -1;
    return start;
}

} // namespace

VariableAutocompleteField::VariableAutocompleteField(StepsSource steps, std::function<int()> editedIndex,
                                                     std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _steps(std::move(steps))
    , _editedIndex(std::move(editedIndex))
    , _onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    _edit = new BatchSuggestionLineEdit(320, 220, true, this);
    layout->addWidget(_edit);
    _error = batchSuggestionErrorLabel(QStringLiteral("batchVariableErrors"), this);
    layout->addWidget(_error);
    // The index comes from the rows last shown, so it is checked against the list as it stands
    // now.
    _edit->onPick = [this](int index) {
        if (index >= 0 && index < _suggestions.size())
            insertSuggestion(_suggestions[index]);
    };
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_onChanged)
            _onChanged(text);
        // Runs after the callback, so that a change the owner makes to the steps is already seen
        // by the check.
        refreshErrors();
    });
    connect(_edit, &QLineEdit::textChanged, this, [this] {
        onTextOrCaretChanged();
        refreshErrors();
    });
    connect(_edit, &QLineEdit::cursorPositionChanged, this, [this] { onTextOrCaretChanged(); });
    connect(_edit, &QLineEdit::selectionChanged, this, [this] { onTextOrCaretChanged(); });
}

QList<VarSuggestion> VariableAutocompleteField::computeSuggestions(const QString& text, int selectionStart,
                                                                   int selectionEnd,
                                                                   const QList<BatchEditorStep>& steps,
                                                                   int editedIndex)
{
    QList<VarSuggestion> out;
    // A real selection gives no suggestions; there has to be a single caret, given as two equal
    // positions.
    if (selectionStart < 0 || selectionEnd < 0 || selectionStart != selectionEnd)
        return out;
    const int caret = selectionEnd;
    const int start = variableOpenStart(text, caret);
    if (start < 0)
        return out;
    const QString typed = text.mid(start, caret - start);
    const int dot = int(typed.indexOf(u'.'));
    if (dot < 0) {
        const QStringList& system = BatchContext::systemVariables();
        for (int i = 0; i < system.size(); ++i)
            if (system[i].startsWith(typed))
                out.append({ system[i], system[i] + QStringLiteral("}}"),
                             QString::fromLatin1(kVariableSystemDescriptions[i]) });
        // Steps from the edited one onwards are left out: with editedIndex 2, just steps 0 and 1
        // are offered. The inserted text ends in a dot, not in "}}", which keeps the variable open
        // for the outputs.
        for (int i = 0; i < editedIndex && i < steps.size(); ++i)
            if (steps[i].id.startsWith(typed))
                out.append({ steps[i].id + u'.', steps[i].id + u'.',
                             operationMetaByType(steps[i].type).label + QStringLiteral(" outputs") });
        return out;
    }
    const QString stepId = typed.left(dot);
    const QString prefix = typed.mid(dot + 1);
    int position = -1;
    for (int i = 0; i < steps.size(); ++i)
        if (steps[i].id == stepId) {
            position = i;
            break;
        }
    // An unknown id, the edited step itself and later steps have no outputs to offer.
    if (position < 0 || position >= editedIndex)
        return out;
    for (const OutputVarInfo& output : outputVarsByType(steps[position].type))
        if (output.name.startsWith(prefix))
            out.append({ output.name, output.name + QStringLiteral("}}"), output.description });
    return out;
}

QStringList VariableAutocompleteField::validationErrors(const QString& text, const QList<BatchEditorStep>& steps,
                                                        int editedIndex)
{
    QStringList lines;
    if (text.isEmpty() || !VariableResolver::containsVariables(text))
        return lines;
    // The whole list goes in, later steps included, so that a pair's position is the step's index
    // and can be compared with editedIndex.
    QList<std::pair<QString, QString>> pairs;
    for (const BatchEditorStep& step : steps)
        pairs.append({ step.id, batchStepTypeName(step.type) });
    for (const VariableValidation& result : VariableResolver::validateForStep(text, editedIndex, pairs))
        if (!result.isValid)
            lines.append(result.variable + QStringLiteral(": ") + result.error.value_or(QString()));
    return lines;
}

void VariableAutocompleteField::onTextOrCaretChanged()
{
    // Without a selection QLineEdit gives -1 for its start and end, so the caret stands in for
    // both.
    const int start = _edit->hasSelectedText() ? _edit->selectionStart() : _edit->cursorPosition();
    const int end = _edit->hasSelectedText() ? _edit->selectionEnd() : _edit->cursorPosition();
    _suggestions = computeSuggestions(_edit->text(), start, end, _steps(), _editedIndex());
    QList<SuggestionRow> rows;
    for (const VarSuggestion& suggestion : _suggestions)
        rows.append({ suggestion.shown, suggestion.description, false });
    _edit->showRows(rows);
}

void VariableAutocompleteField::insertSuggestion(VarSuggestion suggestion)
{
    _edit->hidePopup();
    const QString text = _edit->text();
    const int caret = _edit->cursorPosition();
    int start = variableOpenStart(text, caret);
    if (start < 0)
        return;
    // After a dot only the output part is replaced. In "{{step1.ou" the typed part starts at 2 and
    // its dot is at 5, so start becomes 8 and "{{step1." stays in front of the inserted text.
    const int dot = int(QStringView(text).mid(start, caret - start).indexOf(u'.'));
    if (dot >= 0)
        start += dot + 1;
    const QString updated = text.left(start) + suggestion.inserted + text.mid(caret);
    {
        // One recomputation after the caret is in place.
        const QSignalBlocker quiet(_edit);
        _edit->setText(updated);
        _edit->setCursorPosition(start + int(suggestion.inserted.size()));
    }
    // The blocked signals did not reach the constructor's handlers, so the suggestions, the owner
    // and the errors are brought up to date by hand.
    onTextOrCaretChanged();
    if (_onChanged)
        _onChanged(updated);
    refreshErrors();
}

void VariableAutocompleteField::refreshErrors()
{
    const QStringList lines = validationErrors(_edit->text(), _steps(), _editedIndex());
    // At most three lines are shown, which bounds the height of the label; further errors appear
    // once earlier ones are gone.
    _error->setText(lines.mid(0, 3).join(u'\n'));
    _error->setVisible(!lines.isEmpty());
}

} // namespace cirrodesk
