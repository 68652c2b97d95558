/*
 * Joins a folder tree, its view and a failure page into a picker. Clicks in the view and finished
 * path walks both end in onFolderSelected(), which stores the node and calls refresh(); the tree's
 * changed signal leads to refresh() as well, and that decides which page shows. Listing work runs
 * in static coroutines that hold the dialog by QPointer and test it again after each wait.
 * choose() gets its answer from picked(), which OK emits before it accepts.
 */
#include "ui/folders/browse_folder_select_dialog.h"

#include "base/detached_task.h"
#include "rc/job_group_type.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/folders/folder_tree_view.h"
#include "ui/folders/new_folder_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace cirrodesk {

BrowseFolderSelectDialog::BrowseFolderSelectDialog(QString remoteName, QString initialPath, QWidget* parent)
    : CustomDialog(new QWidget, new QWidget, {}, std::nullopt, std::nullopt, parent)
    , _remoteName(std::move(remoteName))
    , _initialPath(std::move(initialPath))
{
    setObjectName(QStringLiteral("browseFolderSelectDialog"));
    const AppLocalizations& texts = textsOf(parent);
    auto* titleLayout = new QHBoxLayout(titleWidget());
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::titleLabel(texts.selectFolder()), 1);
    setWindowTitle(texts.selectFolder());
    auto* close = new CustomIconButton(AppIcon::close, [this] { reject(); }, {});
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    close->setObjectName(QStringLiteral("folderSelectClose"));
    titleLayout->addWidget(close);

    _tree = new FolderBrowseTree(_remoteName, this);
    // The root is selected from the start and onFolderSelected() turns null away, so refresh(),
    // currentResult() and the new folder flow read the node without testing it.
    _selectedFolder = _tree->root();

    auto* body = contentWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(body);
    _stack->setFixedSize(500, 500);
    _folderView = new FolderTreeView(_tree, kTreeIndentation, 350, _stack);
    _folderView->view()->setAccessibleName(texts.listFolders());
    _stack->addWidget(_folderView);
    layout->addWidget(_stack);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _newFolder = new QPushButton(noMnemonic(texts.newFolder()), body);
    _newFolder->setObjectName(QStringLiteral("folderSelectNewFolder"));
    _cancel = new QPushButton(noMnemonic(texts.cancel()), body);
    _cancel->setObjectName(QStringLiteral("folderSelectCancel"));
    _ok = new QPushButton(noMnemonic(texts.ok()), body);
    _ok->setObjectName(QStringLiteral("folderSelectOk"));
    for (QPushButton* button : { _newFolder, _cancel, _ok }) {
        button->setFlat(true);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(_newFolder, &QPushButton::clicked, this, [this] { createNewFolder(); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_ok, &QPushButton::clicked, this, [this] {
        // Emitted before accept(), so that choose() has stored the path by the time its wait on
        // the dialog ends.
        emit picked(currentResult());
        accept();
    });
    connect(_folderView, &FolderTreeView::folderTapped, this, [this](const FolderNode& node) { onFolderSelected(node); });
    connect(_tree, &FolderBrowseTree::changed, this, [this] { refresh(); });
    connect(_tree, &FolderBrowseTree::subFolderListingFailed, this, [this](const QString& error) {
        // A listing can fail after the dialog was closed or before it is shown; no notice is put
        // up then.
        if (!isVisible())
            return;
        QString text = textsOf(this).folderLoadFailedTitle();
        // An error of nothing but white space leaves the title alone; " denied " gives the title
        // followed by ": denied".
        if (!error.trimmed().isEmpty())
            text += QStringLiteral(": ") + error.trimmed();
        if (TransientNotice* notice = TransientNotice::show(this, text, std::nullopt, false, std::chrono::milliseconds(5000))) {
            const AppTheme& theme = AppTheme::current();
            QPalette colours = notice->palette();
            colours.setColor(QPalette::Window, theme.color(ColorRole::error));
            colours.setColor(QPalette::WindowText, theme.color(ColorRole::onError));
            notice->setPalette(colours);
        }
    });
    refresh();
    // Counted here and not in loadPath(), so that isOpeningPath() is already true before the timer
    // fires. loadPath() counts down, so each of its callers must count up first.
    ++_pathWalks;
    // Puts the walk off until the event loop runs; with the dialog as context, the timer is
    // dropped if the dialog is destroyed before that.
    QTimer::singleShot(0, this, [this] {
        runDetached(loadPath(QPointer<BrowseFolderSelectDialog>(this), _initialPath),
                    QStringLiteral("Opening the start folder"));
    });
}

// Resolves to the path stored by OK, or to none when the dialog ends in another way. A null
// context falls back to the main page as parent.
QCoro::Task<std::optional<QString>> BrowseFolderSelectDialog::choose(QPointer<QWidget> context, QString remoteName,
                                                                     QString initialPath)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new BrowseFolderSelectDialog(std::move(remoteName), std::move(initialPath), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the slot and this coroutine: the dialog deletes itself on close, so the answer
    // must live outside it and the dialog is not touched after the wait.
    auto result = std::make_shared<std::optional<QString>>();
    connect(dialog, &BrowseFolderSelectDialog::picked, dialog, [result](const QString& path) { *result = path; });
    co_await presentAndWait(dialog);
    co_return *result;
}

// Shows the failure page while the root listing is in error and the tree otherwise. The page is
// made on the first refresh that finds the error, reused by later ones, and dropped once the error
// is gone.
void BrowseFolderSelectDialog::refresh()
{
    if (_tree->rootLoadFailed()) {
        if (!_failure) {
            _failure = new FolderLoadFailedState(_tree->rootLoadError(), [this] { retryRootListing(); }, false,
                                                 std::nullopt, _stack);
            _failure->setObjectName(QStringLiteral("browseRootLoadFailed"));
            _stack->addWidget(_failure);
        }
        _stack->setCurrentWidget(_failure);
        return;
    }
    if (_failure) {
        // Deleted later rather than at once, because this can run beneath the page's own retry
        // callback. The member is cleared now, so a new failure makes a new page.
        _failure->deleteLater();
        _failure = nullptr;
    }
    _stack->setCurrentWidget(_folderView);
    _folderView->setSelectedPath(_selectedFolder->path);
}

void BrowseFolderSelectDialog::onFolderSelected(FolderNode folder)
{
    if (!folder)
        return;
    _selectedFolder = std::move(folder);
    refresh();
}

// Walks down from the root along the path and selects the folder that the walk returns; when it
// returns none, the earlier selection stays.
QCoro::Task<void> BrowseFolderSelectDialog::loadPath(QPointer<BrowseFolderSelectDialog> self, QString path)
{
    if (!self)
        co_return;
    // "/a/b" splits into "", "a", "b" and is walked as "a", "b"; an empty path splits into one
    // empty part and leaves no segments, which means the root.
    QStringList segments = path.split(QLatin1Char('/'));
    // One leading "/" is passed over.
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    const std::optional<FolderNode> reached
        = co_await FolderBrowseTree::walk(QPointer<FolderBrowseTree>(self->_tree), segments, false);
    if (!self)
        co_return;
    // Counted down whether or not the walk found a folder; otherwise isOpeningPath() would stay
    // true for good.
    --self->_pathWalks;
    if (reached)
        self->onFolderSelected(*reached);
}

void BrowseFolderSelectDialog::retryRootListing()
{
    runDetached(retryFlow(QPointer<BrowseFolderSelectDialog>(this)), QStringLiteral("Listing the root again"));
}

// Lists the root again and, if that worked and the dialog is still open, starts over with the
// initial path, since a walk could not get past a failed root.
QCoro::Task<void> BrowseFolderSelectDialog::retryFlow(QPointer<BrowseFolderSelectDialog> self)
{
    if (!self)
        co_return;
    co_await FolderBrowseTree::loadChildren(QPointer<FolderBrowseTree>(self->_tree), self->_tree->root());
    if (self && self->isVisible() && !self->_tree->rootLoadFailed()) {
        // Pairs with the count down in loadPath().
        ++self->_pathWalks;
        co_await loadPath(self, self->_initialPath);
    }
}

void BrowseFolderSelectDialog::createNewFolder()
{
    runDetached(newFolderFlow(QPointer<BrowseFolderSelectDialog>(this)), QStringLiteral("A new folder in the picker"));
}

QCoro::Task<void> BrowseFolderSelectDialog::newFolderFlow(QPointer<BrowseFolderSelectDialog> self)
{
    if (!self)
        co_return;
    // Held from before the question, so that the reload below concerns the folder that was asked
    // about even if the selection moves meanwhile.
    const FolderNode folder = self->_selectedFolder;
    const QString remote = self->_remoteName;
    const QString path = folder->path;
    const std::optional<QString> name = co_await askNewBrowsedFolder(self.data(), remote, path);
    if (!name || !self || !self->isVisible())
        co_return;
    // The remembered children lack the new folder, so they are dropped before the folder is listed
    // again.
    self->_tree->forgetChildren(path);
    co_await FolderBrowseTree::loadChildren(QPointer<FolderBrowseTree>(self->_tree), folder);
    // The selection is not moved to the new folder; the refresh just redraws with the current one.
    if (self)
        self->refresh();
}

} // namespace cirrodesk
