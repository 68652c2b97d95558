#pragma once

#include "photo_library/icloud_session.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cirrodesk {

class ICloudAuth;

// The first sync of a library that was just signed in: it publishes the
// sign-in client and a photos service on its network access (whose cookie
// jar carries the session) in the library's holders and fills the photo
// cache through the library's first sync, which is one of its syncs (one at
// a time) and writes every page before it reads the next. A failed sync
// publishes "Sync failed" and stores no sync token, so the next sync
// completes the cache. The object deletes itself when the sync has ended.
class ICloudFirstSync : public QObject {
    Q_OBJECT
public:
    static const QString kNoDatabaseEndpoint; // "No CloudKit database endpoint available"

    ICloudFirstSync(ICloudSession session, std::shared_ptr<ICloudAuth> auth, QObject* parent = nullptr);
    ~ICloudFirstSync() override;

    // Starts the sync (once).
    void start();
    // Stops the sync after the request or write in flight: nothing more is
    // written or published, and the shared state at once stops showing a
    // running sync. The rows written so far stay.
    void cancel();
    bool cancelled() const { return *_stop; }
    // The dialog that watched the sync is gone; the sync goes on.
    void handOff();

    // Makes the signed-in library the photo remote: a new adapter over the
    // photo cache becomes the current one, and the remote list reloads (not
    // awaited).
    static void setUpRemote(const ICloudSession& session);

signals:
    // Photos stored so far and the expected total (-1: none known yet).
    void progressed(qint64 fetched, qint64 total);
    // The end, with the failure's text when it failed. Not emitted after
    // cancel().
    void ended(std::optional<QString> error);

private:
    static QCoro::Task<void> run(QPointer<ICloudFirstSync> self, ICloudSession session, std::shared_ptr<ICloudAuth> auth,
                                 std::shared_ptr<bool> stop);

    ICloudSession _session;
    std::shared_ptr<ICloudAuth> _auth;
    std::shared_ptr<bool> _stop;
    bool _started = false;
    bool _begun = false;
    bool _background = false;
};

} // namespace cirrodesk
