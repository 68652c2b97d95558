// Building the form: the header, the name row, one row per option of the
// provider's entry, the buttons and the loading overlay.

#include "ui/remotes/remote_add_dialog.h"

#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "rc/connection_info.h"
#include "rc/api_config.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/rclone_terminal_config.h"
#include "remotes/remote_item.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/form_rows.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"
#include "usage/usage_events.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The returned label has no parent, so the caller has to add it to a layout, which then takes
// ownership. The danger colour is read once, when the label is made. Both the name error under the
// name field and the "required" error of an option row come from here.
QLabel* remoteFormSmallError(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::current().danger.name()));
    return label;
}

// The show toggle of a masked field: the eye shows the text, the crossed eye
// masks it again.
QToolButton* remoteFormRevealToggle(QLineEdit* field, const QString& optionName, const AppLocalizations& texts)
{
    // The toggle starts without a parent and belongs to whoever lays it out. It works directly on
    // the field's echo mode and leaves the text alone, so showing or masking a secret does not
    // count as an edit of the option.
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("optionReveal_") + optionName);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    // Both strings are copied out here because the lambda below outlives this call and must not
    // hold on to the texts reference.
    const QString showText = texts.showSecretValue();
    const QString hideText = texts.hideSecretValue();
    // The icon shows the present state, while the tooltip and accessible name say what the next
    // click does: with the text visible, the icon is the open eye and the tooltip offers to hide
    // it.
    const auto show = [field, toggle, showText, hideText](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(appIcon(shown ? AppIcon::eye : AppIcon::eyeOff, AppColors::current().muted, 18));
        toggle->setToolTip(shown ? hideText : showText);
        toggle->setAccessibleName(shown ? hideText : showText);
    };
    // The field is the context object of the connection, so the lambda can no longer run once the
    // field is destroyed.
    QObject::connect(toggle, &QToolButton::toggled, field, show);
    // A new button is already unchecked and emits no toggled signal for that state, so the first
    // icon, tooltip and mask have to be set by hand.
    show(false);
    return toggle;
}

} // namespace

// This one name ties three places together: selectEntry looks for it among the remote path
// options, buildOptionRows swaps the plain field for the upstreams editor, and chainTabOrder finds
// that editor's row.
QString RemoteAddDialog::upstreamsOptionName()
{
    return QStringLiteral("upstreams");
}

// No selected connection counts as not internal, so an OAuth provider then gets the
// external-daemon note in selectEntry.
bool RemoteAddDialog::selectedConnectionIsInternal()
{
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    return connection && connection->isInternal;
}

// Takes one of three paths. A command-line-only provider gets a small message form. Edit mode gets
// the frame with a fixed name but no option rows yet; loadStoredRemote lays those out. A new
// remote gets the frame and its option rows at once.
RemoteAddDialog::RemoteAddDialog(RemoteAddDialogInputs inputs, QWidget* parent)
    : QDialog(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("remoteAddDialog"));
    setModal(true);
    setWindowTitle(isEdit() ? textsOf(parent).editRemote() : textsOf(parent).newRemote());
    const bool cliOnly = !isEdit() && _inputs.selectedNewRemoteProvider
        && _inputs.selectedNewRemoteProvider->providerInfo.isCLIType;
    // Returns before buildFrame, so the name field, the save button, the option area and the
    // overlay stay null in this form. The closing refreshSaveButton is skipped along with them.
    if (cliOnly) {
        buildCliOnly();
        return;
    }
    buildFrame();
    if (isEdit()) {
        _nameField->setText(*_inputs.editRemoteName);
        _nameField->setReadOnly(true);
    } else if (_inputs.selectedNewRemoteProvider) {
        // The form works on its own copy of the entry. Its order matters: _isOAuthProvider must be
        // set before selectEntry, which reads it to show or hide the sign-in note, and the entry
        // is moved away in that call, so whatever else needs it comes first.
        NewRemoteProviderItem entry = deepCloneForDialog(*_inputs.selectedNewRemoteProvider);
        _providerKey = entry.providerInfo.provider;
        _isOAuthProvider = hasOAuthInHelpText(entry.options);
        layOutProviderOptions(entry.providerInfo, entry.options);
        applyCatalogProviderDefault(entry.options, entry.providerInfo.provider);
        selectEntry(std::move(entry), QString());
        // The zero timer puts the prefill off until control is back in the event loop. With the
        // dialog as its context, the call is dropped if the dialog is destroyed before then.
        if (_inputs.synologyConnectionMethod)
            QTimer::singleShot(0, this, &RemoteAddDialog::applyNasPrefill);
    }
    refreshSaveButton();
}

// Writes into the options of the selected entry, so it does nothing before selectEntry has run or
// when no connection method was given. Without a device the name falls back to a general one and
// the address is empty.
void RemoteAddDialog::applyNasPrefill()
{
    if (!_selected || !_inputs.synologyConnectionMethod)
        return;
    const std::optional<SynologyDevice>& device = _inputs.synologyDevice;
    _nameField->setText(device ? device->name : QStringLiteral("Synology NAS"));
    const bool webdav = _inputs.synologyConnectionMethod->toLower() == QLatin1String("webdav");
    const QString address = !device ? QString() : webdav ? device->url + QStringLiteral(":5006") : device->ipAddress;
    // The loop does not stop at the first match: an option name can occur more than once in an
    // entry, and each "url" or "host" gets the address. Setting modified marks the value as
    // changed, as an edit in the upstreams editor does.
    for (Option& option : _selected->options) {
        if (option.name != QLatin1String("url") && option.name != QLatin1String("host"))
            continue;
        option.value = address;
        option.modified = true;
    }
    refreshRows();
}

RemoteAddDialog::~RemoteAddDialog() = default;

// Needs selectedNewRemoteProvider to be set, since it is dereferenced without a test; the
// constructor checks that before calling. It offers no saving, just a way out and the command-line
// button.
void RemoteAddDialog::buildCliOnly()
{
    const AppLocalizations& texts = textsOf(parentWidget());
    const NewRemoteProviderItem& entry = *_inputs.selectedNewRemoteProvider;
    setFixedWidth(700);
    auto* layout = new QVBoxLayout(this);
    _headerTitle = new QLabel(texts.add());
    _headerIcon = new QLabel;
    // A throwaway item with an empty remote name, made just to look up the provider's icon.
    RemoteItem iconOf(QString(), entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    _headerIcon->setPixmap(QPixmap::fromImage(iconOf.getIconImage(40)));
    _headerName = new QLabel(entry.providerInfo.displayName);
    layout->addLayout(buildHeaderRow());
    auto* message = new QLabel(texts.addRemoteCLIMsg(entry.name));
    message->setObjectName(QStringLiteral("addRemoteCLIMsg"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(noMnemonic(texts.cancel()));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _cli = buildCliButton(texts.useCLIInstead(), QStringLiteral("useCLIInstead"));
    actions->addWidget(_cancel);
    actions->addWidget(_cli);
    layout->addLayout(actions);
}

// The three header labels must exist before this call, because it places the members themselves.
// The name takes the spare width, which pushes the close button to the far edge. Closing here
// rejects the dialog exactly as Cancel does. The caller must add the returned layout to its own.
QHBoxLayout* RemoteAddDialog::buildHeaderRow()
{
    auto* header = new QHBoxLayout;
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("remoteAddCloseButton"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(textsOf(this).close());
    close->setAccessibleName(textsOf(this).close());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(_headerTitle);
    header->addWidget(_headerIcon);
    header->addWidget(_headerName, 1);
    header->addWidget(close);
    return header;
}

// The coroutine gets a QPointer rather than a bare pointer, because the dialog may be destroyed
// while it is suspended. Where the command line is not offered the button is hidden but still
// created, so _cli is valid for callers and for the layout.
QPushButton* RemoteAddDialog::buildCliButton(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(noMnemonic(text));
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this,
            [this] { runDetached(useCli(QPointer<RemoteAddDialog>(this)), QStringLiteral("Using the command line")); });
    // rclone's own dialogue edits a file of this machine: not offered for a
    // daemon elsewhere.
    if (!RcloneTerminalConfig::isOffered())
        button->hide();
    return button;
}

// Builds the fixed parts once, top to bottom, and leaves the option area empty for
// buildOptionRows. It must finish before the name is set or an entry is selected, since both reach
// widgets made here.
void RemoteAddDialog::buildFrame()
{
    const AppLocalizations& texts = textsOf(parentWidget());
    auto* layout = new QVBoxLayout(this);

    _headerTitle = new QLabel(isEdit() ? texts.edit() : texts.add());
    QFont bold = _headerTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    _headerTitle->setFont(bold);
    _headerIcon = new QLabel;
    _headerIcon->setFixedSize(40, 40);
    // The local icon stands in until selectEntry knows the provider.
    _headerIcon->setPixmap(QPixmap::fromImage(RemoteItem::getLocalIconImage(40)));
    _headerName = new QLabel;
    _headerName->setObjectName(QStringLiteral("remoteAddHeaderName"));
    _headerName->setFont(bold);
    layout->addLayout(buildHeaderRow());

    auto* second = new QHBoxLayout;
    _oauthNote = new QWidget;
    auto* noteLayout = new QHBoxLayout(_oauthNote);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    auto* note = new QLabel(texts.addRemoteExternalRcloneOAuthWarning());
    note->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::current().warning.name()));
    auto* details = new QLabel;
    // The translated text is escaped because it goes inside markup. The "details" target is just a
    // marker: the handler ignores it and opens externalOAuthHelpUrl.
    setLinkText(details, QStringLiteral("<a href=\"details\">%1</a>").arg(texts.seeDetails().toHtmlEscaped()));
    connect(details, &QLabel::linkActivated, this,
            [](const QString&) { Platform::instance().openUrl(QUrl(externalOAuthHelpUrl)); });
    noteLayout->addWidget(note);
    noteLayout->addWidget(details, 0, Qt::AlignBottom);
    // Hidden until selectEntry knows both the provider and the connection, and so whether the note
    // applies.
    _oauthNote->hide();
    second->addWidget(_oauthNote, 1);
    second->addStretch(0);
    _cli = buildCliButton(texts.launchCLITerminal(), QStringLiteral("launchCLITerminal"));
    second->addWidget(_cli, 0, Qt::AlignRight);
    layout->addLayout(second);

    auto* page = new QFrame;
    page->setObjectName(QStringLiteral("remoteAddOptionPage"));
    page->setFrameShape(QFrame::StyledPanel);
    page->setMinimumSize(700, 570);
    auto* pageLayout = new QVBoxLayout(page);
    _notices = new QWidget;
    _noticesLayout = new QVBoxLayout(_notices);
    _noticesLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(_notices);

    auto* nameRow = new QHBoxLayout;
    auto* nameColumn = new QVBoxLayout;
    const QString nameLabel = isEdit()
        ? texts.remoteName() + QStringLiteral("* (") + texts.remoteNameCannotChange() + QLatin1Char(')')
        : texts.remoteName() + QLatin1Char('*');
    nameColumn->addWidget(new QLabel(nameLabel));
    _nameField = new QLineEdit;
    _nameField->setObjectName(QStringLiteral("remoteNameField"));
    _nameField->setAccessibleName(texts.remoteName());
    // Listens to textChanged, not textEdited, so that names set by code, as in edit mode and the
    // NAS prefill, also update the save button.
    connect(_nameField, &QLineEdit::textChanged, this, [this] { refreshSaveButton(); });
    nameColumn->addWidget(_nameField);
    _nameError = remoteFormSmallError(QString());
    nameColumn->addWidget(_nameError);
    nameRow->addLayout(nameColumn, 1);
    auto* hint = new QLabel(texts.addNewRemoteName());
    auto* info = new QLabel;
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    info->setToolTip(texts.newRemoteNameMsg());
    info->setAccessibleName(texts.newRemoteNameMsg());
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(hint);
    hintRow->addWidget(info);
    hintRow->addStretch(1);
    nameRow->addLayout(hintRow, 2);
    pageLayout->addLayout(nameRow);

    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _optionsBox = new QWidget;
    _optionsLayout = new QVBoxLayout(_optionsBox);
    _optionsLayout->setContentsMargins(0, 0, 6, 0);
    // The stretch takes up spare height so that a few rows sit at the top. buildOptionRows inserts
    // its rows by position, ahead of this item; appended rows would end up below it.
    _optionsLayout->addStretch(1);
    _scroll->setWidget(_optionsBox);
    pageLayout->addWidget(_scroll, 1);

    _advanced = new QPushButton(noMnemonic(texts.showAdvancedOptions()));
    _advanced->setObjectName(QStringLiteral("remoteAddAdvancedToggle"));
    _advanced->setFlat(true);
    connect(_advanced, &QPushButton::clicked, this, [this] { setShowAdvanced(!_showAdvanced); });
    pageLayout->addWidget(_advanced, 0, Qt::AlignLeft);
    layout->addWidget(page, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(noMnemonic(texts.cancel()));
    _cancel->setObjectName(QStringLiteral("remoteAddCancelButton"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _save = new QPushButton(noMnemonic(isEdit() ? texts.save() : texts.addRemote()));
    _save->setObjectName(QStringLiteral("remoteAddSaveButton"));
    // As the default button, this is what Enter in a text field presses.
    _save->setDefault(true);
    connect(_save, &QPushButton::clicked, this,
            [this] { runDetached(savePressed(QPointer<RemoteAddDialog>(this)), QStringLiteral("Saving a remote")); });
    actions->addWidget(_cancel);
    actions->addWidget(_save);
    layout->addLayout(actions);

    // A child of the dialog that is in no layout, so it can lie over the form instead of taking
    // space in it. Being created after the page and the buttons, it is stacked above them.
    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("remoteAddLoadingOverlay"));
    _overlay->setAutoFillBackground(true);
    QPalette dim = _overlay->palette();
    // Black at alpha 90 of 255, about a third opaque, so the form stays visible but dimmed beneath
    // the busy indicator.
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 90));
    _overlay->setPalette(dim);
    auto* overlayLayout = new QGridLayout(_overlay);
    overlayLayout->addWidget(new BusyIndicator(36), 0, 0, Qt::AlignCenter);
    auto* release = new QToolButton;
    release->setObjectName(QStringLiteral("remoteAddLoadingCancel"));
    release->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    release->setToolTip(textsOf(this).cancel());
    release->setAccessibleName(textsOf(this).cancel());
    release->setFixedSize(18, 18);
    // The request to release the sign-in listener runs detached, so the overlay goes away at once
    // without waiting for the daemon's reply.
    connect(release, &QToolButton::clicked, this, [this] {
        runDetached(API::getRequestOnAuthWebServer(), QStringLiteral("release the sign-in listener"));
        setLoading(false);
        // One sign-in event per save attempt, and only for a browser sign-in.
        if (_isOAuthProvider && !_remoteAuthLogged) {
            _remoteAuthLogged = true;
            logRemoteAuth(_providerKey, QStringLiteral("cancel"), QStringLiteral("dialog"));
        }
    });
    // Shares the grid cell of the busy indicator, so the 18-pixel button sits in the middle of the
    // 36-pixel indicator.
    overlayLayout->addWidget(release, 0, 0, Qt::AlignCenter);
    // The uneven margins move the shared centre: 60 on the left shifts it 30 pixels right, and 60
    // at the bottom shifts it 30 pixels up.
    overlayLayout->setContentsMargins(60, 0, 0, 60);
    _overlay->hide();
}

// Makes an entry the one the form edits. _necessary, _hasVirtualUpstreams and _selected must be in
// place before buildOptionRows, which reads all three. An empty headerName means the provider's
// display name is shown.
void RemoteAddDialog::selectEntry(NewRemoteProviderItem entry, const QString& headerName)
{
    _necessary = parseNecessaryOptions(entry.providerInfo);
    _hasVirtualUpstreams = entry.providerInfo.category == RemoteCategory::virtual_
        && entry.providerInfo.remotePathOptions.contains(upstreamsOptionName());
    RemoteItem iconOf(QString(), entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    const QImage icon = iconOf.getIconImage(40);
    _headerIcon->setPixmap(QPixmap::fromImage(icon.isNull() ? RemoteItem::getLocalIconImage(40) : icon));
    _headerName->setText(headerName.isEmpty() ? entry.providerInfo.displayName : headerName);
    // From here on the entry is moved from; read _selected instead.
    _selected = std::move(entry);
    _oauthNote->setVisible(_isOAuthProvider && !selectedConnectionIsInternal());
    buildOptionRows();
}

// Makes one row for each option of the selected entry, in the entry's order, and then sets the tab
// order and refreshes the rows. With no entry selected, no rows are made.
void RemoteAddDialog::buildOptionRows()
{
    for (const OptionRow& row : std::as_const(_rows))
        delete row.widget;
    _rows.clear();
    delete _upstreams;
    _upstreams = nullptr;
    if (!_selected)
        return;
    const AppLocalizations& texts = textsOf(this);
    int position = 0;
    for (int index = 0; index < _selected->options.size(); ++index) {
        const Option& option = _selected->options[index];
        OptionRow row;
        // Rows and handlers refer to an option by its index, because a name may occur more than
        // once. The options must therefore not be reordered or removed while these rows exist.
        row.index = index;
        row.name = option.name;
        row.widget = new QWidget;
        row.widget->setObjectName(QStringLiteral("optionRow_") + option.name);
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 4, 0, 4);
        // This row leaves row.field null, which is how chainTabOrder tells it from an ordinary
        // one.
        if (_hasVirtualUpstreams && option.name == upstreamsOptionName()) {
            UpstreamsEditor::Setup setup;
            setup.combine = _selected->name == QStringLiteral("combine");
            setup.optionName = option.name;
            setup.optionHelp = option.help;
            setup.required = option.required;
            // Looks the option up again on each call instead of keeping the loop's reference,
            // which could dangle once the entry is replaced.
            setup.writeBack = [this](const QString& text) {
                if (Option* upstreams = findOption(upstreamsOptionName())) {
                    upstreams->value = text;
                    upstreams->modified = true;
                }
                refreshSaveButton();
            };
            // A remote missing from the fetched list is dropped, and its path with it: an unknown
            // "old" with path "a/b" opens the picker with no remote and an empty path.
            setup.pickFolder = [](QWidget* parent, std::optional<QString> remote, QString path) {
                if (remote && !FetchRemoteList::instance().getRemoteItem(*remote))
                    remote.reset();
                return Hooks::pickRemoteFolder(parent, remote, remote ? path : QString());
            };
            _upstreams = new UpstreamsEditor(setup);
            // A new remote starts with one upstream field to fill in; in edit mode none is added
            // here.
            if (!isEdit())
                _upstreams->addUpstreamField();
            line->addWidget(_upstreams, 1);
        } else {
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            column->addWidget(new QLabel(option.name + (option.required ? QStringLiteral("*") : QString())));
            auto* fieldRow = new QHBoxLayout;
            row.field = new QLineEdit(option.value);
            row.field->setObjectName(QStringLiteral("optionField_") + option.name);
            row.field->setAccessibleName(option.name);
            // An option with a non-empty value in _necessary is fixed by the provider: its field
            // is read-only and it gets no picker button.
            const bool fixed = !_necessary.value(option.name).isEmpty();
            row.field->setReadOnly(fixed);
            // textEdited fires for the user's typing but not for setText, so a value put into the
            // field by code does not come back as an edit.
            connect(row.field, &QLineEdit::textEdited, this,
                    [this, index](const QString& text) { onOptionEdited(index, text); });
            fieldRow->addWidget(row.field, 1);
            if (option.isSecret()) {
                row.field->setEchoMode(QLineEdit::Password);
                row.reveal = remoteFormRevealToggle(row.field, option.name, texts);
                fieldRow->addWidget(row.reveal);
            }
            if (!fixed) {
                const bool folder = _selected->providerInfo.category == RemoteCategory::virtual_
                    && _selected->providerInfo.remotePathOptions.contains(option.name);
                // A folder option opens the folder picker even if it also has examples. A "bool"
                // option gets a button without having examples, since the sheet can offer its two
                // values. An option that is none of these is typed in by hand.
                if (folder || !option.examples.isEmpty() || option.type == QStringLiteral("bool")) {
                    row.button = new QToolButton;
                    row.button->setObjectName(QStringLiteral("optionButton_") + option.name);
                    // The folder symbol in the secondary text colour: the style's own
                    // folder is pale on the form.
                    row.button->setIcon(folder ? appIcon(AppIcon::folder,
                                                         AppTheme::current().color(ColorRole::onSurfaceVariant), 16)
                                               : style()->standardIcon(QStyle::SP_ArrowDown));
                    row.button->setToolTip(folder ? textsOf(this).selectFolder() : textsOf(this).wizardShowOptions());
                    row.button->setAccessibleName(folder ? textsOf(this).selectFolder() : textsOf(this).wizardShowOptions());
                    if (folder)
                        connect(row.button, &QToolButton::clicked, this, [this, index] {
                            runDetached(pickFolderForOption(QPointer<RemoteAddDialog>(this), index),
                                        QStringLiteral("Picking a folder for an option"));
                        });
                    else
                        connect(row.button, &QToolButton::clicked, this, [this, index] { openOptionSheet(index); });
                    fieldRow->addWidget(row.button);
                }
            }
            column->addLayout(fieldRow);
            row.error = remoteFormSmallError(texts.thisFieldIsRequired());
            column->addWidget(row.error);
            line->addLayout(column, 1);
            auto* help = new QLabel(option.help);
            help->setWordWrap(true);
            // Shown as plain text, so that angle brackets in the help are printed and not read as
            // markup.
            help->setTextFormat(Qt::PlainText);
            help->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            line->addWidget(help, 2);
        }
        // Rows keep their height: the scroll area scrolls rather than
        // squeezing them.
        row.widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        _optionsLayout->insertWidget(position++, row.widget);
        _rows.append(row);
    }
    chainTabOrder();
    refreshRows();
}

void RemoteAddDialog::chainTabOrder()
{
    // The rows are made after the buttons below them, and each widget joins
    // the focus chain at its end: without this, Tab from the name would go
    // to the buttons and skip the fields. Hidden rows are passed over.
    QWidget* previous = _nameField;
    // Skips missing widgets without moving previous, so the chain has no gaps: a row with a field
    // and a button but no reveal toggle links the field straight to the button.
    const auto next = [&previous](QWidget* widget) {
        if (!widget)
            return;
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    };
    for (const OptionRow& row : std::as_const(_rows)) {
        if (row.field) {
            next(row.field);
            next(row.reveal);
            next(row.button);
        } else if (_upstreams && row.name == upstreamsOptionName()) {
            next(_upstreams);
        }
    }
    next(_advanced);
    next(_cancel);
    next(_save);
}

} // namespace cirrodesk
