/*
 * Lets the user choose a place on a remote or a local disk: a scrolling row of chips picks the
 * remote and a folder list walks through it. Both fetch their data through WizardFsService in
 * detached coroutines and then rebuild their widgets from stored state. A click never changes the
 * selection or location directly; it calls onSelected or onNavigate, and the new value comes back
 * in through setSelectedRemote or setLocation. Because widgets and coroutines can outlive each
 * other, answers are checked against a QPointer, and in the folder list also against a request
 * number.
 */
#include "ui/wizard/wizard_pickers.h"

#include "base/detached_task.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/line_edit_return.h"
#include "ui/folders/new_folder_dialog.h"
#include "ui/wizard/wizard_theme.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "remotes/remote_item.h"
#include "wizard/wizard_fs_service.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <memory>

namespace cirrodesk {

namespace {

// Used both to load the image and as the chip's icon size, so the icon is requested at the size it
// is shown.
constexpr int kPickerChipIconSize = 18;

QIcon pickerEntryIcon(const QString& entry)
{
    QImage image;
    if (isLocalFs(entry))
        image = RemoteItem::getLocalIconImage(kPickerChipIconSize);
    else
        image = RemoteItem::getIcon(WizardFsService::instance().remoteType(entry).value_or(QString()),
                                    kPickerChipIconSize);
    // When no image is available, a drawn folder or cloud takes its place, so every chip has an
    // icon.
    if (image.isNull())
        return appIcon(isLocalFs(entry) ? AppIcon::folder : AppIcon::cloud, WizardTheme::current().textMuted,
                       kPickerChipIconSize);
    return QIcon(QPixmap::fromImage(image));
}

// A flat, full-width row of the folder list.
QPushButton* pickerRow(const QString& text, const QIcon& icon, const QColor& colour, const QString& trailing,
                       QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* row = new QPushButton(parent);
    row->setCursor(Qt::PointingHandCursor);
    row->setIcon(icon);
    row->setIconSize(QSize(18, 18));
    row->setFont(WizardTheme::mono(13));
    row->setMinimumHeight(36);
    row->setText(text);
    row->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                      "border-bottom: 1px solid %2; text-align: left; padding: 6px 10px; }"
                                      "QPushButton:hover { background: %3; }")
                           .arg(WizardTheme::css(colour), WizardTheme::css(theme.border),
                                WizardTheme::css(theme.accentSoft)));
    // A button draws just one icon and one text, here aligned left, so the mark at the right edge
    // needs a layout and a label inside the button.
    if (!trailing.isEmpty()) {
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 10, 0);
        layout->addStretch(1);
        layout->addWidget(wizardLineLabel(trailing, WizardTheme::mono(14), theme.textMuted, row));
    }
    return row;
}

} // namespace

// ---- Path chip ----------------------------------------------------------------

WizardPathChip::WizardPathChip(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    const WizardTheme theme = WizardTheme::current();
    setObjectName(QStringLiteral("wizardPathChip"));
    // Plain text keeps a path that happens to contain something like <b> from being read as
    // markup.
    setTextFormat(Qt::PlainText);
    setFont(WizardTheme::mono(12, 700));
    setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 3px 8px;")
                      .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.accentSoft)));
}

// ---- Remote chips -------------------------------------------------------------

WizardRemoteChip::WizardRemoteChip(const QString& entry, const QString& label, const QIcon& icon, bool selected,
                                   QWidget* parent)
    : QPushButton(icon, label, parent)
    , _entry(entry)
    , _selected(selected)
{
    const WizardTheme theme = WizardTheme::current();
    setObjectName(QStringLiteral("wizardRemoteChip"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kPickerChipIconSize, kPickerChipIconSize));
    setFont(WizardTheme::mono(13, selected ? 700 : 500));
    // The style sheet's radius of 18 is half of this height, which makes the ends full half
    // circles; change both together.
    setFixedHeight(36);
    const QColor fill = selected ? theme.accentSoft : theme.surface;
    const QColor border = selected ? theme.accent : theme.border;
    const QColor text = selected ? theme.accent : theme.text;
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 18px; "
                                 "padding: 0 14px; }")
                      .arg(WizardTheme::css(text), WizardTheme::css(fill), WizardTheme::css(border)));
}

// Puts local roots before remotes and moves the pinned remote to the front. With roots "/",
// remotes "a" and "b", and "b" pinned, the result is "b", "/", "a"; the others keep their order.
QStringList wizardChipEntries(const QStringList& localRoots, const QStringList& remoteNames,
                              const std::optional<QString>& pinnedRemote)
{
    QStringList entries = localRoots + remoteNames;
    // indexOf gives -1 for a pinned remote that is not listed and 0 for one already in front;
    // neither needs a move, and an unlisted one is not added.
    if (!pinnedRemote || entries.indexOf(*pinnedRemote) <= 0)
        return entries;
    QStringList pinned { *pinnedRemote };
    for (const QString& entry : entries) {
        if (entry != *pinnedRemote)
            pinned.append(entry);
    }
    return pinned;
}

QString wizardChipLabel(const QString& entry)
{
    // The bare root is handled first, since the drive label below would cut a drive name out of
    // it.
    if (entry == QLatin1String("/"))
        return textsOf().localDisk();
    // The first two characters are the drive letter and its colon, so "C:/" is labelled with "C:".
    if (isLocalFs(entry))
        return textsOf().localDiskDrive(entry.left(2));
    return entry;
}

// Works in two ways: with a list of remotes in the inputs the chips are there at once, otherwise
// the row shows its spinner and loads the list when it is first shown.
WizardRemoteChips::WizardRemoteChips(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("wizardRemoteChips"));
    // Fits a chip exactly: 36 pixels of chip height plus the row's margins of 2 above and 2 below.
    setFixedHeight(40);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Spinner and scroll area sit in the same layout, and rebuild shows only one of them at a
    // time.
    _spinner = new BusyIndicator(18, this);
    outer->addWidget(_spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // A scroll area receives wheel events on its viewport, so the filter has to be installed there
    // and not on the area.
    _scroll->viewport()->installEventFilter(this);
    _row = new QWidget;
    _row->setObjectName(QStringLiteral("wizardRemoteChipRow"));
    _row->setStyleSheet(QStringLiteral("#wizardRemoteChipRow { background: transparent; }"));
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(0, 2, 0, 2);
    _rowLayout->setSpacing(8);
    _scroll->setWidget(_row);
    outer->addWidget(_scroll, 1);
    if (_inputs.remotes) {
        _remoteNames = *_inputs.remotes;
        _loading = false;
        // Marks the load as already done, so showEvent does not replace the given list with a
        // fetched one.
        _loadStarted = true;
    }
    rebuild();
}

void WizardRemoteChips::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times; the flag makes only the first one start a request.
    if (!_loadStarted) {
        _loadStarted = true;
        startLoad();
    }
}

namespace {

// Carries both answers together, so the row is rebuilt once rather than once for each lookup.
struct PickerChipLoad {
    QStringList names;
    QStringList roots;
};

// Gives an empty list when roots are not wanted, so the caller can await the same kind of task in
// both cases.
QCoro::Task<QStringList> pickerRootsOf(bool include)
{
    if (!include)
        co_return QStringList();
    co_return co_await WizardFsService::instance().localRoots();
}

// The done callback from startLoad holds a plain this pointer. That is why self is tested after
// the last co_await, directly before done is called.
QCoro::Task<void> pickerLoadChips(QPointer<WizardRemoteChips> self, bool includeRoots,
                                  std::function<void(PickerChipLoad)> done)
{
    // Both lookups start at once; each is awaited in turn.
    QCoro::Task<QStringList> names = WizardFsService::instance().listRemotes();
    QCoro::Task<QStringList> roots = pickerRootsOf(includeRoots);
    PickerChipLoad load;
    bool failed = false;
    try {
        load.names = co_await std::move(names);
    } catch (const std::exception&) {
        failed = true;
    }
    // Awaited even if the first lookup failed, so that both tasks have finished before this one
    // ends.
    try {
        load.roots = co_await std::move(roots);
    } catch (const std::exception&) {
        failed = true;
    }
    // After a failure the row keeps its spinner: it has no error state of its own.
    if (self && !failed)
        done(std::move(load));
}

} // namespace

// Requests remotes and roots, filters the names, and stores and shows the result. The filter
// applies to fetched names only; a list given in the inputs is used as it is.
void WizardRemoteChips::startLoad()
{
    runDetached(pickerLoadChips(QPointer<WizardRemoteChips>(this), _inputs.includeLocalRoots,
                                [this](PickerChipLoad load) {
                                    QStringList names;
                                    for (const QString& name : load.names) {
                                        // Remotes of type skyalbum are offered only when the task
                                        // is browse. A remote whose type is not known does not
                                        // match and stays in the list.
                                        if (_inputs.task != WizardTask::browse
                                            && WizardFsService::instance().remoteType(name)
                                                == QStringLiteral("skyalbum"))
                                            continue;
                                        names.append(name);
                                    }
                                    _remoteNames = names;
                                    _localRoots = load.roots;
                                    // Must be cleared before rebuild, which stops after showing
                                    // the spinner while loading is on. The loaded signal comes
                                    // last, so receivers find the finished chips.
                                    _loading = false;
                                    rebuild();
                                    emit loaded();
                                }),
                QStringLiteral("Listing the remotes"));
}

QStringList WizardRemoteChips::entries() const
{
    // Local roots are added only to a list the row has fetched itself; a caller who supplies the
    // remotes decides alone what is shown.
    const QStringList roots = _inputs.includeLocalRoots && !_inputs.remotes ? _localRoots : QStringList();
    return wizardChipEntries(roots, _remoteNames, _inputs.pinnedRemote);
}

QList<WizardRemoteChip*> WizardRemoteChips::chips() const
{
    return _row->findChildren<WizardRemoteChip*>(QString(), Qt::FindDirectChildrenOnly);
}

// Changes the highlight without calling onSelected, so an owner can call it from that callback
// without starting a loop.
void WizardRemoteChips::setSelectedRemote(const std::optional<QString>& remote)
{
    if (remote == _inputs.selectedRemote)
        return;
    _inputs.selectedRemote = remote;
    rebuild();
}

void WizardRemoteChips::rebuild()
{
    // Read before the chips are removed and set again at the end, so that choosing a chip far to
    // the right does not send the row back to its start.
    const int offset = _scroll->horizontalScrollBar()->value();
    while (QLayoutItem* item = _rowLayout->takeAt(0)) {
        // The closing stretch is an item without a widget, so only its layout item is deleted.
        // Chips are deleted later because the rebuild may come from a chip's own click.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    _spinner->setVisible(_loading);
    _scroll->setVisible(!_loading);
    if (_loading)
        return;
    for (const QString& entry : entries()) {
        auto* chip = new WizardRemoteChip(entry, wizardChipLabel(entry), pickerEntryIcon(entry),
                                          _inputs.selectedRemote == entry, _row);
        // The entry is captured by value, since the list being looped over is a temporary that
        // ends with the loop.
        connect(chip, &QPushButton::clicked, this, [this, entry] {
            if (_inputs.onSelected)
                _inputs.onSelected(entry);
        });
        _rowLayout->addWidget(chip);
    }
    _rowLayout->addStretch(1);
    _scroll->horizontalScrollBar()->setValue(offset);
}

// Turns wheel movement into sideways scrolling. The horizontal delta is preferred, and an ordinary
// wheel's vertical one is used when there is none.
bool WizardRemoteChips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y();
        if (delta == 0)
            return true;
        QScrollBar* bar = _scroll->horizontalScrollBar();
        // With the bar at 100, a delta of -120 moves it to 220, and a delta of 120 would give -20,
        // which is clamped to the minimum.
        const int next = std::clamp(bar->value() - delta, bar->minimum(), bar->maximum());
        if (next != bar->value())
            bar->setValue(next);
        // Consumed even at either end of the row, so the scroll area does not handle the same
        // wheel event again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Folder list --------------------------------------------------------------

WizardFolderList::WizardFolderList(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("wizardFolderList"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    _pathBar = new QWidget(this);
    _pathBar->setObjectName(QStringLiteral("wizardPathBar"));
    auto* bar = new QVBoxLayout(_pathBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(4);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    _pathCheck = new QLabel(_pathBar);
    _pathCheck->setText(QStringLiteral("\u2714"));
    _pathCheck->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WizardTheme::css(theme.accent)));
    labelRow->addWidget(_pathCheck);
    _pathLabel = wizardLineLabel(_inputs.pathLabel.value_or(l.wizardPathLabel()), WizardTheme::mono(11, 700, 1.2),
                             theme.textMuted, _pathBar);
    labelRow->addWidget(_pathLabel);
    labelRow->addStretch(1);
    bar->addLayout(labelRow);
    // The location can be typed too: a folder deep below the root is one
    // line and Return away, not a dozen clicks.
    _pathText = new QLineEdit(_pathBar);
    _pathText->setObjectName(QStringLiteral("wizardPathBarText"));
    _pathText->setFont(WizardTheme::mono(13, 600));
    _pathText->setFrame(false);
    _pathText->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; }")
                                 .arg(WizardTheme::css(theme.text)));
    _pathText->setAccessibleName(_inputs.pathLabel.value_or(l.wizardPathLabel()));
    _pathText->setMinimumWidth(40);
    // With the Ignored policy a long path does not ask for more width; the field takes what the
    // bar has left, down to the minimum of 40.
    _pathText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    keepReturnInField(_pathText, [this] { goToTyped(_pathText->text()); });
    bar->addWidget(_pathText);
    _rootHint = wizardLineLabel(l.wizardPathRootHint(), WizardTheme::mono(11), theme.textMuted, _pathBar);
    _rootHint->setObjectName(QStringLiteral("wizardPathRootHint"));
    _rootHint->setWordWrap(true);
    bar->addWidget(_rootHint);
    top->addWidget(_pathBar, 1);
    _newFolder = new QPushButton(appIcon(AppIcon::add, theme.background, 16), l.newFolder(), this);
    _newFolder->setObjectName(QStringLiteral("wizardNewFolderButton"));
    _newFolder->setCursor(Qt::PointingHandCursor);
    _newFolder->setFont(WizardTheme::mono(13, 700));
    _newFolder->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px; "
                                             "padding: 8px 14px; }")
                                  .arg(WizardTheme::css(theme.background), WizardTheme::css(theme.accent)));
    connect(_newFolder, &QPushButton::clicked, this, &WizardFolderList::createFolder);
    top->addWidget(_newFolder, 0, Qt::AlignTop);
    column->addLayout(top);
    // The optional header goes between the path bar and the list. Adding it to the layout makes it
    // a child of this widget, which then owns it.
    if (_inputs.header)
        column->addWidget(_inputs.header);

    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("wizardFolderListFrame"));
    // The selector names this one widget, as a bare rule would pass the border and background on
    // to its children.
    frame->setStyleSheet(QStringLiteral("#wizardFolderListFrame { background: %1; border: 1px solid %2; border-radius: 6px; }")
                             .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("wizardFolderListContent"));
    content->setStyleSheet(QStringLiteral("#wizardFolderListContent { background: transparent; }"));
    // Holds a single child, _body, which refresh replaces as a whole.
    _bodyLayout = new QVBoxLayout(content);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);
    scroll->setWidget(content);
    frameLayout->addWidget(scroll);
    column->addWidget(frame, 1);

    // Comes after all widgets are built, because a finished load calls refresh and refresh uses
    // them. Without a remote there is nothing to request.
    if (_inputs.remote.isEmpty())
        _loading = false;
    else
        startLoad();
    refresh();
}

// The way in for a new location. The same location again does nothing, so it cannot be used to
// reload a folder.
void WizardFolderList::setLocation(const QString& remote, const QString& path)
{
    if (remote == _inputs.remote && path == _inputs.path)
        return;
    _inputs.remote = remote;
    _inputs.path = path;
    if (!remote.isEmpty()) {
        startLoad();
    } else {
        // Raises the number without starting a request, so an answer still on its way for the old
        // remote is dropped when it arrives.
        ++_generation;
        _folders.clear();
        _loading = false;
        _failed = false;
    }
    refresh();
}

void WizardFolderList::startLoad()
{
    // Each request remembers its own number. If request 4 is still running when request 5 starts,
    // its late answer finds 5 in _generation and is ignored.
    const int generation = ++_generation;
    _loading = true;
    _failed = false;
    runDetached(load(QPointer<WizardFolderList>(this), generation, _inputs.remote, _inputs.path),
                QStringLiteral("Listing a folder"));
}

// Takes remote and path by value, so the coroutine keeps its own copies while the list may move to
// another location.
QCoro::Task<void> WizardFolderList::load(QPointer<WizardFolderList> self, int generation, QString remote, QString path)
{
    QList<FileItem> items;
    bool failed = false;
    try {
        items = co_await WizardFsService::instance().listFolders(remote, path);
    } catch (const std::exception&) {
        failed = true;
    }
    // A newer request, or a list that went away, drops this answer.
    if (!self || self->_generation != generation)
        co_return;
    // Cleared after a failure too, so folders of the previous location do not remain beside the
    // error message.
    self->_folders.clear();
    if (!failed) {
        for (const FileItem& item : items) {
            if (item.isDir)
                self->_folders.append(item.name);
        }
    }
    self->_failed = failed;
    // State is complete before refresh draws it, and loadFinished follows for success and failure
    // alike. A dropped answer sends no signal.
    self->_loading = false;
    self->refresh();
    emit self->loadFinished();
}

QStringList WizardFolderList::folderNames() const { return _folders; }

// Chooses the message that replaces the rows. An empty result means there is none: either the load
// is running and refresh shows an indicator, or there are rows to show.
QString WizardFolderList::bodyText() const
{
    const AppLocalizations& l = textsOf(this);
    if (_inputs.remote.isEmpty())
        return l.pleaseSelectARemote();
    if (_loading)
        return QString();
    if (_failed)
        return l.wizardFailedToLoadFolders();
    // Only an empty root gets this message. In an empty subfolder the text stays empty, so refresh
    // still builds the row that leads back up.
    if (_folders.isEmpty() && _inputs.path.isEmpty())
        return l.nFolders(0);
    return QString();
}

// Reads typed text as a remote and a path. "/home//me/" gives "/" and "home/me", "drive:a/b" gives
// "drive" and "a/b", and "a/b" stays on the current remote. None is returned for blank text, or
// for a relative path while no remote is chosen.
std::optional<std::pair<QString, QString>> wizardTypedLocation(const QString& remote, const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Dropping empty parts removes leading, trailing and doubled slashes, so the same folder has
    // one spelling.
    const auto clean = [](QString path) {
        QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        return parts.join(u'/');
    };
    // An absolute path names the local disk's root.
    if (text.startsWith(u'/'))
        return std::pair { QStringLiteral("/"), clean(text) };
    // A colon marks a remote only if a name precedes it and no slash comes before it; "a/b:c" is
    // therefore a folder path containing a colon.
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0 && !text.left(colon).contains(u'/'))
        return std::pair { text.left(colon), clean(text.mid(colon + 1)) };
    if (remote.isEmpty())
        return std::nullopt;
    // Anything else is a folder below the remote's root.
    return std::pair { remote, clean(text) };
}

void WizardFolderList::goToTyped(const QString& typed)
{
    const std::optional<std::pair<QString, QString>> location = wizardTypedLocation(_inputs.remote, typed);
    if (!location) {
        // Input that names no place is replaced by the current location, so the field does not
        // keep showing somewhere the list is not.
        _pathText->setText(pathBarText());
        return;
    }
    if (_inputs.onNavigate)
        _inputs.onNavigate(location->first, location->second);
}

QString WizardFolderList::pathBarText() const
{
    // Without a remote the bar shows a colon and the path. Entering that text again leads nowhere,
    // because a colon in first place names no remote.
    if (_inputs.remote.isEmpty())
        return QLatin1Char(':') + _inputs.path;
    return makeFsString(_inputs.remote, _inputs.path).first;
}

bool WizardFolderList::showsRootHint() const
{
    // The hint appears only at the root of a chosen remote, where the path is empty although the
    // location counts as selected.
    return _inputs.highlightSelection && !_inputs.remote.isEmpty() && _inputs.path.isEmpty();
}

QWidget* WizardFolderList::upRow() const
{
    return findChild<QWidget*>(QStringLiteral("wizardFolderUpRow"));
}

void WizardFolderList::openFolder(const QString& name)
{
    if (_inputs.onNavigate)
        _inputs.onNavigate(_inputs.remote, wizardChildPath(_inputs.path, name));
}

// Reached through the up row, which refresh builds only below the root, so the path is not empty
// here.
void WizardFolderList::goUp()
{
    if (_inputs.onNavigate)
        _inputs.onNavigate(_inputs.remote, getParentPath(_inputs.path));
}

void WizardFolderList::createFolder()
{
    if (_inputs.remote.isEmpty())
        return;
    runDetached(runCreateFolder(QPointer<WizardFolderList>(this), _inputs.remote, _inputs.path),
                QStringLiteral("Creating a folder"));
}

// Remote and path are fixed when the dialog opens, so the folder is created there even if the list
// has moved on in the meantime.
QCoro::Task<void> WizardFolderList::runCreateFolder(QPointer<WizardFolderList> self, QString remote, QString path)
{
    const QString location = path.isEmpty() ? remote : remote + QLatin1Char('/') + path;
    const QPointer<QObject> ref(self.data());
    const std::optional<QString> created = co_await showNewFolderDialog(
        QPointer<QWidget>(self.data()), location,
        std::bind_front(
            [](QString remoteName, QString parentPath, QPointer<QObject> view, QString name) -> QCoro::Task<bool> {
                co_return co_await WizardFsService::instance().createFolder(remoteName, parentPath, name, view);
            },
            remote, path, ref));
    // The list may have been destroyed or hidden while the dialog was open; in that case nobody is
    // navigated to the new folder.
    if (!created || !self || !self->isVisible())
        co_return;
    if (self->_inputs.onNavigate)
        self->_inputs.onNavigate(remote, wizardChildPath(path, *created));
}

// Brings every visible part in line with the stored state. The path bar is adjusted in place,
// while the body is built anew as an indicator, a message or the folder rows.
void WizardFolderList::refresh()
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    const bool chosen = !_inputs.remote.isEmpty();
    const bool highlighted = _inputs.highlightSelection && chosen;
    _pathBar->setStyleSheet(QStringLiteral("#wizardPathBar { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                .arg(WizardTheme::css(highlighted ? theme.accentSoft : theme.surface),
                                     WizardTheme::css(highlighted ? theme.accent : theme.border)));
    _pathCheck->setVisible(highlighted);
    const QString location = pathBarText();
    // A focused field that already shows the location is not set again, because setText would
    // discard its undo history.
    if (!_pathText->hasFocus() || _pathText->text() != location)
        _pathText->setText(location);
    // Shows the beginning of a path that is too long for the field; the tooltip has all of it.
    _pathText->setCursorPosition(0);
    _pathText->setToolTip(location);
    _rootHint->setVisible(showsRootHint());
    _newFolder->setVisible(_inputs.allowCreateFolder && chosen);

    if (_body) {
        // Hidden at once because it exists until the event loop deletes it and would otherwise
        // share the space with the new body. It cannot be deleted here, as a click on one of its
        // rows may still be running.
        _body->hide();
        _body->deleteLater();
    }
    _body = new QWidget(_bodyLayout->parentWidget());
    _body->setObjectName(QStringLiteral("wizardFolderListBody"));
    auto* layout = new QVBoxLayout(_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _bodyLayout->addWidget(_body);
    // A child created under a parent that is already visible starts hidden, so it is shown
    // explicitly.
    _body->show();
    const QString text = bodyText();
    if (_loading && chosen) {
        layout->addStretch(1);
        layout->addWidget(new BusyIndicator(22, _body), 0, Qt::AlignCenter);
        layout->addStretch(1);
        return;
    }
    if (!text.isEmpty()) {
        auto* label = wizardLineLabel(text, WizardTheme::mono(13), _failed ? theme.danger : theme.textMuted, _body);
        label->setObjectName(QStringLiteral("wizardFolderListMessage"));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(120);
        layout->addWidget(label, 1);
        return;
    }
    if (!_inputs.path.isEmpty()) {
        auto* up = pickerRow(l.moveToUpFolder(), appIcon(AppIcon::chevronUp, theme.accent, 18), theme.accent,
                             QString(), _body);
        up->setObjectName(QStringLiteral("wizardFolderUpRow"));
        connect(up, &QPushButton::clicked, this, &WizardFolderList::goUp);
        layout->addWidget(up);
    }
    for (const QString& name : _folders) {
        auto* row = pickerRow(name, appIcon(AppIcon::folder, theme.accent, 18), theme.text, QStringLiteral("\u203A"),
                              _body);
        row->setObjectName(QStringLiteral("wizardFolderRow"));
        // Captures the name by value, because _folders is cleared and filled again by the next
        // load.
        connect(row, &QPushButton::clicked, this, [this, name] { openFolder(name); });
        layout->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the full height.
    layout->addStretch(1);
}

// ---- Entire remote row --------------------------------------------------------

WizardEntireRemoteRow::WizardEntireRemoteRow(bool selected, const QString& label, std::function<void()> onTap,
                                             QWidget* parent)
    : QWidget(parent)
    , _selected(selected)
    , _label(label)
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("wizardEntireRemoteRow"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
}

void WizardEntireRemoteRow::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_selected)
        painter.fillRect(rect(), theme.accentSoft);
    // The icon is centred vertically: at the minimum height of 40 its top is at (40 - 18) / 2 =
    // 11.
    paintAppIcon(painter, AppIcon::eyeOff, QRectF(12, (height() - 18) / 2.0, 18, 18), QColor::fromRgba(0xFF9A73E8));
    painter.setPen(theme.text);
    painter.setFont(WizardTheme::mono(13, 700));
    // Leaves 40 pixels free on each side. At a width of 300 the label spans 40 to 260 and the
    // check mark 266 to 290, so they cannot overlap.
    painter.drawText(QRect(40, 0, width() - 80, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    if (_selected) {
        painter.setPen(theme.accent);
        painter.drawText(QRect(width() - 34, 0, 24, height()), Qt::AlignCenter, QStringLiteral("\u2714"));
    }
    // Drawn last, so the separating line stays visible over the highlight of a selected row.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.border);
}

void WizardEntireRemoteRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed even if the pointer has left it, so
    // dragging off the row before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

} // namespace cirrodesk
