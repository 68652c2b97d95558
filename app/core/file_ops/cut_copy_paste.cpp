/*
 * Keeps the explorer's copied or cut entries in static members, next to a separate set of key
 * signals. Neither touches the other: the CutCopyPaste methods change the entries and the cut
 * flag, while the notifier's setters raise signals that stay up until resetState or another set
 * replaces them.
 */
#include "file_ops/cut_copy_paste.h"

#include "base/app_scoped.h"

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<CopyCutPasteStateNotifier> g_copyCutPasteStateNotifier;
} // namespace

void CutCopyPaste::copyItem(const FileItem& item)
{
    _isCut = false;
    _items = { item };
}

void CutCopyPaste::cutItem(const FileItem& item)
{
    _isCut = true;
    _items = { item };
}

void CutCopyPaste::clearItems()
{
    _items = {};
}

void CutCopyPaste::putSelection(const QList<FileItem>& selection, bool cut)
{
    clearItems();
    if (selection.isEmpty())
        return;
    _isCut = cut;
    _items = selection;
}

CopyCutPasteStateNotifier& CopyCutPasteStateNotifier::instance()
{
    return g_copyCutPasteStateNotifier.get([] { return new CopyCutPasteStateNotifier; });
}

void CopyCutPasteStateNotifier::setCopyPressed()
{
    // Starting from the current value keeps the other signals: a copy press while isCopyWaiting is
    // true leaves it true.
    CopyCutPasteState next = value();
    next.isCopyPressed = true;
    set(next);
}

void CopyCutPasteStateNotifier::setCutPressed()
{
    CopyCutPasteState next = value();
    next.isCutPressed = true;
    set(next);
}

void CopyCutPasteStateNotifier::setPastePressed()
{
    CopyCutPasteState next = value();
    next.isPastePressed = true;
    set(next);
}

void CopyCutPasteStateNotifier::setCopyWaiting()
{
    CopyCutPasteState next = value();
    next.isCopyWaiting = true;
    set(next);
}

} // namespace cirrodesk
