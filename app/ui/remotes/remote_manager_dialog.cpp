/*
 * Lists the configured remotes as cards or table rows and offers the actions on the list as a
 * whole. The header is built once, while the body below it is thrown away and built again whenever
 * the shared remote list changes, the view mode changes or a panel reports a change. Longer
 * actions are static coroutines that take a guarded pointer to the dialog, since the user may
 * close it while they wait. When adding a remote succeeds, the dialog closes itself. The view mode
 * is read from the preferences at the start and written back on each click.
 */
#include "ui/remotes/remote_manager_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/remotes/remote_config_menu_button.h"
#include "ui/remotes/remote_manager_hooks.h"
#include "ui/remotes/remote_panel.h"
#include "ui/theme/app_theme.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <exception>

namespace cirrodesk {

namespace {

// These buttons show only an icon, so the tooltip doubles as the name that screen readers
// announce.
QToolButton* remoteManagerToolButton(const QIcon& icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

const QString RemoteManagerDialog::kViewModeKey = QStringLiteral("remote_manager_view_mode");

// Only a stored 1 means the list; a missing value or any other number gives the grid. A read that
// throws is logged and gives the grid too, so a bad preference cannot keep the dialog from
// opening.
RemoteViewMode RemoteManagerDialog::loadViewMode(Preferences& preferences)
{
    try {
        const std::optional<qint64> stored = preferences.getInt(kViewModeKey);
        return stored == 1 ? RemoteViewMode::list : RemoteViewMode::grid;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("remote manager view mode: ") + QString::fromUtf8(error.what()));
        return RemoteViewMode::grid;
    }
}

void RemoteManagerDialog::saveViewMode(Preferences& preferences, RemoteViewMode mode)
{
    // Must stay the counterpart of loadViewMode(), which compares with 1.
    preferences.setInt(kViewModeKey, mode == RemoteViewMode::list ? 1 : 0);
}

RemoteManagerDialog::RemoteManagerDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("remoteManagerDialog"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(texts.remoteManager());
    resize(800, 800);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);

    _headerRow = new QWidget(this);
    auto* header = new QHBoxLayout(_headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(texts.remoteManager(), _headerRow);
    title->setFont(theme.font(TextStyle::titleLarge));
    header->addWidget(title);
    header->addStretch(1);
    const QColor primary = theme.color(ColorRole::primary);
    // The fixed English label: the name of the device's maker is no message.
    _nas = new QPushButton(appIcon(AppIcon::add, primary), QStringLiteral("Detected Synology NAS"), _headerRow);
    _nas->setObjectName(QStringLiteral("remoteManagerNas"));
    header->addWidget(_nas);
    _newRemote = new QPushButton(appIcon(AppIcon::add, primary), texts.newRemoteMenuBar(), _headerRow);
    _newRemote->setObjectName(QStringLiteral("remoteManagerNewRemote"));
    _newRemote->setFixedWidth(140);
    header->addWidget(_newRemote);
    _configMenu = new RemoteConfigMenuButton(_headerRow);
    header->addWidget(_configMenu);
    // An icon alone on the header: drawn in the accent's readable shade.
    _refresh = remoteManagerToolButton(appIcon(AppIcon::restart, theme.textColor(ColorRole::primary)), texts.reload(),
                                       _headerRow);
    _refresh->setObjectName(QStringLiteral("remoteManagerRefresh"));
    header->addWidget(_refresh);
    _grid = remoteManagerToolButton(style()->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Grid view"),
                                    _headerRow);
    _list = remoteManagerToolButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                    QStringLiteral("List view"), _headerRow);
    // The exclusive group keeps one of the two buttons checked; which one is set by rebuild() from
    // the mode.
    auto* segments = new QButtonGroup(this);
    segments->setExclusive(true);
    for (QToolButton* segment : { _grid, _list }) {
        segment->setCheckable(true);
        segments->addButton(segment);
        header->addWidget(segment);
    }
    _close = remoteManagerToolButton(appIcon(AppIcon::close, theme.color(ColorRole::onSurface)), texts.close(),
                                     _headerRow);
    _close->setObjectName(QStringLiteral("remoteManagerClose"));
    header->addWidget(_close);
    layout->addWidget(_headerRow);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_scroll, 1);

    // The handlers pass this guarded pointer on, so that no coroutine relies on a plain pointer to
    // the dialog after it has waited.
    QPointer<RemoteManagerDialog> self(this);
    connect(_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_newRemote, &QPushButton::clicked, this,
            [self] { runDetached(addNewRemote(self), QStringLiteral("Adding a remote"), self.data()); });
    connect(_nas, &QPushButton::clicked, this,
            [self] { runDetached(addFromNas(self), QStringLiteral("Adding a remote from a NAS"), self.data()); });
    connect(_refresh, &QToolButton::clicked, this,
            [self] { runDetached(refresh(self), QStringLiteral("Refreshing the remotes"), self.data()); });
    // Connected to clicked, which setChecked() does not send, so rebuild() can set the buttons
    // without coming back into setViewMode().
    connect(_grid, &QToolButton::clicked, this, [this] { setViewMode(RemoteViewMode::grid); });
    connect(_list, &QToolButton::clicked, this, [this] { setViewMode(RemoteViewMode::list); });
    connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, this, [this] { rebuild(); });

    // The mode has to be known before the first rebuild, which picks the layout by it.
    _mode = loadViewMode(preferences ? preferences() : Preferences::instance());
    rebuild();
}

RemoteManagerDialog* RemoteManagerDialog::show(QWidget* context)
{
    auto* dialog = new RemoteManagerDialog(context ? context : DialogPresenter::mainPage());
    // The dialog deletes itself on closing, so callers must not keep the returned pointer beyond
    // that without a guard.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    // Started and not awaited: the dialog follows the list as it changes.
    runDetached(FetchRemoteList::instance().fetchAllRemoteDetails(), QStringLiteral("Fetching the remote details"));
    return dialog;
}

void RemoteManagerDialog::setViewMode(RemoteViewMode mode)
{
    // Saved even when the mode stays the same: a click on the active button writes the preference
    // but does not rebuild the body.
    saveViewMode(preferences ? preferences() : Preferences::instance(), mode);
    if (_mode == mode)
        return;
    _mode = mode;
    rebuild();
}

void RemoteManagerDialog::updateNasButton()
{
    // The count is read only here, so the button appears or disappears with the next rebuild and
    // not at the moment a device is found.
    _nas->setVisible(RemoteManagerHooks::discoveredNasCount() > 0);
}

void RemoteManagerDialog::rebuild()
{
    updateNasButton();
    _grid->setChecked(_mode == RemoteViewMode::grid);
    _list->setChecked(_mode == RemoteViewMode::list);

    // A panel may be the one that asked for the rebuild: the old body goes
    // once control is back in the event loop.
    if (QWidget* old = _scroll->takeWidget())
        old->deleteLater();
    // The panels belong to the old body and are deleted with it, so their pointers have to be
    // dropped now.
    _panels.clear();

    const AppLocalizations& texts = textsOf(this);
    auto* body = new QWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 8, 0, 8);
    QPointer<RemoteManagerDialog> self(this);
    // Panels keep this callback and may call it after a wait of their own, when the dialog can
    // already be gone.
    const auto onChanged = [self] {
        if (self)
            self->rebuild();
    };
    const QList<RemoteItem> remotes = FetchRemoteList::instance().remoteItemList();
    if (_mode == RemoteViewMode::grid) {
        auto* grid = new QGridLayout();
        grid->setSpacing(12);
        int cardWidth = 0;
        for (const RemoteItem& remote : remotes) {
            auto* panel = new RemotePanel(remote, onChanged, RemoteViewMode::grid, body);
            // Fonts and style settings are applied when a widget is polished. Without this step
            // the size hint of a card not yet shown could be measured with the wrong ones.
            panel->ensurePolished();
            cardWidth = std::max(cardWidth, panel->minimumSizeHint().width());
            _panels.append(panel);
        }
        // Three columns, fewer when the cards' buttons need more room (longer
        // labels in some languages).
        // Before the first layout the viewport has no width of its own yet:
        // the dialog's, less its side margins and a scroll bar.
        const QMargins margins = layout()->contentsMargins();
        // At the starting width of 800, with side margins of 20 each and a scroll bar of, say, 16,
        // the room is 744.
        const int room = testAttribute(Qt::WA_WState_Visible)
            ? _scroll->viewport()->width()
            : width() - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Each card takes its width plus one gap, and the last needs no gap, so one is added to
        // the room as well. With a room of 744 and a gap of 12, cards of 240 give 756 / 252 = 3
        // columns and cards of 300 give 756 / 312, rounded down to 2. The lower bound keeps one
        // column even when a single card is wider than the room.
        const int columns
            = std::clamp((room + grid->spacing()) / std::max(1, cardWidth + grid->spacing()), 1, 3);
        for (int i = 0; i < _panels.size(); ++i)
            grid->addWidget(_panels.at(i), i / columns, i % columns);
        // Equal stretch shares the width evenly between the columns, also when there are fewer
        // cards than columns.
        for (int column = 0; column < columns; ++column)
            grid->setColumnStretch(column, 1);
        bodyLayout->addLayout(grid);
    } else {
        auto* table = new QFrame(body);
        table->setObjectName(QStringLiteral("remoteManagerTable"));
        table->setFrameShape(QFrame::StyledPanel);
        auto* rows = new QVBoxLayout(table);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        auto* headerRow = new QHBoxLayout();
        headerRow->setContentsMargins(12, 8, 12, 8);
        QFont bold = AppTheme::current().font(TextStyle::bodyMedium);
        bold.setBold(true);
        const auto headerLabel = [&](const QString& text) {
            auto* label = new QLabel(text, table);
            label->setFont(bold);
            return label;
        };
        // The capacity column has a fixed width of 150; what is left is shared 3 to 4 between the
        // name and the actions.
        headerRow->addWidget(headerLabel(texts.remote()), 3);
        QLabel* capacity = headerLabel(texts.capacity());
        capacity->setFixedWidth(150);
        headerRow->addWidget(capacity);
        auto* actionsColumn = new QHBoxLayout();
        actionsColumn->addSpacing(120);
        actionsColumn->addWidget(headerLabel(texts.actions()), 1);
        headerRow->addLayout(actionsColumn, 4);
        rows->addLayout(headerRow);
        rows->addWidget(remoteDivider(table));
        for (int i = 0; i < remotes.size(); ++i) {
            // The header already has a line below it, so the first row gets none; the others are
            // divided from the row before.
            if (i > 0)
                rows->addWidget(remoteDivider(table));
            auto* panel = new RemotePanel(remotes.at(i), onChanged, RemoteViewMode::list, table);
            rows->addWidget(panel);
            _panels.append(panel);
        }
        bodyLayout->addWidget(table);
    }
    // The scroll area stretches the body to its own height; this takes up the spare space so that
    // a short list stays at the top.
    bodyLayout->addStretch(1);
    // Set last, when the body has its layout and contents; the scroll area owns the body from here
    // on.
    _scroll->setWidget(body);
}

void RemoteManagerDialog::closeIfRemoteCreated(bool created)
{
    // The dialog may have been closed or hidden while the form was open, and then there is nothing
    // left to close.
    if (created && isVisible())
        close();
}

QCoro::Task<void> RemoteManagerDialog::refresh(QPointer<RemoteManagerDialog> self)
{
    if (!self)
        co_return;
    // Switched off during the fetch so that further clicks cannot start another one. The new list
    // itself arrives through the changed signal, which rebuilds the body.
    self->_refresh->setEnabled(false);
    co_await FetchRemoteList::instance().fetchAllRemoteDetails();
    if (self)
        self->_refresh->setEnabled(true);
}

QCoro::Task<void> RemoteManagerDialog::addNewRemote(QPointer<RemoteManagerDialog> self)
{
    if (!self)
        co_return;
    RemoteManagerHooks::logUsageEvent(QStringLiteral("show_remote_dialog"), { { QStringLiteral("is_edit"), false } });
    // The form can stay open for long, so the guarded pointer is checked again before the result
    // is used.
    const bool created = co_await RemoteManagerHooks::showNewRemoteDialog(QPointer<QWidget>(self.data()));
    if (self)
        self->closeIfRemoteCreated(created);
}

QCoro::Task<void> RemoteManagerDialog::addFromNas(QPointer<RemoteManagerDialog> self)
{
    if (!self)
        co_return;
    const std::optional<QVariantMap> result = co_await RemoteManagerHooks::showNasDialog(QPointer<QWidget>(self.data()));
    // No result means that the NAS dialog was left without an answer.
    if (!result || !self)
        co_return;
    co_await applyNasResult(self, *result);
}

// Carries out what the NAS dialog returned: first the detection setting, then, if a device and a
// connection method were chosen, the form for the new remote. The map is taken by value so that it
// lives in the coroutine while the form is open.
QCoro::Task<void> RemoteManagerDialog::applyNasResult(QPointer<RemoteManagerDialog> self, QVariantMap result)
{
    const QVariant disable = result.value(QStringLiteral("disableAutoDetection"));
    // Handled before the device is looked at, so the choice counts even when no device was picked.
    // The key says "disable" and the setting says "detect", hence the negation: true turns
    // detection off. A missing key or a value of another type leaves the setting alone.
    if (disable.typeId() == QMetaType::Bool)
        SettingsController::instance().updateAutoDetectSynologyNAS(!disable.toBool());

    const QVariant device = result.value(QStringLiteral("device"));
    const QVariant method = result.value(QStringLiteral("connectionMethod"));
    if (!device.isValid() || device.isNull() || method.typeId() != QMetaType::QString)
        co_return;
    // Provider types are compared in lower case, so a method given as "SMB" finds the type "smb".
    const QString type = method.toString().toLower();
    std::optional<NewRemoteProviderItem> chosen;
    for (const NewRemoteProviderItem& item : Providers::instance().getNewRemoteProviderItems()) {
        if (item.providerInfo.remoteType == type) {
            // The item is copied, so it stays valid after the loop and during the wait for the
            // form; the first match wins.
            chosen = item;
            break;
        }
    }
    if (!chosen || !self)
        co_return;
    // Lets the form bring the list up to date as soon as it has added a remote, before the wait
    // below ends.
    const auto onAdded = [self] {
        if (self)
            self->rebuild();
    };
    const bool created
        = co_await RemoteManagerHooks::showNasRemoteForm(QPointer<QWidget>(self.data()), *chosen, result, onAdded);
    if (self)
        self->closeIfRemoteCreated(created);
}

} // namespace cirrodesk
