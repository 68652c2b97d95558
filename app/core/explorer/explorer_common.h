#pragma once

// What the explorer's views share for showing entries and for dragging them
// between folders: the kind of icon and the type label of an entry, and the
// rule that decides whether a folder takes a drag.

#include "rc/file_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace cirrodesk {

// The icon of a listing entry; the ui draws each kind.
enum class FileIconKind {
    parentFolder,  // ".."
    currentFolder, // "."
    folder,
    archive,
    application,
    article,
    pdf,
    image,
    audio,
    video,
    installer,
    genericFile,
};

// The text after the last "." of a name; the whole name when it has none.
QString fileExtensionOf(const QString& name);

FileIconKind displayIconKind(const FileItem& item);

// The label of a file type: a text of the interface language for the known extensions
// (compared case-sensitively), else the usual extension of the MIME type,
// else none.
std::optional<QString> displayFileType(const QString& extension, const QString& mimeType);

// The type cell of a listing row, in the interface language: empty for the
// ".." row, the folder text for every other folder, the file's type label
// otherwise (empty when it has none).
QString listingTypeText(const FileItem& item);

// Whether a folder takes the drop of the dragged items (all from one view;
// the first one's remote stands for all). targetRemoteType is the rclone type
// of the target's remote.
bool checkDropAcceptance(const QList<FileItem>& dragged, const FileItem& target, const QString& targetRemoteType);
// The same, with the target's type read from the remote list.
bool checkDropAcceptance(const QList<FileItem>& dragged, const FileItem& target);

// Whether a drop moves (else copies): within one remote a drag moves and
// Control makes it copy; between remotes it copies and Control makes it move.
bool dragMoves(const QString& draggedRemote, const QString& targetRemote, bool controlHeld);
// The name a drop target is shown by: its display name, else its name; when
// that is empty, its remote.
QString dragTargetLabel(const FileItem& target);

} // namespace cirrodesk
