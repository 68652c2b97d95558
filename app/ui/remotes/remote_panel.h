#pragma once

#include "base/hook.h"
#include "remotes/remote_item.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cirrodesk {

struct RemoteAbout;

// How a set of remotes is shown: cards in a grid or rows of a table.
enum class RemoteViewMode { grid, list };

// A thin horizontal line in the theme's outline colour, between the parts of
// a card and between the rows of the table.
QFrame* remoteDivider(QWidget* parent);

// One remote of the selected connection as a grid card or a table row: its
// icon, name and type, how much of its storage is used, a badge when its
// password sign-in was rejected, and its open, edit and delete buttons. The
// host passes onChanged, run after the remote was edited, deleted or signed
// in again from the badge, so that it can reload its list.
class RemotePanel : public QWidget {
    Q_OBJECT
public:
    RemotePanel(RemoteItem remote, std::function<void()> onChanged, RemoteViewMode mode, QWidget* parent = nullptr);
    // A card in an explorer panel without tabs (browse mode): Edit and Open
    // only, and Open puts the remote's tab in that panel.
    RemotePanel(RemoteItem remote, std::function<void()> onChanged, int browsePanelIndex, QWidget* parent = nullptr);

    const RemoteItem& remote() const { return _remote; }
    RemoteViewMode viewMode() const { return _mode; }
    bool isBrowseMode() const { return _browsePanelIndex.has_value(); }
    QLabel* nameLabel() const { return _name; }
    // The usage text ("Not measured" or the legend), null while pending or
    // while the badge stands in its place.
    QLabel* usageLabel() const { return _usage; }
    // The ring of a card with usage figures; null otherwise.
    QWidget* usageDonut() const { return _donut; }
    // Null while no sign-in failure applies.
    QPushButton* signInBadge() const { return _badge; }
    QPushButton* openButton() const { return _open; }
    // Null on a local remote's card in browse mode.
    QPushButton* editButton() const { return _edit; }
    // Null in browse mode.
    QPushButton* deleteButton() const { return _delete; }

    // The password-login remote behind this one whose rejected sign-in is
    // recorded for the selected connection, with its reason; none when none.
    struct AppliedFailure {
        QString remote;
        QString reason;
    };
    static std::optional<AppliedFailure> signInFailureOf(const QString& remote);
    // The alias remotes that point into remote ("remote:" at the start of
    // their "remote" option), in list order.
    static QStringList aliasesOf(const QString& remote, const QList<RemoteItem>& remotes);

    static QCoro::Task<void> openInExplorer(QPointer<RemotePanel> self);
    static QCoro::Task<void> editRemote(QPointer<RemotePanel> self);
    static QCoro::Task<void> deleteRemote(QPointer<RemotePanel> self);
    static QCoro::Task<void> openSignInFailure(QPointer<RemotePanel> self);

    // The delete confirmation; true for Delete. Tests replace it.
    static inline Hook<QCoro::Task<bool>(QWidget* context, QString remote)> confirmDelete { "RemotePanel::confirmDelete",
                                                                                         realDefault };

private:
    void watchSignInFailures();
    void build();
    void fillUsage();
    void clearUsageArea();
    static QCoro::Task<void> loadUsage(QPointer<RemotePanel> self, QString remote, int generation);
    void showUsage(const std::optional<RemoteAbout>& about);
    bool canEdit() const;

    RemoteItem _remote;
    std::function<void()> _onChanged;
    RemoteViewMode _mode;
    std::optional<int> _browsePanelIndex;
    std::optional<AppliedFailure> _failure;
    int _generation = 0;
    QWidget* _usageArea = nullptr;
    QVBoxLayout* _usageLayout = nullptr;
    QLabel* _name = nullptr;
    QLabel* _usage = nullptr;
    QWidget* _donut = nullptr;
    QPushButton* _badge = nullptr;
    QPushButton* _open = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _delete = nullptr;
};

} // namespace cirrodesk
