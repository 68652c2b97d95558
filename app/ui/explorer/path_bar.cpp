/*
 * Shows the remote and path of the current folder, and turns a typed path or a pick from a popup
 * of folders into a move there. Typing goes through onPathTextChanged and a timer to
 * showFolderPopup, and fetchPopup hands the matching children to openPopup. Return and picks go to
 * handlePathChange, where checkPath asks the remote before onFolderChosen is called. _current
 * holds the folder last shown or accepted, and a failed check puts its path back in the field.
 * Both coroutines hold a guarded pointer, as the bar can be gone when an answer comes.
 */
#include "ui/explorer/path_bar.h"

#include "base/detached_task.h"
#include "ui/explorer/remote_quota_indicator.h"

#include "base/dprint.h"
#include "file_ops/crypt_link.h"
#include "rc/job_filter_rules.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "rc/api_listings.h"
#include "rc/api_paths.h"
#include "settings/settings_controller.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/file_icons.h"
#include "ui/theme/theme_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"
#include "usage/usage_data_collector.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QScrollBar>
#include <QSize>
#include <QToolButton>

#include <cmath>

namespace cirrodesk {

namespace {

constexpr int kPathBarPopupWidth = 300;
constexpr int kPathBarPopupMaxHeight = 300;

// Takes off one slash and no more: "/docs" gives "docs", "//docs" gives "/docs", and "/" gives an
// empty path, which stands for the root.
QString pathBarWithoutOneLeadingSlash(QString text)
{
    if (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    return text;
}

} // namespace

PathBar::PathBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("explorerPathBar"));
    setFixedHeight(40);
    const AppLocalizations& texts = textsOf(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    _remoteLabel = new QLabel(this);
    _remoteLabel->setObjectName(QStringLiteral("explorerRemoteLabel"));
    layout->addWidget(_remoteLabel);
    auto* chevron = new QLabel(QStringLiteral("›"), this);
    layout->addWidget(chevron);
    _pathEdit = new QLineEdit(this);
    _pathEdit->setAccessibleName(texts.path());
    _pathEdit->setObjectName(QStringLiteral("explorerPathEdit"));
    _pathEdit->setFrame(false);
    // The filter sees the field's keys before the field does, which lets the popup be steered
    // while the text keeps the focus.
    _pathEdit->installEventFilter(this);
    layout->addWidget(_pathEdit, 1);
    _quota = new RemoteQuotaIndicator(this);
    layout->addWidget(_quota);
    layout->addSpacing(10);
    _aliasButton = new QToolButton(this);
    _aliasButton->setObjectName(QStringLiteral("pathBarAlias"));
    _aliasButton->setAutoRaise(true);
    layout->addWidget(_aliasButton);
    layout->addSpacing(8);
    _viewModeButton = new QToolButton(this);
    _viewModeButton->setObjectName(QStringLiteral("pathBarViewMode"));
    _viewModeButton->setAutoRaise(true);
    // Hidden until setRootItems or setThumbnailMode finds a photo tab.
    _viewModeButton->hide();
    layout->addWidget(_viewModeButton);
    _mountButton = new QToolButton(this);
    _mountButton->setObjectName(QStringLiteral("pathBarMount"));
    _mountButton->setAutoRaise(true);
    _mountButton->setIcon(themeIcon(QStringLiteral("drive-harddisk")));
    _mountButton->setText(noMnemonic(texts.mount()));
    _mountButton->setToolTip(texts.mount());
    layout->addWidget(_mountButton);
    _editButton = new QToolButton(this);
    _editButton->setObjectName(QStringLiteral("pathBarEditRemote"));
    _editButton->setAutoRaise(true);
    _editButton->setIcon(
        themeIcon({ QStringLiteral("document-edit"), QStringLiteral("accessories-text-editor") }));
    // A tool button shows its icon alone by default and falls back to the text when the icon is
    // null. The accessible name is set as well, so that a screen reader has words and not this
    // glyph.
    _editButton->setText(QStringLiteral("✎"));
    _editButton->setToolTip(texts.editRemote());
    _editButton->setAccessibleName(texts.editRemote());
    layout->addWidget(_editButton);
    _reloadButton = new QToolButton(this);
    _reloadButton->setObjectName(QStringLiteral("pathBarReload"));
    _reloadButton->setAutoRaise(true);
    _reloadButton->setText(QStringLiteral("⟳"));
    _reloadButton->setToolTip(texts.reload());
    _reloadButton->setAccessibleName(texts.reload());
    layout->addWidget(_reloadButton);
    layout->addSpacing(8);
    // Touches the reload and alias buttons, so it must come after both are made. No root items are
    // set yet, so the star starts outlined.
    refreshSymbols();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &PathBar::refreshSymbols);
    // The captions in the language just chosen.
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, [this] {
        const AppLocalizations& now = textsOf(this);
        _mountButton->setText(noMnemonic(now.mount()));
        _mountButton->setToolTip(now.mount());
        _editButton->setToolTip(now.editRemote());
        _editButton->setAccessibleName(now.editRemote());
        _reloadButton->setToolTip(now.reload());
        _reloadButton->setAccessibleName(now.reload());
        _aliasButton->setToolTip(aliasTab() ? now.thisRemoteIsAnAlias() : now.createAsAlias());
        _aliasButton->setAccessibleName(aliasTab() ? now.thisRemoteIsAnAlias() : now.createAsAlias());
    });

    // Each change of text restarts the 200 ms, so a listing is asked for after a pause and not for
    // every key.
    _typingTimer.setSingleShot(true);
    _typingTimer.setInterval(200);
    connect(&_typingTimer, &QTimer::timeout, this, [this] {
        QString text = _typedText;
        // Tested again because the focus may have moved during the wait. An empty text passes
        // without this test; fetchPopup looks at the focus before it opens anything.
        if (!text.isEmpty() && (!text.contains(QLatin1Char('/')) || !_pathEdit->hasFocus()))
            return;
        if (text.isEmpty())
            text = QStringLiteral("/");
        showFolderPopup(text);
    });
    // textChanged also fires for setText, not just for typing. That is why the places that put a
    // path in the field block its signals or set _current first.
    connect(_pathEdit, &QLineEdit::textChanged, this, &PathBar::onPathTextChanged);
    connect(_pathEdit, &QLineEdit::returnPressed, this, [this] { handlePathChange(_pathEdit->text()); });
    connect(_aliasButton, &QToolButton::clicked, this, [this] {
        UsageDataCollector::logEvent(QStringLiteral("click_show_create_alias"));
        // The owner's callbacks are optional: each is tested before its call, so a bar with none
        // set still works.
        if (onCreateAlias)
            onCreateAlias(suggestedAliasName(localTab(), _current.remote, _current.name));
    });
    connect(_viewModeButton, &QToolButton::clicked, this, [this] {
        if (onToggleViewMode)
            onToggleViewMode();
    });
    connect(_editButton, &QToolButton::clicked, this, [this] {
        UsageDataCollector::logEvent(QStringLiteral("click_edit_remote"));
        if (onEditRemote)
            onEditRemote();
    });
    connect(_mountButton, &QToolButton::clicked, this, [this] {
        UsageDataCollector::logEvent(QStringLiteral("click_mount"));
        if (onMount)
            onMount();
    });
    connect(_reloadButton, &QToolButton::clicked, this, [this] {
        removeOverlay();
        UsageDataCollector::logEvent(QStringLiteral("click_reload"));
        if (onReload)
            onReload();
    });
}

PathBar::~PathBar()
{
    // The popup is a child of the window and not of the bar, so it would outlive the bar. The
    // guarded pointer is null if the window has deleted it already.
    if (_popup)
        delete _popup.data();
}

// Null when no popup is open, and from the moment removeOverlay runs, even though the list itself
// is deleted a little later.
QListWidget* PathBar::popup() const
{
    return _popup.data();
}

// The first root item speaks for the whole tab. With no root items the tab counts as neither
// local, photo nor alias.
bool PathBar::localTab() const
{
    return !_rootItems.isEmpty() && _rootItems.first().isLocal;
}

bool PathBar::photoTab() const
{
    return !_rootItems.isEmpty() && _rootItems.first().remoteType == QStringLiteral("skyalbum");
}

// The button's icon and captions come from here alone; setRootItems just shows or hides it. A
// photo tab therefore needs this call too.
void PathBar::setThumbnailMode(bool thumbnails)
{
    const AppLocalizations& texts = textsOf(this);
    _viewModeButton->setVisible(photoTab());
    // The button offers the other mode.
    _viewModeButton->setToolTip(thumbnails ? texts.listView() : texts.thumbnailView());
    _viewModeButton->setAccessibleName(thumbnails ? texts.listView() : texts.thumbnailView());
    _viewModeButton->setIcon(themeIcon(thumbnails ? QStringLiteral("view-list-details") : QStringLiteral("view-grid")));
    _viewModeButton->setText(thumbnails ? QStringLiteral("☰") : QStringLiteral("▦"));
}

bool PathBar::aliasTab() const
{
    return !_rootItems.isEmpty() && _rootItems.first().remoteType == QStringLiteral("alias");
}

namespace {

// The alias symbol: a star, filled on an alias, outlined otherwise, with
// strokes wide enough to keep their colour (a desktop theme's outlined star
// has hairlines that blur to a pale grey).
QIcon pathBarAliasStar(bool filled, const QColor& colour)
{
    // The pixmap has the screen's real pixels but is drawn in 18 by 18 logical units, so the star
    // stays sharp on a scaled display.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(18, 18) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF star;
    // Ten corners, 36 degrees apart, starting at the top and alternating between the outer and
    // inner radius. Corner 0 is at (9, 1.6) and corner 1 near (11, 6.8). The centre is at 9.6
    // because a star reaches 8 up but only about 6.5 down.
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? 8.0 : 3.4;
        star << QPointF(9 + radius * std::cos(angle), 9.6 + radius * std::sin(angle));
    }
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    painter.drawPolygon(star);
    // Ends the drawing before the icon takes the pixmap; the painter would otherwise still be
    // active on it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// The colour is drawn into the icons, so they must be made again when the theme changes or when
// the tab becomes or stops being an alias.
void PathBar::refreshSymbols()
{
    const QColor text = AppTheme::current().color(ColorRole::onSurface);
    _reloadButton->setIcon(tintedThemeIcon({ QStringLiteral("view-refresh") }, text));
    _aliasButton->setIconSize(QSize(18, 18));
    _aliasButton->setIcon(pathBarAliasStar(aliasTab(), text));
}

void PathBar::setRootItems(QList<RemoteItem> rootItems)
{
    // Stored first, because aliasTab, localTab, photoTab and refreshSymbols all read it below.
    _rootItems = std::move(rootItems);
    const AppLocalizations& texts = textsOf(this);
    const bool alias = aliasTab();
    _aliasButton->setEnabled(!alias);
    _aliasButton->setToolTip(alias ? texts.thisRemoteIsAnAlias() : texts.createAsAlias());
    _aliasButton->setAccessibleName(alias ? texts.thisRemoteIsAnAlias() : texts.createAsAlias());
    // The glyphs stand in only where no icon theme is at hand.
    _aliasButton->setText(alias ? QStringLiteral("★") : QStringLiteral("☆"));
    refreshSymbols();
    _editButton->setVisible(!localTab());
    _mountButton->setVisible(!localTab());
    _viewModeButton->setVisible(photoTab());
    // An alias is mounted through the remote it points to.
    _mountButton->setEnabled(!alias);
    _mountButton->setToolTip(alias ? texts.cannotMountAliasRemote() : texts.mount());
}

void PathBar::showFolder(const FileItem& current)
{
    // Worked out before _current is overwritten, or it would always be false.
    const bool moved = current.path != _current.path || current.remote != _current.remote;
    _current = current;
    const AppLocalizations& texts = textsOf(this);
    QString tooltip;
    // A decrypted view names the target it is stored in, an encrypted one the crypt remote that
    // belongs to it. In any other case the tooltip stays empty, and with it go the underline and
    // the lock on the label.
    const CryptContext crypt = cryptContextFor(_current.remote, _current.path);
    if (crypt.view == CryptView::decrypted && crypt.target)
        tooltip = texts.cryptTargetTooltip(crypt.target->remote + QLatin1Char(':') + crypt.target->path);
    else if (crypt.view == CryptView::encrypted && crypt.cryptRemote)
        tooltip = texts.cryptRemoteTooltip(crypt.cryptRemote->remoteName);
    const QString name = _current.remote.isEmpty() ? _current.name : _current.remote;
    QFont font = AppTheme::current().font(14, QFont::Bold);
    font.setUnderline(!tooltip.isEmpty());
    _remoteLabel->setFont(font);
    _remoteLabel->setText(tooltip.isEmpty() ? name : QStringLiteral("🔒 ") + name);
    _remoteLabel->setToolTip(tooltip);
    _quota->setRemote(_current.remote);
    // Showing the same folder again keeps a half-typed path. The signals are blocked because an
    // empty path set in a focused field would start the popup timer.
    if (moved || _pathEdit->text().isEmpty()) {
        const QSignalBlocker quiet(_pathEdit);
        _pathEdit->setText(_current.path);
    }
}

// Drops every character outside the allowed set and puts nothing in its place: remote "work" and
// name "My Photos" give "work_MyPhotos", and on a local tab just "MyPhotos". A local name with no
// allowed character gives an empty string.
QString PathBar::suggestedAliasName(bool localTab, const QString& remote, const QString& name)
{
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_.\\-]"));
    QString suggested = localTab ? name : remote + QLatin1Char('_') + name;
    return suggested.remove(other);
}

// Works on the text in the field, not on _current.path, so a path being edited is copied as it
// stands. Without a remote the text is returned untouched, spaces included.
QString PathBar::fullPathWithRemote() const
{
    const QString text = _pathEdit->text();
    if (_current.remote.isEmpty())
        return text;
    const QString tail = pathBarWithoutOneLeadingSlash(text.trimmed());
    return API::prepareFs(_current.remote) + tail;
}

void PathBar::onPathTextChanged(const QString& text)
{
    if (!_pathEdit->hasFocus())
        return;
    // A popup needs a slash in the text: "doc" closes it, "docs/" asks for one. The path already
    // shown asks for none, while an empty text goes on to list the root.
    if (!text.isEmpty() && (!text.contains(QLatin1Char('/')) || text == _current.path)) {
        removeOverlay();
        return;
    }
    _typedText = text;
    _typingTimer.start();
}

// Runs 200 ms after a focus event and looks at the focus as it is by then, so a brief loss that is
// already over closes nothing. A focused empty field is treated as an empty text just typed, which
// leads to the root's folders after the timer.
void PathBar::onPathFocusChange()
{
    if (!_pathEdit->hasFocus()) {
        if (_popup)
            removeOverlay();
        return;
    }
    if (!_popup && _pathEdit->text().isEmpty())
        onPathTextChanged(QString());
}

void PathBar::showFolderPopup(const QString& text)
{
    // One listing at a time. fetchPopup lowers the flag once its answer or error is in, so every
    // way through the fetch with the bar alive must reach that line, or no popup would open again.
    if (_fetching)
        return;
    _fetching = true;
    removeOverlay();
    // Splits the text at its last slash into a folder to list and a filter for its children.
    // "/docs/re" lists "docs" with the filter "re", "docs/" lists "docs" with an empty filter, and
    // "/" lists the root.
    const QString typed = pathBarWithoutOneLeadingSlash(text);
    const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
    const QString filter = slash < 0 ? typed : typed.mid(slash + 1);
    QString parentPath = typed.left(typed.size() - filter.size());
    if (parentPath.endsWith(QLatin1Char('/')))
        parentPath.chop(1);
    FileItem parent;
    parent.isDir = true;
    parent.path = parentPath;
    parent.name = parentPath.section(QLatin1Char('/'), -1);
    parent.remote = _current.remote;
    parent.size = -1;
    runDetached(fetchPopup(QPointer<PathBar>(this), std::move(parent), filter),
                QStringLiteral("Listing the path bar popup"));
}

// The parameters are values because the coroutine goes on after showFolderPopup has returned;
// references to its locals would dangle.
QCoro::Task<void> PathBar::fetchPopup(QPointer<PathBar> self, FileItem parent, QString filter)
{
    API::ListingOptions options;
    options.maxRetries = 1;
    options.useCache = true;
    QList<FileItem> children;
    try {
        children = co_await API::fetchChildFileItems(std::make_shared<const FileItem>(parent), true, options);
    } catch (const std::exception&) {
        // A failed listing counts as an empty one: no popup opens and no notice is shown.
        children.clear();
    }
    if (!self)
        co_return;
    self->_fetching = false;
    children = explorerVisibleItems(children, SettingsController::instance().state().hideSystemFiles());
    // The focus is asked for again, since the user may have left the field while the listing ran.
    if (children.isEmpty() || !self->_pathEdit->hasFocus())
        co_return;
    QList<FileItem> matching;
    const QString wanted = filter.toLower();
    for (const FileItem& child : children) {
        // Matches anywhere in the name and ignores case: "re" finds "Reports" and "Shared". An
        // empty filter matches every child.
        if (child.name.toLower().contains(wanted))
            matching.append(child);
    }
    // With no match a popup still opens, empty and one row high.
    self->openPopup(matching);
}

void PathBar::openPopup(const QList<FileItem>& entries)
{
    // Clears _popupEntries, so the argument must not be that list itself.
    removeOverlay();
    _popupEntries = entries;
    _popupSelectedIndex = -1;
    // A child of the window, so it can reach below the bar's 40 pixels without being cut off.
    auto* list = new QListWidget(window());
    list->setAccessibleName(textsOf(list).listFolders());
    list->setObjectName(QStringLiteral("pathBarPopup"));
    // The field must keep the focus: without it, onPathFocusChange would close the popup, and the
    // arrow keys would no longer pass through handlePathKey.
    list->setFocusPolicy(Qt::NoFocus);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    // Rows are added in the order of _popupEntries, and both the click handler and handlePathKey
    // use a row number as an index into it. Sorting or skipping rows here would pick the wrong
    // folder.
    for (const FileItem& entry : entries)
        list->addItem(new QListWidgetItem(displayIcon(entry, 18), entry.name));
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = _popup ? _popup->row(item) : -1;
        if (row >= 0 && row < _popupEntries.size())
            selectFolderFromPopup(_popupEntries.at(row));
    });
    // Set before placePopup, which does nothing while _popup is null.
    _popup = list;
    placePopup();
    list->show();
    list->raise();
}

void PathBar::placePopup()
{
    if (!_popup)
        return;
    const int rowHeight = std::max(20, _popup->sizeHintForRow(0));
    // Five rows of 24 pixels give 5 * 24 + 6 = 126; twenty would give 486 and are held to 300, and
    // the list scrolls.
    const int height = std::min(kPathBarPopupMaxHeight, rowHeight * int(std::max<qsizetype>(1, _popupEntries.size())) + 6);
    // The 40 is the bar's fixed height from the constructor. Taking off the field's own y gives
    // the bar's bottom edge in the field's coordinates, so the popup hangs under the bar, level
    // with the field's left edge.
    const QPoint at = _pathEdit->mapTo(window(), QPoint(0, 40 - _pathEdit->y()));
    _popup->setGeometry(at.x(), at.y(), kPathBarPopupWidth, height);
}

void PathBar::removeOverlay()
{
    if (_popup)
        _popup->deleteLater();
    _popup = nullptr;
    _popupEntries.clear();
    _popupSelectedIndex = -1;
}

// Takes -1 for no selection or a row that exists. All rows get their font again, which takes the
// bold off the row selected before.
void PathBar::moveSelection(int index)
{
    _popupSelectedIndex = index;
    if (!_popup)
        return;
    for (int row = 0; row < _popup->count(); ++row) {
        QFont font = _popup->font();
        font.setBold(row == index);
        _popup->item(row)->setFont(font);
    }
    if (index < 0) {
        _popup->clearSelection();
        _popup->setCurrentRow(-1);
        _popup->scrollToTop();
        return;
    }
    _popup->setCurrentRow(index);
    _popup->scrollToItem(_popup->item(index));
}

void PathBar::selectFolderFromPopup(const FileItem& entry)
{
    const QString typed = _pathEdit->text();
    QString next;
    // The entry replaces what follows the last slash: "docs/" and "docs/re" both become
    // "docs/reports/", while "re" and "/re" become "reports/". handlePathChange takes the closing
    // slash off again.
    if (typed.endsWith(QLatin1Char('/'))) {
        next = typed + entry.name + QLatin1Char('/');
    } else {
        const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash <= 0 ? QString() : typed.left(slash);
        next = dir.isEmpty() ? entry.name + QLatin1Char('/') : dir + QLatin1Char('/') + entry.name + QLatin1Char('/');
    }
    // The entry may be an element of _popupEntries, which this call clears, so it must not be read
    // after this line.
    removeOverlay();
    handlePathChange(next);
}

void PathBar::restoreText()
{
    QPointer<PathBar> self(this);
    // Waits for the event loop, so a key press that led here is finished first. The path is read
    // when the timer fires and is that of the folder current by then.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        const QSignalBlocker quiet(self->_pathEdit);
        self->_pathEdit->setText(self->_current.path);
    });
}

void PathBar::handlePathChange(const QString& text)
{
    removeOverlay();
    // Compares the raw text, so "docs/" typed while in "docs" is still checked. An empty text does
    // nothing; the root is asked for with "/".
    if (text.isEmpty() || text == _current.path)
        return;
    QString path = pathBarWithoutOneLeadingSlash(text);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (_current.remote.isEmpty()) {
        restoreText();
        return;
    }
    runDetached(checkPath(QPointer<PathBar>(this), _current, path, text == QStringLiteral("/")),
                QStringLiteral("Checking a typed path"));
}

// Ends in one of three ways: the check failed, the folder does not exist, or the bar moves to it.
// The first two show a notice and restore the old path. The remote is the one that was current
// when the path was entered, even if the bar has moved on since.
QCoro::Task<void> PathBar::checkPath(QPointer<PathBar> self, FileItem current, QString path, bool rootText)
{
    std::optional<FileItem> found;
    std::optional<QString> failure;
    try {
        found = co_await API::checkFolderExists(current.remote, path);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        // Not a missing folder: the check itself failed (daemon down,
        // network, sign-in held back), and the notice says why.
        appLogWarning(QStringLiteral("Path bar: checking \"") + path + QStringLiteral("\" failed: ") + *failure);
        showTransientNotice(self, textsOf(self.data()).pathBarFolderCheckFailed(*failure), 4000);
        self->restoreText();
        co_return;
    }
    if (!found) {
        // Fixed English, as the other explorer notices of this kind.
        showTransientNotice(self, QStringLiteral("Folder not found"), 2000);
        self->restoreText();
        co_return;
    }
    FileItem target = *found;
    // An answer without a remote gets the one that was asked, as later checks and listings take it
    // from _current.
    if (target.remote.isEmpty())
        target.remote = current.remote;
    target.isDir = true;
    {
        // For the root the signals are blocked, since an empty text in a focused field would start
        // the popup timer. Otherwise they may run: _current is set before the text, so
        // onPathTextChanged finds the two equal and just closes the popup.
        const QSignalBlocker quiet(rootText ? self->_pathEdit : nullptr);
        self->_current = target;
        self->_pathEdit->setText(target.path);
        self->_pathEdit->setCursorPosition(int(target.path.size()));
    }
    // Called last, when _current and the text already agree. If the owner answers with showFolder
    // for this same folder, it does not count as a move.
    if (self->onFolderChosen)
        self->onFolderChosen(target);
}

// True means the key is used up and the field never sees it.
bool PathBar::handlePathKey(QKeyEvent* key)
{
    const int code = key->key();
    if (_popup) {
        const int count = int(_popupEntries.size());
        switch (code) {
        case Qt::Key_Down:
            // Down wraps round: with three entries it goes from none to 0, 1, 2 and back to 0. Up
            // does not wrap; from row 0 it goes to no selection and stays there.
            if (count > 0)
                moveSelection(_popupSelectedIndex < 0 ? 0 : (_popupSelectedIndex + 1) % count);
            return true;
        case Qt::Key_Up:
            if (count > 0)
                moveSelection(_popupSelectedIndex <= 0 ? -1 : _popupSelectedIndex - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (count > 0 && _popupSelectedIndex >= 0 && _popupSelectedIndex < count) {
                // Swallowing the key keeps returnPressed from firing, which would check the
                // half-typed text as well.
                selectFolderFromPopup(_popupEntries.at(_popupSelectedIndex));
                return true;
            }
            // Return in an empty field goes to the root. The key still reaches the field, but the
            // returnPressed that follows brings a text handlePathChange ignores.
            if (_pathEdit->text().isEmpty()) {
                _pathEdit->clearFocus();
                handlePathChange(QStringLiteral("/"));
            }
            return false;
        case Qt::Key_Escape:
            // The first Escape closes just the popup and keeps the typed text; a second one leaves
            // the field and puts the current path back.
            removeOverlay();
            return true;
        default:
            return false;
        }
    }
    if (code == Qt::Key_Escape) {
        _pathEdit->clearFocus();
        const QSignalBlocker quiet(_pathEdit);
        _pathEdit->setText(_current.path);
        return true;
    }
    return false;
}

bool PathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _pathEdit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (handlePathKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // Delayed so that the focus has settled when onPathFocusChange looks at it.
            QTimer::singleShot(200, this, &PathBar::onPathFocusChange);
            break;
        case QEvent::ContextMenu: {
            QMenu* menu = _pathEdit->createStandardContextMenu();
            menu->setObjectName(QStringLiteral("pathBarContextMenu"));
            // The caller owns this menu, and popup() returns while it is still open, so it has to
            // delete itself on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addSeparator();
            QAction* copy = menu->addAction(noMnemonic(textsOf(this).copyFullPath()));
            connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(fullPathWithRemote()); });
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            // Stops the event here, or the field would open its own menu too.
            return true;
        }
        case QEvent::Resize:
        case QEvent::Move:
            // Keeps an open popup under the field when the layout shifts it, for instance after a
            // longer remote name.
            placePopup();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PathBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Passes the width of the whole bar, not the part the layout gave the indicator.
    _quota->setOfferedWidth(width());
}

} // namespace cirrodesk
