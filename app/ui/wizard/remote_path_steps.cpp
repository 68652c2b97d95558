#include "ui/wizard/remote_path_steps.h"

#include "ui/explorer/google_photos_notices.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_theme.h"

#include "explorer/google_photos_notice.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "wizard/wizard_controller.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

std::optional<QString> remotePathOptional(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

WizardRemotePathStep::WizardRemotePathStep(WizardController& controller, WizardRemotePathKind kind, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _kind(kind)
{
    setObjectName(kind == WizardRemotePathKind::source ? QStringLiteral("wizardSourceStep")
                      : kind == WizardRemotePathKind::dest ? QStringLiteral("wizardDestStep")
                                                           : QStringLiteral("wizardBrowsePathStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    QString title;
    QString subtitle;
    switch (kind) {
    case WizardRemotePathKind::source:
        title = l.wizardSelectSource();
        subtitle = l.wizardSelectSourceSub();
        break;
    case WizardRemotePathKind::dest:
        title = l.wizardSelectDest();
        subtitle = l.wizardSelectDestSub();
        break;
    case WizardRemotePathKind::browse:
        title = l.wizardBrowsePath();
        subtitle = l.wizardBrowsePathSub();
        break;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    column->addWidget(wizardTextLabel(title, WizardTheme::mono(22, 700), theme.text, this));
    column->addWidget(wizardTextLabel(subtitle, WizardTheme::mono(13), theme.textMuted, this));
    column->addWidget(new WizardSectionLabel(l.remote(), this));

    WizardRemoteChips::Inputs chipInputs;
    chipInputs.selectedRemote = remotePathOptional(remoteOf());
    chipInputs.onSelected = [this](const QString& remote) { selectRemote(remote); };
    chipInputs.includeLocalRoots = true;
    chipInputs.pinnedRemote = kind == WizardRemotePathKind::browse ? std::nullopt : state.createdRemoteName;
    chipInputs.task = state.task;
    _chips = new WizardRemoteChips(std::move(chipInputs), this);
    column->addWidget(_chips);

    if (kind == WizardRemotePathKind::source) {
        _photosNotice = new GooglePhotosSourceNotice(theme.text, theme.accent, theme.surface, theme.border,
                                                     [](const QUrl& url) { Platform::instance().openUrl(url); }, this);
        _photosNotice->setObjectName(QStringLiteral("wizardGooglePhotosNotice"));
        column->addWidget(_photosNotice);
    }
    if (kind == WizardRemotePathKind::dest) {
        _syncRootNotice = new WizardErrorBanner(l.wizardSyncRootRefused(), false, std::nullopt, std::nullopt, QString(),
                                                QString(), this);
        _syncRootNotice->setObjectName(QStringLiteral("wizardSyncRootNotice"));
        column->addWidget(_syncRootNotice);
    }

    WizardFolderList::Inputs folderInputs;
    folderInputs.remote = remoteOf();
    folderInputs.path = pathOf();
    folderInputs.onNavigate = [this](const QString& remote, const QString& path) { navigate(remote, path); };
    folderInputs.highlightSelection = true;
    folderInputs.allowCreateFolder = kind == WizardRemotePathKind::dest;
    _folders = new WizardFolderList(std::move(folderInputs), this);
    column->addWidget(_folders, 1);

    connect(&_controller, &WizardController::changed, this, &WizardRemotePathStep::refresh);
    refresh();
}

QString WizardRemotePathStep::remoteOf() const
{
    const WizardState& state = _controller.state();
    switch (_kind) {
    case WizardRemotePathKind::source:
        return state.srcRemote;
    case WizardRemotePathKind::dest:
        return state.dstRemote;
    case WizardRemotePathKind::browse:
        return state.browseRemote;
    }
    return {};
}

QString WizardRemotePathStep::pathOf() const
{
    const WizardState& state = _controller.state();
    switch (_kind) {
    case WizardRemotePathKind::source:
        return state.srcPath;
    case WizardRemotePathKind::dest:
        return state.dstPath;
    case WizardRemotePathKind::browse:
        return state.browsePath;
    }
    return {};
}

void WizardRemotePathStep::selectRemote(const QString& remote)
{
    // Choosing a remote, the chosen one included, starts again at its root.
    navigate(remote, QString());
}

void WizardRemotePathStep::navigate(const QString& remote, const QString& path)
{
    WizardJobChange change;
    switch (_kind) {
    case WizardRemotePathKind::source:
        change.srcRemote = remote;
        change.srcPath = path;
        _controller.setJob(change);
        break;
    case WizardRemotePathKind::dest:
        change.dstRemote = remote;
        change.dstPath = path;
        _controller.setJob(change);
        break;
    case WizardRemotePathKind::browse:
        _controller.setBrowse(path, remote);
        break;
    }
}

void WizardRemotePathStep::refresh()
{
    const QString remote = remoteOf();
    _chips->setSelectedRemote(remotePathOptional(remote));
    _folders->setLocation(remote, pathOf());
    if (_photosNotice)
        _photosNotice->setVisible(!remote.isEmpty() && needsGooglePhotosSourceNotice(remote));
    if (_syncRootNotice)
        _syncRootNotice->setVisible(isSyncIntoLocalRoot(_controller.state()));
}

} // namespace cirrodesk
