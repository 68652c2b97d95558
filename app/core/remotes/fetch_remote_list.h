#pragma once

// The remotes of the selected connection as the application sees them: the
// one place where views and services look a remote up by name, ask for its
// backend type and follow an alias to its target.

#include "base/hook.h"
#include "remotes/remote_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

namespace detail {
template <typename T>
struct Flight;
}

// Views compare by this order: the first two show a busy indicator.
enum class RemoteListState { initial, loading, success, error };

class FetchRemoteList : public QObject {
    Q_OBJECT
public:
    FetchRemoteList();
    ~FetchRemoteList() override;

    // The installed list, else the process-wide one.
    static FetchRemoteList& instance();
    // Installs a list owned elsewhere (tests); nullptr brings the process-wide
    // one back.
    static void setInstance(FetchRemoteList* list);
    // Tests only: the next instance() without an installed list is a new,
    // unloaded one, so a test never sees the remotes of the test before it.
    static void resetForTests();

    // (Re)loads the list; answers whether the load that serves this call
    // succeeded. A caller joins a load already running for the selected
    // connection; after a write (afterWrite), or when the running load is for
    // another connection, it is served by one further load that starts when
    // the running one ends, shared by every such caller.
    QCoro::Task<bool> fetchAllRemoteDetails(bool afterWrite = false);

    RemoteListState state() const { return _state; }
    // A copy of the list in list order.
    QList<RemoteItem> remoteItemList() const;
    QStringList remoteNames() const;

    // Waits while a load runs (at most waitLimit from the call); answers
    // whether the list is loaded.
    QCoro::Task<bool> waitUntilLoaded();

    // A remote by name (one trailing ":" ignored); "/" and drive roots are
    // local entries made on demand.
    std::optional<RemoteItem> getRemoteItem(const QString& name) const;
    // The same, with an alias followed one step to its target.
    std::optional<RemoteItem> resolveRemoteItem(const QString& name) const;
    // The backend type; an alias answers its target's type.
    std::optional<QString> getRemoteType(const QString& name) const;
    bool isDropboxBusiness(const QString& name) const;
    // Whether the remote is the photo library (its type is "skyalbum").
    bool isPhotoLibrary(const QString& name) const;
    // Drops the photo library's remote.
    void removeICloudRemote();

    // Fetches a listed remote's capabilities into its record (shared, once);
    // a failure is logged and leaves them unknown.
    QCoro::Task<void> fetchFsInfo(QString name);

    // How long waitUntilLoaded waits and how often it looks.
    std::chrono::milliseconds waitLimit { std::chrono::seconds(15) };
    std::chrono::milliseconds waitStep { std::chrono::milliseconds(100) };

    // What a load reads; replaceable for tests.
    struct Hooks {
        // The names; none when the daemon could not be asked.
        static inline Hook<QCoro::Task<std::optional<QStringList>>()> fetchRemoteNames {
            "FetchRemoteList::Hooks::fetchRemoteNames", realDefault };
    };

signals:
    void changed();

private:
    using Completion = std::shared_ptr<detail::Flight<bool>>;

    void _startFetch(Completion completion);
    static QCoro::Task<void> _runFetch(QPointer<FetchRemoteList> self, Completion completion);
    static QCoro::Task<bool> _fetchAllRemoteDetails(QPointer<FetchRemoteList> self);
    static std::optional<RemoteItem> _createRemoteItem(const nlohmann::ordered_json& config);
    static std::optional<RemoteItem> _loadICloudRemote();
    void _sortRemoteItems();
    void _fetchAllRemoteFeatures();
    void _setState(RemoteListState state);
    std::shared_ptr<RemoteItem> _find(const QString& name) const;
    static QString _selectedConnectionKey();

    QList<std::shared_ptr<RemoteItem>> _items;
    RemoteListState _state = RemoteListState::initial;
    Completion _running;
    QString _runningKey;
    Completion _queued;
};

} // namespace cirrodesk
