#pragma once

// The wizard's provider step: the provider tiles of the new remote, grouped
// into category tabs and narrowed by a search text, and a link that skips the
// remote steps when a suitable remote exists. Choosing a tile records the
// provider's catalogue key and moves on; the photo library's tile (browse task
// only) runs its sign-in instead and goes on with that remote.

#include "base/hook.h"
#include "ui/components/card_button.h"
#include "remotes/backend_catalogues.h"
#include "remotes/remote_provider_info.h"
#include "wizard/wizard_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVariantAnimation;

namespace cirrodesk {

class WizardController;

// One provider tile: a click, a double click, Space or Return chooses it.
class WizardProviderCell : public CardButton {
    Q_OBJECT
public:
    WizardProviderCell(const NewRemoteProviderItem& entry, std::function<void()> onChoose, QWidget* parent = nullptr);
    QString displayName() const { return _displayName; }
    bool isHovered() const { return _hovered; }
    bool hasBetaBadge() const { return _beta; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString _displayName;
    QPixmap _icon;
    bool _beta = false;
    bool _hovered = false;
    qreal _hoverLevel = 0; // 0..1, animated
    QVariantAnimation* _hoverAnimation;
};

class ProviderStep : public QWidget {
    Q_OBJECT
public:
    // The photo library's sign-in for the wizard: completes with true when an
    // account was signed in. The default runs the remote form's photo-library
    // sign-in (which answers false while the application has none) and then
    // reloads the remote list.
    static Hook<QCoro::Task<bool>(QPointer<QWidget> context)> wizardICloudAuthProvider;
    static QCoro::Task<bool> defaultWizardICloudAuth(QPointer<QWidget> context);

    explicit ProviderStep(WizardController& controller, QWidget* parent = nullptr);

    // The provider list the step offers, kept for the process once read with
    // entries; empty while rclone's backends were not loaded.
    static QList<NewRemoteProviderItem> catalog();
    static void resetCatalog();

    // The offered entries of a task, in list order.
    static QList<NewRemoteProviderItem> offeredEntries(const QList<NewRemoteProviderItem>& list,
                                                       std::optional<WizardTask> task);
    // Whether an entry passes a tab and the search text.
    static bool entryShown(const NewRemoteProviderItem& entry, RemoteTabCategory tab, const QString& search);

    const QList<RemoteTabCategory>& tabs() const { return _tabs; }
    QStringList cellNames(RemoteTabCategory tab) const;
    WizardProviderCell* cell(RemoteTabCategory tab, const QString& displayName) const;
    void selectTab(RemoteTabCategory tab);
    QLineEdit* searchField() const { return _search; }
    QTabBar* tabBar() const { return _tabBar; }
    QPushButton* skipLink() const { return _skip; }

private:
    void build();
    void rebuildGrids();
    void choose(const NewRemoteProviderItem& entry);
    static QCoro::Task<void> loadCatalog(QPointer<ProviderStep> self);
    static QCoro::Task<void> chooseICloud(QPointer<ProviderStep> self, QString providerKey);

    WizardController& _controller;
    std::optional<WizardTask> _task;
    QList<NewRemoteProviderItem> _entries;
    QList<RemoteTabCategory> _tabs;
    QString _searchText;
    bool _choosing = false;
    QLineEdit* _search = nullptr;
    QTabBar* _tabBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QPushButton* _skip = nullptr;
};

} // namespace cirrodesk
