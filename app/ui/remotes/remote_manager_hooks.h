#pragma once

#include "base/hook.h"
#include "remotes/backend_catalogues.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// Removes the photo library's remote: its saved sign-in and its entry in the
// remote list; true when done.
QCoro::Task<bool> removePhotoLibraryRemote();

// What the remote manager and its remote panels need of screens and services
// that are built elsewhere.
struct RemoteManagerHooks {
    // Opens the new-remote provider picker; true when a remote was created
    // there.
    static inline Hook<QCoro::Task<bool>(QPointer<QWidget> context)> showNewRemoteDialog {
        "RemoteManagerHooks::showNewRemoteDialog", [](QPointer<QWidget>) -> QCoro::Task<bool> { co_return false; } };
    // How many NAS devices the network discovery holds now.
    static inline Hook<int()> discoveredNasCount { "RemoteManagerHooks::discoveredNasCount", [] { return 0; } };
    // The NAS dialog: its result map, none when it was closed without one.
    static inline Hook<QCoro::Task<std::optional<QVariantMap>>(QPointer<QWidget> context)> showNasDialog {
        "RemoteManagerHooks::showNasDialog",
        [](QPointer<QWidget>) -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; } };
    // Opens the remote form for a NAS with the provider entry chosen for its
    // connection method and the NAS dialog's result (device and method);
    // onAdded runs after a save. True when the remote was saved.
    static inline Hook<QCoro::Task<bool>(QPointer<QWidget> context, NewRemoteProviderItem provider,
                                         QVariantMap nasResult, std::function<void()> onAdded)>
        showNasRemoteForm { "RemoteManagerHooks::showNasRemoteForm",
                            [](QPointer<QWidget>, NewRemoteProviderItem, QVariantMap,
                               std::function<void()>) -> QCoro::Task<bool> { co_return false; } };
    // Records a usage event.
    static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent {
        "RemoteManagerHooks::logUsageEvent", [](const QString&, const QVariantMap&) {} };
    // Deletes the photo library's remote (it has no rclone configuration).
    static inline Hook<QCoro::Task<bool>()> deletePhotoLibraryRemote { "RemoteManagerHooks::deletePhotoLibraryRemote",
                                                                       realDefault, &removePhotoLibraryRemote };
};

} // namespace cirrodesk
