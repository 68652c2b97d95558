#pragma once

// The dialogs of the explorer's file actions: the drop confirmation, the
// delete confirmation, the name input of a new folder or a rename, the size
// and public-link dialogs and the alias dialog.

#include "rc/file_item.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QDialog;

namespace cirrodesk {

// "Are you sure you want to copy/move ... to <target>?" with the items in a
// table and the "Confirm drag and drop" box; true for OK.
QCoro::Task<bool> showDropConfirmDialog(QPointer<QWidget> context, QList<FileItem> items, bool move,
                                        QString targetName);
// The name a drop confirmation gives its target: the display name (else the
// name, else the last part of its path) of a folder below the remote's root,
// the remote for the root itself.
QString dropTargetName(const FileItem& folder);

// The delete confirmation: at most five names, then "• ..."; true for Delete.
QCoro::Task<bool> showDeleteConfirmDialog(QPointer<QWidget> context, QList<FileItem> items);
// The text under the delete confirmation's title.
QString deleteConfirmText(const QList<FileItem>& items);

// One line of text with a title, a hint and an action button; the text given
// (untrimmed) or none when cancelled. selectAll: the initial text is selected.
QCoro::Task<std::optional<QString>> showExplorerNameInputDialog(QPointer<QWidget> context, QString title,
                                                                QString hint, QString actionLabel,
                                                                QString initialText, bool selectAll);

// A waiting dialog with a spinner and "Loading..." that a click outside does
// not close; onCancel (when set) gets a Cancel button.
QDialog* openWaitingDialog(QWidget* context, const QString& title, std::function<void()> onCancel);
// The size result: "Path", "File Count" and "Total Size".
void showSizeResultDialog(QWidget* context, const QString& path, qint64 count, qint64 bytes);
// The link as selectable text with "Copy to Clipboard" and "Close".
void showPublicLinkDialog(QWidget* context, const QString& link);

// The alias dialog; create is called with the name typed when Create is
// pressed and answers whether the dialog may close.
QDialog* openCreateAliasDialog(QWidget* context, const QString& suggestedName,
                               std::function<QCoro::Task<bool>(QString name)> create);
// Only a-z, A-Z, 0-9, "_", "-" and "." of text, at most 80 of them.
QString aliasNameCharacters(const QString& text);

} // namespace cirrodesk
