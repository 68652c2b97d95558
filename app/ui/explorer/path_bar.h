#pragma once

// The top row of an explorer tab: the remote's name, the current folder's
// path as editable text with a pop-up of matching sub-folders that follows
// the keyboard, and the tab's buttons (create alias, view mode on a photo
// tab, mount, edit remote, reload).
// A typed path is always taken inside the current remote.

#include "remotes/remote_item.h"
#include "rc/file_item.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace cirrodesk {

class RemoteQuotaIndicator;

class PathBar : public QWidget {
    Q_OBJECT
public:
    explicit PathBar(QWidget* parent = nullptr);
    ~PathBar() override;

    void setRootItems(QList<RemoteItem> rootItems);
    // Shows the current folder: the remote label and, unless the user is
    // typing, the path.
    void showFolder(const FileItem& current);

    QLabel* remoteLabel() const { return _remoteLabel; }
    QLineEdit* pathEdit() const { return _pathEdit; }
    QToolButton* aliasButton() const { return _aliasButton; }
    QToolButton* editRemoteButton() const { return _editButton; }
    QToolButton* reloadButton() const { return _reloadButton; }
    QToolButton* mountButton() const { return _mountButton; }
    QToolButton* viewModeButton() const { return _viewModeButton; }
    // The view-mode button of a photo tab: thumbnails shown or the table.
    void setThumbnailMode(bool thumbnails);
    RemoteQuotaIndicator* quotaIndicator() const { return _quota; }
    // The pop-up while it is shown, else null.
    QListWidget* popup() const;
    int popupSelectedIndex() const { return _popupSelectedIndex; }

    // Checks a typed path inside the current remote and makes it current;
    // "Folder not found" when rclone finds nothing there.
    void handlePathChange(const QString& text);
    // The remote name, ":" and the path of the field; the text alone for a
    // folder without remote.
    QString fullPathWithRemote() const;
    // The alias name offered for a folder: on a local tab its name, else the
    // remote, "_" and its name; only a-z, A-Z, 0-9, "_", "-" and "." kept.
    static QString suggestedAliasName(bool localTab, const QString& remote, const QString& name);

    std::function<void(const FileItem& folder)> onFolderChosen;
    std::function<void()> onReload;
    std::function<void(const QString& suggestedName)> onCreateAlias;
    std::function<void()> onEditRemote;
    std::function<void()> onMount;
    std::function<void()> onToggleViewMode;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The reload and alias symbols in the theme's text colour.
    void refreshSymbols();
    void onPathTextChanged(const QString& text);
    void onPathFocusChange();
    bool handlePathKey(QKeyEvent* key);
    void showFolderPopup(const QString& text);
    void openPopup(const QList<FileItem>& entries);
    void removeOverlay();
    void placePopup();
    void selectFolderFromPopup(const FileItem& entry);
    void moveSelection(int index);
    void restoreText();
    bool aliasTab() const;
    bool localTab() const;
    bool photoTab() const;
    static QCoro::Task<void> fetchPopup(QPointer<PathBar> self, FileItem parent, QString filter);
    static QCoro::Task<void> checkPath(QPointer<PathBar> self, FileItem current, QString text, bool rootText);

    QList<RemoteItem> _rootItems;
    FileItem _current;
    QLabel* _remoteLabel = nullptr;
    QLineEdit* _pathEdit = nullptr;
    QToolButton* _aliasButton = nullptr;
    QToolButton* _editButton = nullptr;
    QToolButton* _viewModeButton = nullptr;
    QToolButton* _mountButton = nullptr;
    QToolButton* _reloadButton = nullptr;
    RemoteQuotaIndicator* _quota = nullptr;
    QPointer<QListWidget> _popup;
    QList<FileItem> _popupEntries;
    int _popupSelectedIndex = -1;
    bool _fetching = false;
    QTimer _typingTimer;
    QString _typedText;
};

} // namespace cirrodesk
