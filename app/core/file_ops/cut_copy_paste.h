#pragma once

// The explorer's own clipboard of files and folders, one per window process
// and separate from the system's: copy or cut puts entries on it, a paste
// copies or moves them into a folder.

#include "base/observable.h"
#include "rc/file_item.h"

#include <QList>

namespace cirrodesk {

class CutCopyPaste {
public:
    static const QList<FileItem>& items() { return _items; }
    // The entries were cut: a paste moves them.
    static bool isCut() { return _isCut; }
    static bool hasItems() { return !_items.isEmpty(); }

    // The clipboard holds this one entry, for copying or for moving.
    static void copyItem(const FileItem& item);
    static void cutItem(const FileItem& item);
    // Empties the clipboard; the cut flag keeps its value.
    static void clearItems();
    // Empties the clipboard, then, when the selection is not empty, holds a
    // snapshot of it for copying (cut false) or moving (cut true).
    static void putSelection(const QList<FileItem>& selection, bool cut);

private:
    static inline QList<FileItem> _items;
    static inline bool _isCut = false;
};

// The clipboard keys as one-shot signals: the window's key handler raises
// copy, cut or paste for Control or Command with C, X or V; the listing under
// the pointer acts on them once and lowers them. Copy waiting marks entries
// that wait to be pasted.
struct CopyCutPasteState {
    bool isCopyPressed = false;
    bool isCutPressed = false;
    bool isPastePressed = false;
    bool isCopyWaiting = false;
    bool operator==(const CopyCutPasteState&) const = default;
};

class CopyCutPasteStateNotifier : public Observable<CopyCutPasteState> {
public:
    using Observable::Observable;
    // The window's one set of signals, all false at first.
    static CopyCutPasteStateNotifier& instance();

    void setCopyPressed();
    void setCutPressed();
    void setPastePressed();
    void setCopyWaiting();
    void resetState() { set(CopyCutPasteState {}); }
};

} // namespace cirrodesk
