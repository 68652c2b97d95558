#pragma once

#include "nas/synology_device.h"
#include "remotes/backend_catalogues.h"
#include "remotes/remote_provider_info.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QWidget;

namespace cirrodesk {

// The first step of adding a remote: the user picks a storage provider,
// grouped in category tabs and narrowed by a search text, and the remote form
// opens for it. The photo library's entry opens its sign-in instead; a NAS
// found on the network is offered through a button of its own.
class NewRemoteDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the picker over context (the main page when null); true when a
    // remote was created through it, none otherwise. A remote made from a
    // picker opened by an explorer panel opens in that panel.
    static QCoro::Task<std::optional<bool>> show(QPointer<QWidget> context,
                                                 std::optional<int> openInPanelIndex = std::nullopt);

    explicit NewRemoteDialog(std::optional<int> openInPanelIndex, QWidget* parent = nullptr);
    ~NewRemoteDialog() override;

    // Recomputes the filtered entries and the grids for a search text.
    void filterSearchResults(const QString& text);

    // The tabs offered for a list of entries, in tab order.
    static QList<RemoteTabCategory> tabsFor(const QList<NewRemoteProviderItem>& entries);
    static QString tabLabel(RemoteTabCategory tab, const QObject* context = nullptr);
    // Whether an entry belongs to a tab's grid.
    static bool entryInTab(const NewRemoteProviderItem& entry, RemoteTabCategory tab);
    // Whether the backend type or the display name contains the search text,
    // letter case ignored.
    static bool matchesSearch(const NewRemoteProviderItem& entry, const QString& text);
    // The text cut into pieces of 65 characters, each followed by a line
    // break; "" for an empty text.
    static QString wrapText(const QString& text);

    // A cell was chosen: the remote form, or the photo library's sign-in.
    static QCoro::Task<void> showRemoteAddDialog(QPointer<NewRemoteDialog> self, NewRemoteProviderItem entry);
    static QCoro::Task<void> showRemoteAddDialogForProvider(QPointer<NewRemoteDialog> self, NewRemoteProviderItem entry,
                                                            std::optional<SynologyDevice> synologyDevice = std::nullopt,
                                                            std::optional<QString> synologyConnectionMethod = std::nullopt);
    static QCoro::Task<void> showICloudAuthWizard(QPointer<NewRemoteDialog> self);
    // The "Detected Synology NAS" button.
    static QCoro::Task<void> openDetectedNas(QPointer<NewRemoteDialog> self);

    const QList<NewRemoteProviderItem>& entries() const { return _entries; }
    const QList<NewRemoteProviderItem>& filteredEntries() const { return _filtered; }
    const QList<RemoteTabCategory>& tabs() const { return _tabs; }
    std::optional<int> openInPanelIndex() const { return _openInPanelIndex; }
    bool createdRemote() const { return _created; }
    // The display names in a tab's grid, in order.
    QStringList cellNames(RemoteTabCategory tab) const;
    // The cell of a display name in a tab's grid; null when it is not there.
    QWidget* cell(RemoteTabCategory tab, const QString& displayName) const;
    void selectTab(RemoteTabCategory tab);
    std::optional<RemoteTabCategory> currentTab() const;

    QLineEdit* searchField() const { return _search; }
    QTabBar* tabBar() const { return _tabBar; }
    QPushButton* nasButton() const { return _nas; }
    QToolButton* closeButton() const { return _close; }

private:
    void rebuildGrids();
    void refreshNasButton();
    void closeCreated();

    std::optional<int> _openInPanelIndex;
    QList<NewRemoteProviderItem> _entries;
    QList<NewRemoteProviderItem> _filtered;
    QString _searchText;
    QList<RemoteTabCategory> _tabs;
    bool _created = false;

    QLineEdit* _search = nullptr;
    QTabBar* _tabBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QPushButton* _nas = nullptr;
    QToolButton* _close = nullptr;
};

} // namespace cirrodesk
