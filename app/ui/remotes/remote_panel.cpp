/*
 * Shows one remote as a card or a list row, with its usage and its action buttons. Both
 * constructors go through watchSignInFailures() to build(), which lays out the fixed parts once;
 * fillUsage() then refills the usage area alone, with a sign-in failure badge, the photo library's
 * status, or a busy indicator that loadUsage() later replaces through showUsage(). The actions are
 * coroutines that can outlast the panel, so they hold it by QPointer and test it again after a
 * wait before touching it. A saved edit or a finished delete is reported through _onChanged.
 */
#include "ui/remotes/remote_panel.h"

#include "base/detached_task.h"
#include "base/filesize_formatter.h"
#include "explorer/sign_in_failure.h"
#include "connections/remote_sign_in_store.h"
#include "ipc/comm_server.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_config.h"
#include "rc/remote_about.h"
#include "rclone_config/fs_cache_after_config_change.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_provider_info.h"
#include "remotes/remote_quota_cache.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/remotes/icloud_sync_status_widget.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/remotes/remote_manager_hooks.h"
#include "ui/remotes/remote_sign_in_blocked_dialog.h"
#include "ui/remotes/remote_usage_donut.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// The photo library's own remote: it has no rclone configuration to edit.
const QString kRemotePanelPhotoLibraryType = QStringLiteral("skyalbum");

// The legend colours tie each legend line to its part of the bar or ring.
QColor remotePanelUsedColour() { return remoteUsageUsedColour(); }
QColor remotePanelFreeColour() { return remoteUsageFreeColour(); }
QColor remotePanelOtherColour() { return remoteUsageOtherColour(); }

// The result is rich text, so label and size are escaped before they go in. The three-argument
// arg() replaces all places in one pass, so a percent sign in a label is not taken for another
// placeholder. A negative count is shown as zero: -5 is formatted as 0.
QString remotePanelLegendLine(const QColor& colour, const QString& label, double bytes)
{
    return QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2 %3")
        .arg(colour.name(), label.toHtmlEscaped(), FileSizeFormatter::readableFileSize(std::max(bytes, 0.0)).toHtmlEscaped());
}

} // namespace

QFrame* remoteDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain-shadow frame draws its line in the WindowText colour, so that is the role to change.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::outlineVariant));
    line->setPalette(palette);
    return line;
}

RemotePanel::RemotePanel(RemoteItem remote, std::function<void()> onChanged, RemoteViewMode mode, QWidget* parent)
    : QWidget(parent)
    , _remote(std::move(remote))
    , _onChanged(std::move(onChanged))
    , _mode(mode)
{
    // Uses _remote because the parameter has been moved from. The name has to be set before the
    // panel is built, since the card's style sheet selects the panel by it.
    setObjectName(QStringLiteral("remotePanel_") + _remote.remoteName);
    watchSignInFailures();
}

// The variant for browsing has the card layout and no choice of mode; browsePanelIndex is kept for
// openInExplorer(), which passes it on with the remote's name.
RemotePanel::RemotePanel(RemoteItem remote, std::function<void()> onChanged, int browsePanelIndex, QWidget* parent)
    : QWidget(parent)
    , _remote(std::move(remote))
    , _onChanged(std::move(onChanged))
    , _mode(RemoteViewMode::grid)
    , _browsePanelIndex(browsePanelIndex)
{
    setObjectName(QStringLiteral("remotePanel_") + _remote.remoteName);
    watchSignInFailures();
}

void RemotePanel::watchSignInFailures()
{
    // Read before build(), which ends in fillUsage(): a remote that is already failing then gets
    // its badge at once and no usage request is started for it.
    _failure = signInFailureOf(_remote.remoteName);
    build();
    // Rebuilt only when a failure starts or stops applying.
    QPointer<RemotePanel> self(this);
    connect(&RemoteSignInStore::instance(), &RemoteSignInStore::changed, this, [self] {
        if (!self)
            return;
        // Comparing presence alone keeps unrelated changes of the store from restarting a usage
        // load. From none to a failure puts up the badge; from a failure to none brings back the
        // usage, read anew.
        const std::optional<AppliedFailure> now = signInFailureOf(self->_remote.remoteName);
        if (now.has_value() == self->_failure.has_value())
            return;
        self->_failure = now;
        self->fillUsage();
    });
}

// Checks the sign-in targets in the order given and returns the first that has a failure. The
// target is returned along with the reason because openSignInFailure() needs the name the failure
// is stored under, not just the panel's remote.
std::optional<RemotePanel::AppliedFailure> RemotePanel::signInFailureOf(const QString& remote)
{
    const RemoteSignInStore& store = RemoteSignInStore::instance();
    for (const QString& target : guardSignInTargetsOf(remote)) {
        if (const RemoteSignInFailurePtr failure = store.failureOf(target))
            return AppliedFailure { target, failure->reason };
    }
    return std::nullopt;
}

// Finds the alias remotes that point straight at this one; an alias of an alias is not followed.
// The colon in the prefix keeps similar names apart: for "work", the target "work:docs" matches
// and "work2:docs" does not. An alias without a "remote" option is skipped.
QStringList RemotePanel::aliasesOf(const QString& remote, const QList<RemoteItem>& remotes)
{
    QStringList names;
    const QString prefix = remote + u':';
    for (const RemoteItem& item : remotes) {
        if (item.remoteType != QStringLiteral("alias"))
            continue;
        const std::optional<QString> target = item.getTextOption(QStringLiteral("remote"));
        if (target && target->startsWith(prefix))
            names.append(item.remoteName);
    }
    return names;
}

bool RemotePanel::canEdit() const
{
    return _remote.remoteType != kRemotePanelPhotoLibraryType;
}

// Runs once per panel, from watchSignInFailures(). Later changes go through fillUsage(), so
// whatever must change with the sign-in state belongs in the usage area and not here.
void RemotePanel::build()
{
    const AppLocalizations& texts = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    const int iconSize = _mode == RemoteViewMode::list ? 28 : isBrowseMode() ? 24 : 32;

    auto* icon = new QLabel(this);
    // The record's own icon already shows an S3 or Koofr vendor through the
    // provider; the remote list stores an empty provider for every other
    // remote, which names no catalogue entry and must not hide that icon.
    QImage image = _remote.getIconImage(iconSize);
    if (image.isNull() && _remote.provider && !_remote.provider->isEmpty())
        image = RemoteItem::getIcon(getRemoteProviderInfoByName(*_remote.provider).remoteType, iconSize);
    // Last of three sources: the record's own icon, the one of its provider, then the local icon.
    if (image.isNull())
        image = RemoteItem::getLocalIconImage(iconSize);
    icon->setPixmap(QPixmap::fromImage(image));
    icon->setFixedSize(iconSize, iconSize);

    _name = new QLabel(_remote.remoteName, this);
    // Without this a QLabel guesses the format, and a name that looks like markup would be
    // rendered instead of shown as typed.
    _name->setTextFormat(Qt::PlainText);
    _name->setToolTip(_remote.remoteName);
    QFont bold = theme.font(_mode == RemoteViewMode::list ? TextStyle::bodyMedium : TextStyle::bodyLarge);
    bold.setBold(true);
    _name->setFont(bold);
    // An explicit minimum replaces the one a label derives from its text, so a long name is cut
    // off instead of forcing the panel wide. The tooltip still gives the whole name.
    _name->setMinimumWidth(40);
    auto* type = new QLabel(_remote.remoteType, this);
    type->setTextFormat(Qt::PlainText);
    type->setFont(theme.font(TextStyle::bodySmall));
    setThemePalette(type, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
    auto* nameColumn = new QVBoxLayout();
    nameColumn->setSpacing(0);
    nameColumn->addWidget(_name);
    nameColumn->addWidget(type);

    _open = new QPushButton(texts.open(), this);
    _open->setObjectName(QStringLiteral("remotePanelOpen"));
    followTheme(_open, [open = _open] { open->setIcon(appIcon(AppIcon::openInNew, AppTheme::current().color(ColorRole::primary))); });
    QPointer<RemotePanel> self(this);
    connect(_open, &QPushButton::clicked, this,
            [self] { runDetached(openInExplorer(self), QStringLiteral("Opening a remote"), self.data()); });
    // Browsing offers no delete, and a local remote has nothing to edit.
    if (!isBrowseMode() || !_remote.isLocal) {
        // Outside browsing the button is made for a local remote too. For the photo library it is
        // made but disabled by canEdit(), which editRemote() checks again.
        _edit = isBrowseMode() ? new QPushButton(appIcon(AppIcon::gear, theme.color(ColorRole::onSurfaceVariant)),
                                                 texts.edit(), this)
                               : new QPushButton(noMnemonic(texts.edit()), this);
        _edit->setObjectName(QStringLiteral("remotePanelEdit"));
        _edit->setEnabled(canEdit());
        connect(_edit, &QPushButton::clicked, this,
                [self] { runDetached(editRemote(self), QStringLiteral("Editing a remote"), self.data()); });
    }
    if (!isBrowseMode()) {
        _delete = new QPushButton(noMnemonic(texts.delete_()), this);
        _delete->setObjectName(QStringLiteral("remotePanelDelete"));
        connect(_delete, &QPushButton::clicked, this,
                [self] { runDetached(deleteRemote(self), QStringLiteral("Deleting a remote"), self.data()); });
    }

    // A widget of its own lets fillUsage() and showUsage() empty and refill this part without
    // disturbing the name or the buttons around it.
    _usageArea = new QWidget(this);
    _usageLayout = new QVBoxLayout(_usageArea);
    _usageLayout->setContentsMargins(0, 0, 0, 0);

    if (_mode == RemoteViewMode::list) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        auto* first = new QHBoxLayout();
        first->addWidget(icon);
        first->addLayout(nameColumn, 1);
        row->addLayout(first, 3);
        // With the usage column fixed, the name and the buttons share the rest 3 to 4 where their
        // minimum sizes allow: of 700 free pixels, 300 go to the name and 400 to the buttons.
        _usageArea->setFixedWidth(150);
        row->addWidget(_usageArea);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        buttons->addWidget(_open);
        // Added without a null test, unlike in the card below: list mode relies on both buttons
        // having been created above, which holds while isBrowseMode() is false.
        buttons->addWidget(_edit);
        buttons->addWidget(_delete);
        row->addLayout(buttons, 4);
    } else {
        // A QWidget subclass does not paint a style sheet's background and border by itself; this
        // attribute makes it do so.
        setAttribute(Qt::WA_StyledBackground);
        followTheme(this, [this] {
            const AppTheme& current = AppTheme::current();
            // Selecting by object name limits the border and background to the card itself; a rule
            // without a selector would also apply to the labels and buttons inside it.
            setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 10px; background: %3; }")
                              .arg(objectName(), current.color(ColorRole::outlineVariant).name(),
                                   current.color(ColorRole::surfaceContainerLow).name()));
        });
        // Room for a ring whose section titles fit.
        setMinimumHeight(isBrowseMode() ? 220 : 300);
        auto* card = new QVBoxLayout(this);
        card->setContentsMargins(12, 12, 12, 8);
        auto* header = new QHBoxLayout();
        header->addWidget(icon);
        header->addLayout(nameColumn, 1);
        card->addLayout(header);
        card->addWidget(remoteDivider(this));
        card->addWidget(_usageArea, 1);
        card->addWidget(remoteDivider(this));
        // The buttons share the card's width and never get narrower than
        // their label: the card is at least as wide as its buttons need (no
        // explicit minimum width, which would stand in for the label's).
        for (QPushButton* button : { _edit, _delete, _open }) {
            if (!button)
                continue;
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            if (isBrowseMode())
                button->setMinimumHeight(30);
        }
        auto* buttons = new QHBoxLayout();
        if (_edit)
            buttons->addWidget(_edit, 1);
        if (_delete) {
            buttons->addWidget(_delete, 1);
            buttons->addSpacing(20);
        }
        buttons->addWidget(_open, 1);
        card->addLayout(buttons);
    }
    // Comes last because it needs _usageArea and _usageLayout, and _failure as set by the caller.
    fillUsage();
}

// Empties the usage area for a refill. A layout item does not own its widget, so both are disposed
// of separately. The widget is hidden at once because deleteLater() waits for the event loop, and
// until then it would show beside its replacement. Callers must reset the pointers they keep to
// these widgets.
void RemotePanel::clearUsageArea()
{
    while (QLayoutItem* item = _usageLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void RemotePanel::fillUsage()
{
    // Makes any load still under way out of date. If a load started as generation 4 and a failure
    // arrives, the counter becomes 5, and the late answer is dropped instead of replacing the
    // badge.
    ++_generation;
    _usage = nullptr;
    _donut = nullptr;
    _badge = nullptr;
    clearUsageArea();
    const AppLocalizations& texts = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    // The failure is tested before the remote's type, so its badge also takes the place of the
    // photo library's status. Returning here means no usage is requested while the failure
    // applies.
    if (_failure) {
        _badge = new QPushButton(appIcon(AppIcon::errorCircle, theme.color(ColorRole::error)),
                                 texts.remoteSignInFailedBadge(), _usageArea);
        _badge->setObjectName(QStringLiteral("remotePanelSignInBadge"));
        _badge->setFlat(true);
        _badge->setToolTip(_failure->reason);
        QPalette palette = _badge->palette();
        palette.setColor(QPalette::ButtonText, theme.color(ColorRole::error));
        _badge->setPalette(palette);
        QPointer<RemotePanel> self(this);
        connect(_badge, &QPushButton::clicked, this,
                [self] { runDetached(openSignInFailure(self), QStringLiteral("Showing a sign-in failure")); });
        _usageLayout->addWidget(_badge, 0, Qt::AlignCenter);
        return;
    }
    if (_remote.remoteType == kRemotePanelPhotoLibraryType) {
        // The photo library shows its sync progress or its photo count.
        auto* status = new ICloudSyncStatusWidget(AppTheme::current().font(TextStyle::bodySmall).pixelSize(), _usageArea);
        _usageLayout->addWidget(status, 0, Qt::AlignCenter);
        return;
    }
    auto* pending = new BusyIndicator(_mode == RemoteViewMode::list ? 16 : 28, _usageArea);
    _usageLayout->addWidget(pending, 0, Qt::AlignCenter);
    // Name and generation are passed by value, so the load can run on and compare them after the
    // panel has changed or gone.
    runDetached(loadUsage(QPointer<RemotePanel>(this), _remote.remoteName, _generation),
                QStringLiteral("Reading a remote's usage"));
}

QCoro::Task<void> RemotePanel::loadUsage(QPointer<RemotePanel> self, QString remote, int generation)
{
    const std::optional<RemoteAbout> about = co_await remoteQuotaCacheProvider().get(remote);
    // The order matters: the panel may have been destroyed during the wait, and its generation can
    // be read only once it is known to exist.
    if (!self || self->_generation != generation)
        co_return;
    self->showUsage(about);
}

// Replaces the busy indicator with the result. The label starts out as "not measured" and keeps
// that text when there is no answer, or when the answer yields no legend line.
void RemotePanel::showUsage(const std::optional<RemoteAbout>& about)
{
    clearUsageArea();
    _donut = nullptr;
    const AppLocalizations& texts = textsOf(this);
    _usage = new QLabel(_usageArea);
    _usage->setObjectName(QStringLiteral("remotePanelUsage"));
    _usage->setFont(AppTheme::current().font(TextStyle::bodySmall));
    _usage->setTextFormat(Qt::PlainText);
    _usage->setText(texts.notMeasured());
    if (!about) {
        _usageLayout->addWidget(_usage, 0, Qt::AlignCenter);
        return;
    }
    QStringList lines;
    // Readings below 1, including the -1 tested for below, count as no free space, so they cannot
    // shrink the sum the bar is drawn from. With used 500 and free -1 the sum is 500 and the bar
    // is full.
    const double free = about->free < 1 ? 0 : about->free;
    if (_mode == RemoteViewMode::list) {
        // A row: a thin bar of used against used and free, and its legend.
        if (about->used >= 0) {
            lines.append(remotePanelLegendLine(remotePanelUsedColour(), texts.used(), about->used));
            if (about->free != -1)
                lines.append(remotePanelLegendLine(remotePanelFreeColour(), texts.free(), free));
            if (about->other != -1)
                lines.append(remotePanelLegendLine(remotePanelOtherColour(), texts.other(), about->other));
            const double sum = about->used + free;
            auto* bar = new QProgressBar(_usageArea);
            bar->setTextVisible(false);
            bar->setRange(0, 1000);
            // Drawn in thousandths because a progress bar takes int values, which byte counts can
            // exceed. Used 300 and free 100 give 300 / 400 * 1000 = 750; other is left out of the
            // sum. A sum below 1 sets 0 and avoids dividing by zero.
            bar->setValue(sum < 1 ? 0 : int(about->used / sum * 1000));
            bar->setFixedHeight(7);
            bar->setMaximumWidth(150);
            bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                              "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                                   .arg(remotePanelFreeColour().name(), remotePanelUsedColour().name()));
            _usageLayout->addWidget(bar, 0, Qt::AlignCenter);
        }
    } else {
        // A card: the ring above the legend when there is something to draw.
        if (about->used != -1)
            lines.append(remotePanelLegendLine(remotePanelUsedColour(), texts.used(), about->used));
        if (about->free != -1)
            lines.append(remotePanelLegendLine(remotePanelFreeColour(), texts.free(), free));
        if (about->other != -1)
            lines.append(remotePanelLegendLine(remotePanelOtherColour(), texts.other(), about->other));
        // The legend does not depend on the ring: without drawable data the card still lists the
        // known figures. When there is a ring, its stretch gives it the spare height above the
        // label.
        if (donutHasData(*about)) {
            _donut = new RemoteUsageDonut(*about, _usageArea);
            _usageLayout->addWidget(_donut, 1);
        }
    }
    if (!lines.isEmpty()) {
        // Rich text is switched on only for the legend, whose coloured dots and line breaks need
        // it.
        _usage->setTextFormat(Qt::RichText);
        _usage->setText(lines.join(QStringLiteral("<br>")));
    }
    _usageLayout->addWidget(_usage, 0, Qt::AlignCenter);
}

QCoro::Task<void> RemotePanel::openInExplorer(QPointer<RemotePanel> self)
{
    if (!self)
        co_return;
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_open_remote"), {});
    const QString name = self->_remote.remoteName;
    // The enclosing dialog goes first, so that the explorer is in view.
    for (QWidget* widget = self->parentWidget(); widget; widget = widget->parentWidget()) {
        // Closes the nearest enclosing dialog and no further one. A panel that is not inside a
        // dialog skips this and just opens its tab.
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->close();
            break;
        }
    }
    ExplorerNavigation::addRemoteTabInExplorer(name, self->_browsePanelIndex);
}

QCoro::Task<void> RemotePanel::editRemote(QPointer<RemotePanel> self)
{
    if (!self || !self->canEdit())
        co_return;
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_edit_remote"), {});
    const std::optional<bool> saved = co_await RemoteAddDialog::showEdit(QPointer<QWidget>(self.data()),
                                                                         self->_remote.remoteName);
    // No value from the dialog counts as not saved. The panel is tested again because it may have
    // gone while the form was open, and the callback because it may be empty.
    if (saved.value_or(false) && self && self->_onChanged)
        self->_onChanged();
}

// Refuses while aliases point at the remote, then asks, deletes, and only on success tells the
// owner and closes the remote's tabs.
QCoro::Task<void> RemotePanel::deleteRemote(QPointer<RemotePanel> self)
{
    if (!self)
        co_return;
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_delete_remote"), {});
    // A copy, because the steps after the waits need the name and type even when the panel no
    // longer exists.
    const RemoteItem remote = self->_remote;
    const AppLocalizations& texts = textsOf(self.data());
    const QStringList aliases = aliasesOf(remote.remoteName, FetchRemoteList::instance().remoteItemList());
    // Deleting now would leave these aliases pointing at a remote that is gone, so they are named
    // in a warning and nothing is deleted.
    if (!aliases.isEmpty()) {
        co_await showMessageDialog(texts.warning(), texts.remoteDeleteAliasWarning(aliases.join(QStringLiteral(", "))));
        co_return;
    }
    bool confirmed = false;
    // When confirmDelete is set, it answers in place of the dialog below.
    if (confirmDelete) {
        confirmed = co_await confirmDelete(self.data(), remote.remoteName);
    } else {
        const QList<ButtonAction> actions { ButtonAction::closing(texts.cancel(), QVariant(false)),
                                            ButtonAction::closing(texts.delete_(), QVariant(true)) };
        const std::optional<QVariant> answer
            = co_await showChoiceDialog(texts.confirmDelete(), texts.sureToDelete(remote.remoteName), actions);
        // A dialog closed without a choice gives no answer, which counts as a refusal.
        confirmed = answer && answer->toBool();
    }
    if (!confirmed)
        co_return;
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_delete_remote"), {});
    bool deleted = false;
    if (remote.remoteType == kRemotePanelPhotoLibraryType) {
        deleted = co_await RemoteManagerHooks::deletePhotoLibraryRemote();
    } else {
        deleted = co_await API::deleteRemote(remote.remoteName);
        if (deleted) {
            const QStringList names(remote.remoteName);
            QMap<QString, QString> typesBefore;
            // The type comes from the copy made before the delete, since the configuration entry
            // it belonged to has been removed by now.
            typesBefore.insert(remote.remoteName, remote.remoteType);
            // Awaited before the owner is told, so a reload started from _onChanged comes after
            // the cache has been dealt with.
            co_await clearFsCacheAfterRemoteChange(names, typesBefore);
        }
    }
    if (deleted) {
        // The callback may rebuild the list and destroy this panel, so everything after it uses
        // the local copy. The tabs are closed and the other windows told even if the panel is
        // already gone.
        if (self && self->_onChanged)
            self->_onChanged();
        // The remote's tabs close here and in the other windows.
        ExplorerNavigation::closeRemoteTabsInExplorer(remote.remoteName);
        CommServer::announceRemoteDeleted(remote.remoteName);
        co_return;
    }
    // The notice needs a window to appear in, so a failure is not announced once the panel is gone
    // or hidden.
    if (self && self->isVisible())
        TransientNotice::show(self->window(), textsOf(self.data()).failedToDeleteRemote(), std::nullopt, false,
                              std::chrono::seconds(3));
}

QCoro::Task<void> RemotePanel::openSignInFailure(QPointer<RemotePanel> self)
{
    if (!self || !self->_failure)
        co_return;
    // Copied because the store's changed signal can reset _failure while the dialog is open.
    const AppliedFailure failure = *self->_failure;
    const RemoteSignInBlockedChoice choice
        = co_await RemoteSignInBlockedDialog::show(QPointer<QWidget>(self.data()), failure.remote, failure.reason);
    if (!self)
        co_return;
    // An edit is passed on to the owner, as after editRemote(), but only while the panel is still
    // visible. Choices other than these two leave the badge as it is.
    if (choice == RemoteSignInBlockedChoice::edited && self->isVisible() && self->_onChanged)
        self->_onChanged();
    else if (choice == RemoteSignInBlockedChoice::signedIn) {
        // Looked up again instead of cleared, since another target may still be failing. If A and
        // B both failed and A has signed in, the badge stays but now carries B's reason; the
        // store's handler would not update it, as a failure was present before and after.
        self->_failure = signInFailureOf(self->_remote.remoteName);
        self->fillUsage();
    }
}

} // namespace cirrodesk
