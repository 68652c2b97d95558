/*
 * Runs a shell in a terminal view and opens a pop-up above the cursor with matching rclone
 * commands or one command's help. Construction queues startShell, which launches the pty and then
 * swaps the built-in command list for the one rclone reports. Text from the view passes through
 * sendToShell, which records it and writes it to the pty, while pty output goes back to the view.
 * Both directions end in checkAutocompletion, which decides from the recorded line what
 * showOverlay builds. The coroutines hold a QPointer to the tab and test it after each wait, since
 * the tab may close meanwhile.
 */
#include "ui/info_panel/info_view_shell_tab.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "terminal/pty_session.h"
#include "terminal/terminal_shell_setup.h"
#include "ui/components/app_icons.h"
#include "ui/components/clickable_widget.h"
#include "ui/terminal/terminal_view.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// One suggestion of the list pop-up: lights up under the pointer, applies
// its name when clicked.
class ShellTabSuggestionRow : public ClickableWidget {
public:
    ShellTabSuggestionRow(const RcloneCommand& command, std::function<void()> onClick, QWidget* parent)
        : ClickableWidget(std::move(onClick), parent)
    {
        setObjectName(QStringLiteral("terminalSuggestion_") + command.name);
        // Hover tracking and a styled background are both needed for the :hover rule below to
        // paint on a plain widget.
        setAttribute(Qt::WA_Hover, true);
        setAttribute(Qt::WA_StyledBackground, true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QWidget { background: transparent; } QWidget:hover { background: "
                                     "rgba(255,255,255,36); }"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(10);
        // Fonts are set directly, so that the sizes are known before the
        // pop-up is laid out.
        auto* name = new QLabel(command.name, this);
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setStyleSheet(QStringLiteral("color: white;"));
        row->addWidget(name);
        auto* description = new QLabel(command.description, this);
        description->setTextFormat(Qt::PlainText);
        QFont small = description->font();
        small.setPointSizeF(12);
        description->setFont(small);
        description->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        row->addWidget(description, 1);
    }
};

} // namespace

InfoViewShellTab::InfoViewShellTab(QWidget* parent)
    : QWidget(parent)
    , _commands(builtInRcloneCommands())
{
    setObjectName(QStringLiteral("infoViewShellTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new TerminalView(this);
    layout->addWidget(_view);
    // Only Ctrl or Meta together with C is handled here. Further modifiers are not ruled out, so
    // Ctrl+Shift+C takes the same path.
    _view->keyFilter = [this](QKeyEvent* event) {
        const bool ctrlOrMeta = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        if (event->key() == Qt::Key_C && ctrlOrMeta) {
            handleCopyShortcut();
            return true;
        }
        return false;
    };
    connect(_view, &TerminalView::focusGained, this, &InfoViewShellTab::checkAutocompletion);
    connect(_view, &TerminalView::focusLost, this, &InfoViewShellTab::hideOverlay);
    connect(_view, &TerminalView::contextMenuRequested, this, &InfoViewShellTab::showContextMenu);
    // The shell starts once the tab has been drawn for the first time.
    QTimer::singleShot(0, this, [this] {
        // The zero timer waits for the event loop, and having this as its context drops the call
        // if the tab is destroyed first.
        runDetached(startShell(QPointer<InfoViewShellTab>(this)), QStringLiteral("terminal shell start"));
    });
}

InfoViewShellTab::~InfoViewShellTab()
{
    // The pop-up is a child of the window, not of the tab, so it would stay on screen if it were
    // not removed here.
    hideOverlay();
    // The shell ends with the tab; its output reaches nothing from here on.
    _view->onOutput = nullptr;
    _view->onResize = nullptr;
    // Deleting the pty here, not leaving it to the QObject child clean-up, ends it while the
    // members its signal handlers use still exist. It may be null if the shell never started.
    delete _pty;
    _pty = nullptr;
}

QCoro::Task<void> InfoViewShellTab::startShell(QPointer<InfoViewShellTab> tab)
{
    // The flag is set before the first wait, so a second call returns at once even while the first
    // is still preparing. It is not cleared again, so a failed start is not repeated.
    if (!tab || tab->_started)
        co_return;
    tab->_started = true;
    const TerminalShellLaunch launch = co_await prepareTerminalShell();
    if (!tab)
        co_return;
    tab->launch(launch);
    // The list is fetched after the launch so that the shell does not wait for rclone. An empty
    // reply keeps the built-in commands.
    const QList<RcloneCommand> commands = co_await API::getRcloneCommands();
    if (tab && !commands.isEmpty())
        tab->_commands = commands;
}

// Starts the pty at the view's present size and wires both directions. The member is set only once
// start has returned: if it throws, the object is deleted, the exception goes on to the caller and
// shell() stays null.
void InfoViewShellTab::launch(const TerminalShellLaunch& launch)
{
    auto* pty = new PtySession(this);
    try {
        pty->start(launch.program, launch.environment, _view->screen().columns(), _view->screen().rows());
    } catch (...) {
        delete pty;
        throw;
    }
    _pty = pty;
    connect(pty, &PtySession::output, this, [this](const QString& text) {
        _view->writeOutput(text);
        checkAutocompletion();
    });
    // The member keeps pointing to the finished session, so shell() does not turn null when the
    // process exits.
    connect(pty, &PtySession::finished, this, [this](int code) {
        _view->writeOutput(QStringLiteral("the process exited with exit code ") + QString::number(code));
        emit shellFinished(code);
    });
    _view->onOutput = [this](const QString& text) { sendToShell(text); };
    _view->onResize = [this](int columns, int rows) {
        if (_pty)
            _pty->resize(columns, rows);
    };
    emit shellStarted();
}

void InfoViewShellTab::sendToShell(const QString& text)
{
    // The text is recorded even without a pty. Completion works from this record of what was
    // typed, not from what the screen shows.
    _typed.recordInput(text);
    if (_pty)
        _pty->write(text.toUtf8());
    checkAutocompletion();
}

void InfoViewShellTab::handleCopyShortcut()
{
    // A selection with nothing in it copies nothing: the key interrupts.
    if (_view->hasSelection() && !_view->selectedText().isEmpty()) {
        QGuiApplication::clipboard()->setText(_view->selectedText());
        _view->clearSelection();
        return;
    }
    // Character 3 is the control code a terminal sends for Ctrl+C. Going through onOutput lets the
    // record of the typed line see the interrupt too; before the launch has set onOutput, the key
    // does nothing.
    if (_view->onOutput)
        _view->onOutput(QString(QChar(3)));
}

QMenu* InfoViewShellTab::showContextMenu(const QPoint& globalPosition)
{
    const AppLocalizations& t = textsOf(this);
    const QColor iconColour(0x42, 0x42, 0x42);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("terminalMenu"));
    // popup() returns while the menu is still open, so the menu deletes itself on closing and its
    // actions work through connections. A caller must not keep the returned pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (_view->hasSelection() && !_view->selectedText().isEmpty()) {
        QAction* copy = menu->addAction(appIcon(AppIcon::copySheets, iconColour, 16), noMnemonic(t.copy()));
        connect(copy, &QAction::triggered, this, [this] {
            // The selection is read when the entry is chosen, so what is copied is what is
            // selected then.
            QGuiApplication::clipboard()->setText(_view->selectedText());
            _view->clearSelection();
        });
    }
    QAction* paste = menu->addAction(appIcon(AppIcon::page, iconColour, 16), noMnemonic(t.paste()));
    connect(paste, &QAction::triggered, this, [this] {
        const QString text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty())
            _view->paste(text);
    });
    QAction* copyAll = menu->addAction(appIcon(AppIcon::logList, iconColour, 16), noMnemonic(t.copyAll()));
    connect(copyAll, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(_view->screen().allText()); });
    menu->popup(globalPosition);
    return menu;
}

// Chooses between help, suggestions and no pop-up. It runs after typed text, shell output, a gain
// of focus and the arrival of a help text, so it must be cheap and give the same result when
// repeated.
void InfoViewShellTab::checkAutocompletion()
{
    if (!SettingsController::instance().state().showRcloneHelp()) {
        hideOverlay();
        return;
    }
    const TerminalCompletion completion = terminalCompletionFor(_typed.line(), _commands);
    // (Only a pop-up to show looks at the screen, so output in a flood stays
    // held for the view's next frame.)
    const auto rowInside = [this] {
        const int row = _view->screen().cursor().y();
        return row >= 0 && row < _view->screen().rows();
    };
    if (completion.kind == TerminalCompletion::Kind::help) {
        // Help is fetched only when the word changes; repeated calls for the same word reuse the
        // text or go on waiting for it. The old text is dropped first so that it can't appear
        // under the new command.
        if (_helpCommand != completion.word) {
            _helpCommand = completion.word;
            _helpText.reset();
            runDetached(fetchHelp(QPointer<InfoViewShellTab>(this), completion.word),
                        QStringLiteral("terminal command help"));
        }
        if (_helpText && rowInside())
            showOverlay();
        return;
    }
    if (completion.kind == TerminalCompletion::Kind::suggestions) {
        _suggestions = completion.suggestions;
        _prefix = completion.word;
        if (rowInside()) {
            // The list, even while a help text is kept for this word.
            const std::optional<QString> kept = std::exchange(_helpText, std::nullopt);
            // showOverlay picks its content by whether _helpText holds a value, so the text is
            // taken out for this call only. Putting it back avoids a new fetch if the same word is
            // completed as help again.
            showOverlay();
            _helpText = kept;
        }
        return;
    }
    // Clearing the command also makes a reply still on its way count as outdated in fetchHelp.
    _helpCommand.reset();
    _helpText.reset();
    hideOverlay();
}

QCoro::Task<void> InfoViewShellTab::fetchHelp(QPointer<InfoViewShellTab> tab, QString command)
{
    // Only a name from the command list gets here, and it goes to rclone as
    // one argument of its own.
    const QString help = co_await API::getCommandHelp(command);
    // The line may have moved on during the wait. If "copy" was asked for and _helpCommand is now
    // "move" or empty, the reply is dropped.
    if (!tab || tab->_helpCommand != command)
        co_return;
    tab->_helpText = help;
    // The whole decision is made again, because the setting, the typed line or the cursor may have
    // changed since the request.
    tab->checkAutocompletion();
}

// Builds a new pop-up each time in place of the old one. It belongs to the window so that the
// tab's edges don't clip it.
void InfoViewShellTab::showOverlay()
{
    hideOverlay();
    QWidget* host = window();
    auto* popup = new QFrame(host);
    popup->setObjectName(QStringLiteral("terminalPopup"));
    _popupIsHelp = _helpText.has_value();
    const QString background = _popupIsHelp ? QStringLiteral("rgba(37,37,38,230)") : QStringLiteral("rgba(37,37,38,204)");
    popup->setStyleSheet(QStringLiteral("QFrame#terminalPopup { background: %1; border: 1px solid #808080; "
                                        "border-radius: 8px; } QScrollArea, QScrollArea > QWidget > QWidget { "
                                        "background: transparent; border: none; }")
                             .arg(background));
    auto* shadow = new QGraphicsDropShadowEffect(popup);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 120));
    popup->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(popup);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    int width = 0;
    int maxHeight = 0;
    if (_popupIsHelp) {
        // Text ahead of the usage section is skipped: in "Intro Usage: x" the index is 6 and the
        // label starts at "Usage:". Without that word the index is -1 and the whole text is shown.
        const qsizetype usage = _helpText->indexOf(QStringLiteral("Usage:"));
        const QString shown = usage >= 0 ? _helpText->mid(usage) : *_helpText;
        rows->setContentsMargins(8, 8, 8, 8);
        auto* text = new QLabel(shown, content);
        text->setObjectName(QStringLiteral("terminalHelpText"));
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        text->setFont(mono);
        text->setStyleSheet(QStringLiteral("color: white;"));
        rows->addWidget(text);
        width = 600;
        maxHeight = 400;
    } else {
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (const RcloneCommand& command : std::as_const(_suggestions)) {
            // The row's handler keeps its own copy of the name, as _suggestions can be replaced
            // while the row exists.
            const QString name = command.name;
            rows->addWidget(new ShellTabSuggestionRow(command, [this, name] { applySuggestion(name); }, content));
        }
        maxHeight = 300;
    }
    rows->addStretch(1);
    scroll->setWidget(content);
    // Sizes only count once the style sheets have been applied.
    content->ensurePolished();
    const QSize hint = content->sizeHint();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The 6 extra pixels leave room around the content. A list 100 high gives 106, while one 500
    // high is cut to 300 and scrolls.
    const int height = std::min(maxHeight, hint.height() + 6);
    // A list is at least 400 wide and makes room for the vertical scroll bar when it is cut. With
    // a 15 pixel bar, a hint 450 wide and 500 high gives 450 + 8 + 15 = 473.
    if (!_popupIsHelp)
        width = std::max(400, hint.width() + 8 + (hint.height() + 6 > maxHeight ? scrollBar : 0));
    // Content wider than the pop-up brings a horizontal scroll bar, so its height is added. This
    // concerns help only, since a list's width already covers its hint plus 8.
    popup->resize(width, height + (hint.width() + 8 > width ? scrollBar : 0));
    // The bottom-left corner sits just right of the cursor, at its line's
    // top: the pop-up opens above the line being typed.
    const QPointF cursor = _view->cursorPixel();
    const QPoint anchor = _view->mapTo(host, QPoint(int(cursor.x()) + 10, int(cursor.y())));
    // Near the top of the window the pop-up is held at 0: an anchor at 200 with a height of 300
    // would give -100.
    popup->move(anchor.x(), std::max(0, anchor.y() - popup->height()));
    popup->show();
    popup->raise();
    _popup = popup;
}

void InfoViewShellTab::hideOverlay()
{
    if (_popup) {
        _popup->hide();
        // Deletion is deferred because the call can come from a click on a row inside this very
        // pop-up.
        _popup->deleteLater();
    }
    _popup = nullptr;
}

void InfoViewShellTab::applySuggestion(const QString& name)
{
    // Only the rest of the word is pasted: with "co" typed and "copy" chosen, that is "py" and a
    // space. A name that does not begin with the prefix pastes nothing, yet the pop-up still
    // closes.
    if (name.startsWith(_prefix))
        _view->paste(name.mid(_prefix.size()) + QLatin1Char(' '));
    hideOverlay();
    _view->clearSelection();
}

} // namespace cirrodesk
