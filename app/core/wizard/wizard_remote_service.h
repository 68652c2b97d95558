#pragma once

// How the wizard's steps create, check, describe and remove a remote. The
// steps never talk to the remote-control client for that themselves; they use
// the installed WizardRemoteService, so that another implementation can be put
// in its place.

#include "rc/api_config.h"
#include "rc/provider_item.h"
#include "remotes/backend_catalogues.h"
#include "wizard/wizard_sftp_host_key.h"
#include "wizard/wizard_state.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// The outcome of a creation.
struct WizardRemoteCreation {
    // The remote now exists in rclone's configuration because this call made it.
    bool created = false;
    // A remote of that name existed before (or it could not be told).
    bool existedBefore = false;
    bool operator==(const WizardRemoteCreation&) const = default;
};

// The provider type an option of the item is tested against: the item's own
// "provider" option when set, else its catalogue key.
QString catalogProviderType(const NewRemoteProviderItem& item);

class WizardRemoteService {
public:
    using CreatedCallback = std::function<void(WizardRemoteCreation creation)>;
    // Always handed a list of its own.
    using ChecksCallback = std::function<void(QList<WizardCheck> checks)>;

    WizardRemoteService() = default;
    virtual ~WizardRemoteService();
    WizardRemoteService(const WizardRemoteService&) = delete;
    WizardRemoteService& operator=(const WizardRemoteService&) = delete;

    // The installed service, else the process-wide WizardRemoteServiceImpl.
    static WizardRemoteService& instance();
    static void setInstance(WizardRemoteService* service);

    // Creates the remote, then checks connect, authenticate and list_root one
    // after the other. Check failures become failed rows; only an unexpected
    // error of the creation itself escapes.
    virtual QCoro::Task<WizardRemoteCreation> createAndVerify(QString name, NewRemoteProviderItem provider,
                                                              bool allowOverwrite, CreatedCallback onCreated,
                                                              ChecksCallback onChecks,
                                                              API::QuestionHandler onQuestion) = 0;
    // Before an sftp remote is created by an rclone on this machine: the
    // server's host keys, read, accepted through confirm and recorded; the
    // remote to create names the application's known-hosts file. Other
    // remotes come back unchanged.
    virtual QCoro::Task<WizardHostKeyOutcome> trustSftpHostKey(NewRemoteProviderItem provider,
                                                               WizardHostKeyConfirm confirm);
    // Notes the remote's type for the cache decision, then deletes it without
    // reloading the remote list.
    virtual QCoro::Task<bool> deleteRemote(QString name) = 0;
    virtual QCoro::Task<void> refreshRemoteList() = 0;
    virtual QCoro::Task<bool> clearFsCacheAfterRemoving(QStringList names) = 0;

    // The form rules of the configure step.
    virtual bool isOAuth(const NewRemoteProviderItem& item) const = 0;
    virtual QList<Option> necessaryOptions(const NewRemoteProviderItem& item) const = 0;
    virtual bool isValidRemoteName(const QString& text) const = 0;
    virtual std::optional<NewRemoteProviderItem> cloneProvider(const QString& key) const = 0;
    virtual bool hasMissingRequiredOptions(const NewRemoteProviderItem& item) const = 0;
    virtual QList<Example> dropdownExamplesFor(const Option& option, const QString& key) const = 0;
};

class WizardRemoteServiceImpl : public WizardRemoteService {
public:
    QCoro::Task<WizardRemoteCreation> createAndVerify(QString name, NewRemoteProviderItem provider,
                                                      bool allowOverwrite, CreatedCallback onCreated,
                                                      ChecksCallback onChecks,
                                                      API::QuestionHandler onQuestion) override;
    QCoro::Task<bool> deleteRemote(QString name) override;
    QCoro::Task<void> refreshRemoteList() override;
    QCoro::Task<bool> clearFsCacheAfterRemoving(QStringList names) override;

    bool isOAuth(const NewRemoteProviderItem& item) const override;
    QList<Option> necessaryOptions(const NewRemoteProviderItem& item) const override;
    bool isValidRemoteName(const QString& text) const override;
    std::optional<NewRemoteProviderItem> cloneProvider(const QString& key) const override;
    bool hasMissingRequiredOptions(const NewRemoteProviderItem& item) const override;
    QList<Example> dropdownExamplesFor(const Option& option, const QString& key) const override;

    // The backend type of each remote deleted through the service and not yet
    // passed to clearFsCacheAfterRemoving (none when the list did not know it).
    const QHash<QString, std::optional<QString>>& typesBeforeRemoval() const { return _typesBeforeRemoval; }

private:
    QHash<QString, std::optional<QString>> _typesBeforeRemoval;
};

} // namespace cirrodesk
