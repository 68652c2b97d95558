#pragma once

// The one-line field in which the user names the remote of a step's
// endpoint. While it has focus it lists the configured remotes whose names
// contain what is typed; its error line says when the text names a remote
// that is not configured.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;

namespace cirrodesk {

class BatchSuggestionLineEdit;

class RemoteTextField : public QWidget {
    Q_OBJECT
public:
    using RemotesSource = std::function<QSet<QString>()>;

    // remotes: read at every use.
    RemoteTextField(RemotesSource remotes, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    // The names to offer for a text: sorted by character code; those whose
    // lower-case form contains the trimmed, lower-cased text.
    static QStringList filteredRemotes(const QSet<QString>& remotes, const QString& text);
    // "Remote "<t>" is not configured", or empty.
    static QString remoteError(const QSet<QString>& remotes, const QString& text);

    BatchSuggestionLineEdit* lineEdit() const { return _edit; }
    QLabel* errorLabel() const { return _error; }
    const QStringList& suggestions() const { return _suggestions; }
    void selectRemote(QString name);
    void refreshError();

private:
    void onTextChanged();

    BatchSuggestionLineEdit* _edit = nullptr;
    QLabel* _error = nullptr;
    RemotesSource _remotes;
    std::function<void(const QString&)> _onChanged;
    QStringList _suggestions;
};

} // namespace cirrodesk
