#pragma once

// What the wizard's remote and folder pickers read and do: the names of the
// remotes, one level of folders, a remote's backend type, the local roots and
// the making of a new folder. Replaceable, so that tests can slow or fake it.

#include "rc/file_item.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QObject;

namespace cirrodesk {

class WizardFsService {
public:
    WizardFsService() = default;
    virtual ~WizardFsService();
    WizardFsService(const WizardFsService&) = delete;
    WizardFsService& operator=(const WizardFsService&) = delete;

    // The installed service, else the process-wide WizardFsServiceImpl.
    static WizardFsService& instance();
    static void setInstance(WizardFsService* service);

    // The names of the loaded remotes in the remote list's order.
    virtual QCoro::Task<QStringList> listRemotes() = 0;
    // The folders directly inside path on remote ("" is its root).
    virtual QCoro::Task<QList<FileItem>> listFolders(QString remote, QString path) = 0;
    // The backend type (an alias answers its target's), or none.
    virtual std::optional<QString> remoteType(const QString& remote) const = 0;
    // Makes the folder name inside parent on remote; true when it was made.
    virtual QCoro::Task<bool> createFolder(QString remote, QString parent, QString name, QPointer<QObject> ref) = 0;
    // "/" and, on a Windows host, its drive roots ("C:/", ...) instead.
    virtual QCoro::Task<QStringList> localRoots() = 0;
};

class WizardFsServiceImpl : public WizardFsService {
public:
    QCoro::Task<QStringList> listRemotes() override;
    QCoro::Task<QList<FileItem>> listFolders(QString remote, QString path) override;
    std::optional<QString> remoteType(const QString& remote) const override;
    QCoro::Task<bool> createFolder(QString remote, QString parent, QString name, QPointer<QObject> ref) override;
    QCoro::Task<QStringList> localRoots() override;
};

// The path one level down: path + "/" + name, or name at the root.
QString wizardChildPath(const QString& path, const QString& name);

} // namespace cirrodesk
