/*
 * Offers matching remote names under a line edit that has focus, and shows an error line beneath
 * it. Typing, caret moves and focus lead to onTextChanged, which rebuilds _suggestions and the
 * rows from the same list, so the index that onPick brings back finds the name that was shown. The
 * owner's callback hears of typing through textEdited and of a pick through selectRemote.
 */
#include "ui/batch/remote_text_field.h"

#include "batch/batch_step_validation.h"
#include "batch/variable_resolver.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

RemoteTextField::RemoteTextField(RemotesSource remotes, std::function<void(const QString&)> onChanged,
                                 QWidget* parent)
    : QWidget(parent)
    , _remotes(std::move(remotes))
    , _onChanged(std::move(onChanged))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    _edit = new BatchSuggestionLineEdit(260, 200, false, this);
    layout->addWidget(_edit);
    _error = batchSuggestionErrorLabel(QStringLiteral("batchRemoteError"), this);
    layout->addWidget(_error);
    _edit->onPick = [this](int index) {
        if (index >= 0 && index < _suggestions.size())
            selectRemote(_suggestions[index]);
    };
    _edit->onFocusIn = [this] { onTextChanged(); };
    // QLineEdit sends textEdited for the user's edits but not for setText, so the owner is not
    // told of text that code puts in. textChanged comes for both, which is why the suggestions and
    // the error hang on that one.
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (_onChanged)
            _onChanged(text);
    });
    connect(_edit, &QLineEdit::textChanged, this, [this] {
        onTextChanged();
        refreshError();
    });
    connect(_edit, &QLineEdit::cursorPositionChanged, this, [this] { onTextChanged(); });
}

QStringList RemoteTextField::filteredRemotes(const QSet<QString>& remotes, const QString& text)
{
    // A QSet has no fixed order, so the names must be sorted to keep the list steady.
    QStringList names(remotes.begin(), remotes.end());
    // By character code: capitals before small letters.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    const QString query = text.trimmed().toLower();
    if (query.isEmpty())
        return names;
    QStringList out;
    for (const QString& name : names)
        if (name.toLower().contains(query))
            out.append(name);
    return out;
}

QString RemoteTextField::remoteError(const QSet<QString>& remotes, const QString& text)
{
    // The look-up is by exact case, unlike the filter: with "Photos" configured, typing "photos"
    // offers that name but does not count as configured.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || VariableResolver::containsVariables(trimmed) || isLocalPath(trimmed)
        || remotes.contains(trimmed))
        return QString();
    return QStringLiteral("Remote \"") + trimmed + QStringLiteral("\" is not configured");
}

void RemoteTextField::onTextChanged()
{
    // Text set by code while the focus is elsewhere leaves the suggestions as they were.
    if (!_edit->hasFocus())
        return;
    _suggestions = filteredRemotes(_remotes(), _edit->text());
    const QString current = _edit->text().trimmed();
    QList<SuggestionRow> rows;
    for (const QString& name : _suggestions)
        rows.append({ name, QString(), name == current });
    _edit->showRows(rows);
}

// The name is taken by value: a pick passes an element of _suggestions, and setText can replace
// that list through textChanged while the name is still needed.
void RemoteTextField::selectRemote(QString name)
{
    _edit->hidePopup();
    _edit->setText(name);
    _edit->setCursorPosition(int(name.size()));
    if (_onChanged)
        _onChanged(name);
    refreshError();
}

void RemoteTextField::refreshError()
{
    const QString error = remoteError(_remotes(), _edit->text());
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

} // namespace cirrodesk
