#pragma once

#include "remotes/upstream_entries.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cirrodesk {

// A folder picked for an upstream: the remote's name (the local root for a
// local folder) and the path on it.
struct PickedRemoteFolder {
    QString remote;
    QString path;
    bool isLocal = false;
};

// The rows that edit the "upstreams" option of a union (one remote path per
// row) or combine remote (a directory and a remote path per row). Every
// change is written back into the option's text through writeBack.
class UpstreamsEditor : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        bool combine = false;
        QString optionName;
        QString optionHelp;
        bool required = false;
        std::function<void(const QString& text)> writeBack;
        // Opens the folder picker, on remote at path when given.
        std::function<QCoro::Task<std::optional<PickedRemoteFolder>>(QWidget* parent, std::optional<QString> remote,
                                                                     QString path)>
            pickFolder;
    };

    explicit UpstreamsEditor(Setup setup, QWidget* parent = nullptr);

    // One row from an entry text (quoted when it holds a space).
    void addUpstreamField(const QString& initialText = QString());
    void removeUpstreamField(int index);
    // Replaces every row by the entries of a stored value, then writes back.
    void loadStoredValue(const QString& value);
    // The option's text as the rows give it.
    QString optionText() const;
    void syncUpstreamsBackToOption();

    int rowCount() const;
    bool isCombine() const { return _setup.combine; }
    // Union: the row's field; combine: its directory and remote fields.
    QLineEdit* unionField(int row) const;
    QLineEdit* combineDirField(int row) const;
    QLineEdit* combineRemoteField(int row) const;
    QPushButton* addButton() const { return _add; }
    // Sets a row from a picked folder, as the folder button does.
    void applyPickedFolder(int row, const PickedRemoteFolder& folder);

    static QCoro::Task<void> pickFolderForRow(QPointer<UpstreamsEditor> self, QPointer<QLineEdit> field);

private:
    struct Row {
        QWidget* widget = nullptr;
        QLineEdit* first = nullptr;  // union field, or the combine directory
        QLineEdit* second = nullptr; // combine remote
        QLabel* firstError = nullptr;
        QLabel* secondError = nullptr;
    };
    QLineEdit* makeField(const QString& text, QLabel** error);
    void appendRow(const QString& entry);
    void updateErrors();
    int rowOf(const QLineEdit* field) const;

    Setup _setup;
    QList<Row> _rows;
    QVBoxLayout* _rowsLayout;
    QPushButton* _add;
};

} // namespace cirrodesk
