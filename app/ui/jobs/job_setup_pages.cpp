/*
 * Builds two steps of the job dialog: name and kind, then source and destinations. Both pages hold
 * the shared JobEditorState by reference and write edits into it as they happen, so it must
 * outlive them. The storage page is thrown away and rebuilt from the state by its refresh() after
 * a swap, an added or removed row, a chosen folder or a new direction, so pointers to its widgets
 * last only until then. Typing changes the state, the icon and the Google Photos notice in place.
 * Folder choices run as detached coroutines and return through a callback that first checks that
 * the page still exists.
 */
#include "ui/jobs/job_setup_pages.h"

#include "base/detached_task.h"
#include "db/job.h"
#include "explorer/google_photos_notice.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/app_icons.h"
#include "ui/components/form_rows.h"
#include "ui/components/mnemonic_text.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// A press outside a completion pop-up closes it and then reaches the control
// under the pointer, as if no pop-up had been open: the completer alone would
// swallow it.
class JobSetupCompleterClickThrough : public QObject {
public:
    // popup() creates the list if there is none yet and installs the completer's own filter on it.
    // Qt calls the filter installed last first, so adding this one afterwards puts it ahead. The
    // list is its parent and deletes it.
    static void attach(QCompleter* completer, QWidget* field)
    {
        QAbstractItemView* popup = completer->popup();
        popup->installEventFilter(new JobSetupCompleterClickThrough(field, popup));
    }

protected:
    // Acts on two events: when the list is shown it queues its own move to the front, and on a
    // press outside the list it passes the press on. Anything else returns false and goes on to
    // the completer.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* popup = qobject_cast<QWidget*>(watched);
        if (popup && event->type() == QEvent::Show) {
            // The completer installs its own filter again when its model
            // changes; this one must stay in front of it.
            // (Not while this event passes through the filters.)
            QMetaObject::invokeMethod(
                this,
                [this, guard = QPointer<QWidget>(popup)] {
                    // The call runs later from the event loop, when the list may already be gone.
                    if (!guard)
                        return;
                    // Taking the filter off and installing it again makes it the latest one, and
                    // so the first to be called.
                    guard->removeEventFilter(this);
                    guard->installEventFilter(this);
                },
                Qt::QueuedConnection);
            return false;
        }
        if (!popup || event->type() != QEvent::MouseButtonPress)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        // An open pop-up also receives presses outside its own area, so the position is compared
        // in global terms. For a list of 150 by 80 pixels at (100, 200), a press at (120, 230)
        // maps to (20, 30) and is inside; one at (300, 230) maps to (200, 30) and is outside.
        const QPoint global = press->globalPosition().toPoint();
        if (popup->rect().contains(popup->mapFromGlobal(global)))
            return false;
        // The list is hidden before the target is looked up, so that widgetAt() cannot find the
        // list itself.
        popup->hide();
        // The field's own window first: the press was meant for it.
        QWidget* target = nullptr;
        if (QWidget* window = _field ? _field->window() : nullptr) {
            const QPoint inWindow = window->mapFromGlobal(global);
            target = window->rect().contains(inWindow) ? window->childAt(inWindow) : nullptr;
        }
        // childAt() gives null over the window's bare background, and target is also null when the
        // press lies outside that window. The application's other windows are tried next; if there
        // is nothing there either, the press just closes the list.
        if (!target)
            target = QApplication::widgetAt(global);
        if (target) {
            // The copy needs the position in the target's own coordinates; the global position,
            // buttons and modifiers stay the same. sendEvent() returns after delivery, so an event
            // on the stack is enough.
            QMouseEvent replay(QEvent::MouseButtonPress, target->mapFromGlobal(QPointF(global)), QPointF(global),
                               press->button(), press->buttons(), press->modifiers());
            QApplication::sendEvent(target, &replay);
        }
        // The original press ends here, otherwise the completer would handle it as well.
        return true;
    }

private:
    // Private, so that attach() is the one way to make a filter and it gets the list as its
    // parent.
    JobSetupCompleterClickThrough(QWidget* field, QObject* parent)
        : QObject(parent)
        , _field(field)
    {
    }

    // The list and the field are separate objects, so the field may go first; the pointer is then
    // null and the search starts with widgetAt().
    QPointer<QWidget> _field;
};

// Shared by the row titles and the space before the swap and add buttons, which keeps those
// buttons in line with the rows' content.
constexpr int kStorageLabelWidth = 100;

// The text is shown at 85 percent of the normal size, so 10 points become 8.5. Plain text format
// keeps characters such as "<" from being read as markup.
QLabel* jobSetupSmallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// A name that is not in the list of remotes, or has no image, gets the local icon. This runs on
// each edit of a remote, so a half-typed name normally shows the local icon until it matches.
QPixmap jobSetupRemoteIcon(const QString& remote)
{
    QImage image;
    if (const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote))
        image = item->getIconImage(20);
    if (image.isNull())
        image = RemoteItem::getLocalIconImage(20);
    return QPixmap::fromImage(image);
}

// The remote as the dialog keeps it: trimmed, without one trailing ":".
QString jobSetupRemoteName(const QString& typed)
{
    // Trimming comes first so that a colon followed by a space is still found at the end: "
    // backup: " becomes "backup:" and then "backup".
    return deleteColonInString(typed.trimmed());
}

// A box with a 1-pixel border and rounded corners: the 18-pixel symbol
// and the text, in the information or the warning colours.
QWidget* jobSetupCallout(const QString& text, bool warning, QWidget* parent, QLabel** textLabel)
{
    const AppColors colours = AppColors::current();
    const QColor background = warning ? colours.warningBackground : colours.infoBackground;
    const QColor border = warning ? colours.warningBorder : colours.infoBorder;
    const QColor foreground = warning ? colours.warningForeground : colours.infoForeground;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("jobNoticeCallout"));
    // A plain QWidget does not paint a style sheet's background without this attribute.
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so the border and background do not spread to the labels inside
    // it. HexArgb keeps a colour's transparency, which the default form of name() leaves out.
    box->setStyleSheet(QStringLiteral("#jobNoticeCallout { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(background.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    auto* icon = new QLabel(box);
    icon->setPixmap(appIcon(warning ? AppIcon::warning : AppIcon::info, foreground, 18).pixmap(18, 18));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
    layout->addWidget(label, 1);
    // A caller that does not need to reach the label passes null.
    if (textLabel)
        *textLabel = label;
    return box;
}

} // namespace

// Tests one character at a time and keeps ASCII letters, digits, "_", "-", white space and round
// brackets: "Büro/2024 (new)" becomes "Bro2024 (new)".
QString filterJobNameInput(const QString& text)
{
    static const QRegularExpression allowed(QStringLiteral("[a-zA-Z0-9_\\-\\s\\(\\)]"));
    QString kept;
    for (const QChar c : text) {
        if (allowed.match(QString(c)).hasMatch())
            kept.append(c);
    }
    // The cut comes after the filtering, so characters that were dropped do not count towards the
    // limit.
    return kept.left(kJobTitleMaxLength);
}

// Corrects the text after an edit and names what was removed. notice may be null; otherwise it is
// captured as a plain pointer and must exist for as long as the field can be edited.
void installJobNameFilter(QLineEdit* field, QLabel* notice)
{
    field->setMaxLength(int(kJobTitleMaxLength));
    if (notice)
        notice->hide();
    // textEdited is not emitted for setText(), so the correction below does not call this handler
    // again, and a name set by code is not filtered here.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, notice](const QString& text) {
        const QString kept = filterJobNameInput(text);
        if (notice) {
            // Say which characters were left out, rather than drop keys
            // without a word (an input method's text may vanish whole).
            QString dropped;
            // Filtering a character alone tells whether it is allowed. Repeats are listed once, so
            // "a//b/" reports a single "/".
            for (const QChar c : text)
                if (!filterJobNameInput(QString(c)).size() && !dropped.contains(c))
                    dropped.append(c);
            notice->setVisible(!dropped.isEmpty());
            if (!dropped.isEmpty())
                notice->setText(textsOf(field).jobNameCharactersLeftOut(dropped));
        }
        // Returning early matters: setText() would move the cursor to the end and clear the undo
        // history even for an acceptable edit.
        if (kept == text)
            return;
        const int cursor = field->cursorPosition();
        // The cursor moves back by the number of characters removed to its left. In "ab/c" with
        // the cursor at 3, the part before it shrinks from "ab/" to "ab", so the cursor lands at 2
        // in "abc".
        const int droppedBeforeCursor = int(text.left(cursor).size() - filterJobNameInput(text.left(cursor)).size());
        field->setText(kept);
        field->setCursorPosition(qMin(int(kept.size()), cursor - droppedBeforeCursor));
    });
}

// --- name and kind ---------------------------------------------------------------

JobSetupPage::JobSetupPage(JobEditorState& state, std::function<void()> onTypeChanged, QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _onTypeChanged(std::move(onTypeChanged))
{
    const AppLocalizations& l = textsOf(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(boldFieldLabel(QStringLiteral("* ") + l.jobName() + QStringLiteral(" :"), this));
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("jobNameField"));
    _name->setPlaceholderText(l.allowedCharacters());
    _name->setAccessibleName(l.jobName());
    nameRow->addWidget(_name, 1);
    layout->addLayout(nameRow);
    layout->addWidget(jobSetupSmallLabel(l.allowedCharacters(), this));
    _nameNotice = jobSetupSmallLabel(QString(), this);
    _nameNotice->setObjectName(QStringLiteral("jobNameNotice"));
    _nameNotice->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().color(ColorRole::error).name()));
    layout->addWidget(_nameNotice);
    installJobNameFilter(_name, _nameNotice);
    connect(_name, &QLineEdit::textChanged, this, [this](const QString& text) { _state.name = text; });

    layout->addSpacing(16);
    layout->addWidget(boldFieldLabel(l.jobType() + QStringLiteral(":"), this));
    _types = new QButtonGroup(this);
    const QList<std::pair<JobDialogType, QString>> kinds {
        { JobDialogType::sync, l.sync() }, { JobDialogType::copy, l.copy() }, { JobDialogType::move, l.move() }
    };
    for (const auto& [type, text] : kinds) {
        auto* button = new QRadioButton(noMnemonic(text), this);
        // The kind's numeric value is the button's id, which lets the handler, refresh() and
        // typeButton() convert with a cast. No kind may have the value -1, because the group would
        // then assign an id of its own.
        _types->addButton(button, int(type));
        layout->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked(), so refresh() cannot set off the
    // callback.
    connect(_types, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the kind already chosen ends here, which spares the callback. Otherwise the
        // state is changed first, so the callback reads the new kind.
        if (JobDialogType(id) == _state.type())
            return;
        _state.setType(JobDialogType(id));
        if (_onTypeChanged)
            _onTypeChanged();
    });
    layout->addStretch();
    refresh();
}

// Brings the widgets in line with the state after it was changed elsewhere. The name is set only
// when it differs, because setText() would move the cursor and clear the undo history.
void JobSetupPage::refresh()
{
    if (_name->text() != _state.name)
        _name->setText(_state.name);
    if (QAbstractButton* button = _types->button(int(_state.type())))
        button->setChecked(true);
}

QRadioButton* JobSetupPage::typeButton(JobDialogType type) const
{
    return qobject_cast<QRadioButton*>(_types->button(int(type)));
}

// --- storage -----------------------------------------------------------------------

JobStoragePage::JobStoragePage(JobEditorState& state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // refresh() adds its content to this page's layout, so the layout has to exist first.
    refresh();
}

// Null unless the kind is sync, the one kind for which refresh() builds the direction buttons.
QRadioButton* JobStoragePage::directionButton(int direction) const
{
    return _directions ? qobject_cast<QRadioButton*>(_directions->button(direction)) : nullptr;
}

// Discards the content and builds it again from the state, so the state must be up to date before
// the call. Focus and cursor are lost with the old fields, which is why the typing handlers do not
// call it.
void JobStoragePage::refresh()
{
    if (_content) {
        // refresh() is often called from a click on a button inside this content, such as swap or
        // remove. Deleting it at once would destroy the button while its signal is still being
        // handled, so it is hidden now and deleted from the event loop.
        _content->hide();
        _content->deleteLater();
    }
    // These point into the old content, and some are not set again for every kind. After a change
    // from sync to copy, for example, _directions has to stay null.
    _extraRemotes.clear();
    _extraPaths.clear();
    _removeButtons.clear();
    _swap = nullptr;
    _addDestination = nullptr;
    _directions = nullptr;
    _createEmptyDir = nullptr;

    const AppLocalizations& l = textsOf(this);
    const bool isMove = _state.type() == JobDialogType::move;
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setSpacing(8);
    if (isMove)
        layout->addWidget(boldFieldLabel(l.moveSelectSourceAndDestination(), _content));
    layout->addWidget(buildRow(l.source() + QStringLiteral(":"), RowSide::source, -1));
    // Swapping is offered for a single destination only; with further ones _swap stays null.
    if (_state.destinations.isEmpty()) {
        _swap = new QPushButton(QStringLiteral("\u21C5"), _content);
        _swap->setAccessibleName(l.swapSourceAndDestination());
        _swap->setObjectName(QStringLiteral("swapSourceDestination"));
        _swap->setFixedWidth(40);
        // Remote and path are exchanged together, since a path has a meaning only on its own
        // remote.
        connect(_swap, &QPushButton::clicked, this, [this] {
            std::swap(_state.form.source, _state.form.target);
            std::swap(_state.form.sourcePath, _state.form.targetPath);
            refresh();
        });
        auto* swapRow = new QHBoxLayout();
        swapRow->addSpacing(kStorageLabelWidth);
        swapRow->addWidget(_swap);
        swapRow->addStretch();
        layout->addLayout(swapRow);
    }
    layout->addWidget(buildRow(l.destination() + QStringLiteral(":"), RowSide::destination, -1));

    // A move gets no further destinations, no direction and no check box for empty folders, so the
    // pointers to those widgets remain null.
    if (!isMove) {
        for (int i = 0; i < _state.destinations.size(); ++i)
            layout->addWidget(buildRow(QString(), RowSide::extra, i));
        _addDestination = new QPushButton(appIcon(AppIcon::add, palette().color(QPalette::ButtonText), 16),
                                          l.add() + QLatin1Char(' ') + l.destination(), _content);
        _addDestination->setObjectName(QStringLiteral("addDestination"));
        // Destinations can be added only in direction 0, the one-way sync. Rows that already exist
        // are still shown in direction 1.
        _addDestination->setEnabled(_state.form.syncDirection == 0);
        connect(_addDestination, &QPushButton::clicked, this, [this] { addDestination(); });
        auto* addRow = new QHBoxLayout();
        addRow->addSpacing(kStorageLabelWidth);
        addRow->addWidget(_addDestination);
        addRow->addStretch();
        layout->addLayout(addRow);

        if (_state.type() == JobDialogType::sync) {
            auto* directionRow = new QHBoxLayout();
            directionRow->addWidget(boldFieldLabel(l.syncDirection() + QStringLiteral(":"), _content));
            // The group is a child of the content, so it goes away together with its buttons.
            _directions = new QButtonGroup(_content);
            const QList<std::pair<int, QString>> choices { { 0, l.modifyingDestinationOnly() }, { 1, l.bidirection() } };
            for (const auto& [value, text] : choices) {
                auto* button = new QRadioButton(noMnemonic(text), _content);
                button->setChecked(_state.form.syncDirection == value);
                _directions->addButton(button, value);
                directionRow->addWidget(button);
            }
            directionRow->addStretch();
            // The page is rebuilt because the add button and the notice both depend on the
            // direction.
            connect(_directions, &QButtonGroup::idClicked, this, [this](int value) {
                _state.form.syncDirection = value;
                refresh();
            });
            layout->addLayout(directionRow);
        }
        _createEmptyDir = new QCheckBox(noMnemonic(l.createEmptyDir()), _content);
        _createEmptyDir->setChecked(_state.form.createEmptyDir);
        connect(_createEmptyDir, &QCheckBox::toggled, this, [this](bool on) { _state.form.createEmptyDir = on; });
        layout->addWidget(_createEmptyDir);
    }
    layout->addWidget(buildNotice());
    // An empty holder that updatePhotosNotice() fills or clears, so the notice can come and go
    // during typing without a rebuild that would take the focus away.
    auto* photos = new QWidget(_content);
    photos->setLayout(new QVBoxLayout());
    photos->layout()->setContentsMargins(0, 0, 0, 0);
    _photosNotice = photos;
    layout->addWidget(photos);
    layout->addStretch();
    // The cast relies on the QVBoxLayout set in the constructor.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(_content);
    updatePhotosNotice();
}

// Builds one row from the state and connects its fields to the same place in the state. extraIndex
// is the position in destinations and counts only for an extra row; the other rows pass -1. The
// handlers keep that index, which stays right because the rows are rebuilt after an entry is added
// or removed.
QWidget* JobStoragePage::buildRow(const QString& label, RowSide side, int extraIndex)
{
    const AppLocalizations& l = textsOf(this);
    auto* row = new QWidget(_content);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = boldFieldLabel(label, row);
    title->setFixedWidth(kStorageLabelWidth);
    layout->addWidget(title);

    QString remote;
    QString path;
    switch (side) {
    case RowSide::source:
        remote = _state.form.source.value_or(QString());
        path = _state.form.sourcePath;
        break;
    case RowSide::destination:
        remote = _state.form.target.value_or(QString());
        path = _state.form.targetPath;
        break;
    case RowSide::extra:
        remote = _state.destinations[extraIndex].remote;
        path = _state.destinations[extraIndex].path;
        break;
    }
    auto* icon = new QLabel(row);
    icon->setFixedSize(20, 20);
    icon->setPixmap(jobSetupRemoteIcon(remote));
    layout->addWidget(icon);
    auto* remoteField = new QLineEdit(remote, row);
    remoteField->setAccessibleName(textsOf(row).remote());
    remoteField->setFixedWidth(150);
    // The names are taken when the row is built, so a remote added later is offered after the next
    // refresh().
    auto* completer = new QCompleter(FetchRemoteList::instance().remoteNames(), remoteField);
    remoteField->setCompleter(completer);
    JobSetupCompleterClickThrough::attach(completer, remoteField);
    layout->addWidget(remoteField);
    auto* colon = new QLabel(QStringLiteral(":"), row);
    layout->addWidget(colon);
    auto* pathField = new QLineEdit(path, row);
    pathField->setAccessibleName(textsOf(row).path());
    pathField->setToolTip(remote + QStringLiteral(":") + path);
    layout->addWidget(pathField, 1);

    switch (side) {
    case RowSide::source:
        _sourceRemote = remoteField;
        _sourcePath = pathField;
        break;
    case RowSide::destination:
        _destinationRemote = remoteField;
        _destinationPath = pathField;
        break;
    case RowSide::extra:
        // Extra rows are built in the order of the destinations, so a position in these lists
        // equals the index in the state.
        _extraRemotes.append(remoteField);
        _extraPaths.append(pathField);
        break;
    }
    // An empty name becomes "no remote" (nullopt) for the source and the destination, while a
    // further destination keeps an empty string. The index test skips an entry that is no longer
    // there.
    connect(remoteField, &QLineEdit::textEdited, this, [this, side, extraIndex, icon](const QString& text) {
        const QString name = jobSetupRemoteName(text);
        if (side == RowSide::source)
            _state.form.source = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        else if (side == RowSide::destination)
            _state.form.target = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        else if (extraIndex < _state.destinations.size())
            _state.destinations[extraIndex].remote = name;
        // The icon sits in the same row as the field, so the captured pointer lasts as long as the
        // connection.
        icon->setPixmap(jobSetupRemoteIcon(name));
        updatePhotosNotice();
    });
    // The path is stored exactly as typed; unlike the remote it is not trimmed.
    connect(pathField, &QLineEdit::textEdited, this, [this, side, extraIndex](const QString& text) {
        if (side == RowSide::source)
            _state.form.sourcePath = text;
        else if (side == RowSide::destination)
            _state.form.targetPath = text;
        else if (extraIndex < _state.destinations.size())
            _state.destinations[extraIndex].path = text;
    });

    // Without a folder picker there is no select button, so selectFolder() can rely on the hook
    // being set.
    if (JobDialogHooks::browseRemoteFolder) {
        auto* select = new QPushButton(appIcon(AppIcon::folder, palette().color(QPalette::ButtonText), 16), l.select(), row);
        connect(select, &QPushButton::clicked, this, [this, side, extraIndex] { selectFolder(side, extraIndex); });
        layout->addWidget(select);
    }
    if (side == RowSide::extra) {
        auto* remove = new QPushButton(noMnemonic(l.remove()), row);
        remove->setObjectName(QStringLiteral("removeDestination"));
        _removeButtons.append(remove);
        // Removal shifts the later entries: once 0 is gone, the former 1 is the new 0. The
        // refresh() gives the rows their new indexes.
        connect(remove, &QPushButton::clicked, this, [this, extraIndex] {
            if (extraIndex < _state.destinations.size())
                _state.destinations.removeAt(extraIndex);
            refresh();
        });
        layout->addWidget(remove);
    }
    return row;
}

// The text follows the kind and, for a sync, the direction. Copy gets the information colours, the
// other two kinds the warning colours.
QWidget* JobStoragePage::buildNotice()
{
    const AppLocalizations& l = textsOf(this);
    QString text;
    switch (_state.type()) {
    case JobDialogType::move:
        text = l.noticeMoveWarning();
        break;
    case JobDialogType::copy:
        text = l.noticeCopy();
        break;
    case JobDialogType::sync:
        text = _state.form.syncDirection == 1 ? l.noticeBisync() : l.noticeSync();
        break;
    }
    _noticeWarning = _state.type() != JobDialogType::copy;
    return jobSetupCallout(text, _noticeWarning, _content, &_notice);
}

// Can be called as often as needed: it adds the callout only to an empty holder and otherwise
// removes what is there or leaves it alone.
void JobStoragePage::updatePhotosNotice()
{
    if (!_photosNotice)
        return;
    // The kind is tested too, because the form can still hold direction 1 from a sync when the job
    // is now a copy.
    const bool twoWay = _state.type() == JobDialogType::sync && _state.form.syncDirection != 0;
    const bool needed = needsGooglePhotosSourceNotice(_state.form.source, _state.form.target, twoWay);
    QLayout* layout = _photosNotice->layout();
    if (needed && layout->count() == 0) {
        layout->addWidget(jobSetupCallout(textsOf(this).googlePhotosSourceNotice(), true, _photosNotice, nullptr));
    } else if (!needed) {
        // takeAt() only detaches the item, so both the widget and its layout item have to be
        // deleted here.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
}

namespace {

// The parameters are taken by value because the coroutine continues after its caller has returned;
// references to the caller's locals would then dangle.
QCoro::Task<> jobStoragePickFolder(QPointer<JobStoragePage> page, std::optional<QString> remote, QString path,
                                   std::function<void(const QString&, const QString&)> apply)
{
    const auto chosen = co_await JobDialogHooks::browseRemoteFolder(page.data(), remote, path);
    // The dialog may have been closed while the picker was open, or nothing may have been chosen.
    // In both cases apply is not called and the state stays as it was.
    if (!page || !chosen)
        co_return;
    apply(chosen->first, chosen->second);
}

} // namespace

void JobStoragePage::selectFolder(RowSide side, int extraIndex)
{
    QString remote;
    QString path;
    if (side == RowSide::source) {
        remote = _state.form.source.value_or(QString());
        path = _state.form.sourcePath;
    } else if (side == RowSide::destination) {
        remote = _state.form.target.value_or(QString());
        path = _state.form.targetPath;
    } else if (extraIndex < _state.destinations.size()) {
        remote = _state.destinations[extraIndex].remote;
        path = _state.destinations[extraIndex].path;
    }
    // Copies of what the row showed, taken before the slashes are stripped from path below. The
    // destinations may change while the picker is open, so the callback finds its entry by these
    // values and not by index; if none matches, no entry is changed.
    const QString shownRemote = remote;
    const QString shownPath = path;
    QPointer<JobStoragePage> self(this);
    auto apply = [self, side, shownRemote, shownPath](const QString& chosenRemote, const QString& chosenPath) {
        if (!self)
            return;
        const QString name = deleteColonInString(chosenRemote);
        // isLocalFs() is asked about the remote as it was chosen, before its colon is removed.
        // Only a local path is given a leading slash.
        const QString pathText = isLocalFs(chosenRemote) ? addLeadingSlash(chosenPath) : chosenPath;
        JobEditorState& state = self->_state;
        if (side == RowSide::source) {
            state.form.source = name;
            state.form.sourcePath = pathText;
        } else if (side == RowSide::destination) {
            state.form.target = name;
            state.form.targetPath = pathText;
        } else {
            // The first entry that shows what the row showed.
            for (JobDestination& entry : state.destinations) {
                if (entry.remote == shownRemote && entry.path == shownPath) {
                    entry.remote = name;
                    entry.path = pathText;
                    // Two entries can show the same remote and path; stopping here changes just
                    // one of them.
                    break;
                }
            }
        }
        self->refresh();
    };
    // The picker is given a path without leading slashes, so "/a/b" and "//a/b" both become "a/b".
    // Only this local copy changes, not the state.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    runDetached(jobStoragePickFolder(self, remote.isEmpty() ? std::nullopt : std::optional<QString>(remote), path,
                                     std::move(apply)),
                QStringLiteral("job dialog folder choice"));
}

// With a picker the entry is appended only after a folder was chosen, so cancelling leaves no
// empty row behind. Without one an empty entry is added at once.
void JobStoragePage::addDestination()
{
    if (!JobDialogHooks::browseRemoteFolder) {
        // Without a folder picker the new row is filled in by typing; rows
        // left without a remote are not saved.
        _state.destinations.append(JobDestination {});
        refresh();
        // refresh() has just created the fields anew, so the last one belongs to the added entry.
        // The list is empty if the kind is a move, for which no extra rows are built.
        if (!_extraRemotes.isEmpty())
            _extraRemotes.last()->setFocus();
        return;
    }
    QPointer<JobStoragePage> self(this);
    auto apply = [self](const QString& chosenRemote, const QString& chosenPath) {
        if (!self || chosenRemote.isEmpty())
            return;
        const QString pathText = isLocalFs(chosenRemote) ? addLeadingSlash(chosenPath) : chosenPath;
        self->_state.destinations.append({ deleteColonInString(chosenRemote), pathText, std::nullopt });
        self->refresh();
    };
    // There is no earlier choice to start from, so the picker gets neither a remote nor a path.
    runDetached(jobStoragePickFolder(self, std::nullopt, QString(), std::move(apply)),
                QStringLiteral("job dialog destination choice"));
}

} // namespace cirrodesk
