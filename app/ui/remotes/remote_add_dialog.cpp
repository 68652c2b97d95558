#include "ui/remotes/remote_add_dialog.h"
#include "usage/usage_events.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "rc/api_config.h"
#include "rc/api_info.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/provider_notice_rules.h"
#include "remotes/remote_controller.h"
#include "remotes/remote_item.h"
#include "remotes/rclone_terminal_config.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/remotes/provider_notices.h"
#include "ui/remotes/rclone_config_question_dialog.h"
#include "ui/theme/app_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

using json = nlohmann::ordered_json;

Hook<QCoro::Task<std::optional<PickedRemoteFolder>>(QWidget*, std::optional<QString>, QString)>
    RemoteAddDialog::Hooks::pickRemoteFolder { "RemoteAddDialog::Hooks::pickRemoteFolder",
                                               [](QWidget* parent, std::optional<QString>,
                                                  QString) -> QCoro::Task<std::optional<PickedRemoteFolder>> {
                                                   return [](QPointer<QWidget> parent)
                                                              -> QCoro::Task<std::optional<PickedRemoteFolder>> {
                                                       const std::optional<QString> path
                                                           = co_await FormPickers::pickPath(parent.data(), QString(), true);
                                                       if (!path)
                                                           co_return std::nullopt;
                                                       co_return PickedRemoteFolder { QString(), *path, true };
                                                   }(QPointer<QWidget>(parent));
                                               } };

Hook<QCoro::Task<bool>(QWidget*)> RemoteAddDialog::Hooks::showPhotoLibrarySignIn {
    "RemoteAddDialog::Hooks::showPhotoLibrarySignIn", [](QWidget*) -> QCoro::Task<bool> { co_return false; }
};

namespace {

const QString& remoteFormUpstreamsName()
{
    static const QString name = QStringLiteral("upstreams");
    return name;
}

bool remoteFormSelectedIsInternal()
{
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    return connection && connection->isInternal;
}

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
    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("optionReveal_") + optionName);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    const QString showText = texts.showSecretValue();
    const QString hideText = texts.hideSecretValue();
    const auto show = [field, toggle, showText, hideText](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(appIcon(shown ? AppIcon::eye : AppIcon::eyeOff, AppColors::current().muted, 18));
        toggle->setToolTip(shown ? hideText : showText);
        toggle->setAccessibleName(shown ? hideText : showText);
    };
    QObject::connect(toggle, &QToolButton::toggled, field, show);
    show(false);
    return toggle;
}

} // namespace

RemoteAddDialog::RemoteAddDialog(RemoteAddDialogInputs inputs, QWidget* parent)
    : QDialog(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("remoteAddDialog"));
    setModal(true);
    const bool cliOnly = !isEdit() && _inputs.selectedNewRemoteProvider
        && _inputs.selectedNewRemoteProvider->providerInfo.isCLIType;
    if (cliOnly) {
        buildCliOnly();
        return;
    }
    buildFrame();
    if (isEdit()) {
        _nameField->setText(*_inputs.editRemoteName);
        _nameField->setReadOnly(true);
    } else if (_inputs.selectedNewRemoteProvider) {
        NewRemoteProviderItem entry = deepCloneForDialog(*_inputs.selectedNewRemoteProvider);
        _providerKey = entry.providerInfo.provider;
        _isOAuthProvider = hasOAuthInHelpText(entry.options);
        layOutProviderOptions(entry.providerInfo, entry.options);
        applyCatalogProviderDefault(entry.options, entry.providerInfo.provider);
        selectEntry(std::move(entry), QString());
        if (_inputs.synologyConnectionMethod)
            QTimer::singleShot(0, this, &RemoteAddDialog::applyNasPrefill);
    }
    refreshSaveButton();
}

void RemoteAddDialog::applyNasPrefill()
{
    if (!_selected || !_inputs.synologyConnectionMethod)
        return;
    const std::optional<SynologyDevice>& device = _inputs.synologyDevice;
    _nameField->setText(device ? device->name : QStringLiteral("Synology NAS"));
    const bool webdav = _inputs.synologyConnectionMethod->toLower() == QLatin1String("webdav");
    const QString address = !device ? QString() : webdav ? device->url + QStringLiteral(":5006") : device->ipAddress;
    for (Option& option : _selected->options) {
        if (option.name != QLatin1String("url") && option.name != QLatin1String("host"))
            continue;
        option.value = address;
        option.modified = true;
    }
    refreshRows();
}

RemoteAddDialog::~RemoteAddDialog() = default;

void RemoteAddDialog::buildCliOnly()
{
    const AppLocalizations& texts = textsOf(parentWidget());
    const NewRemoteProviderItem& entry = *_inputs.selectedNewRemoteProvider;
    setFixedWidth(700);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    _headerTitle = new QLabel(texts.add());
    _headerIcon = new QLabel;
    RemoteItem iconOf(QString(), entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    _headerIcon->setPixmap(QPixmap::fromImage(iconOf.getIconImage(40)));
    _headerName = new QLabel(entry.providerInfo.displayName);
    auto* close = new QToolButton;
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(_headerTitle);
    header->addWidget(_headerIcon);
    header->addWidget(_headerName, 1);
    header->addWidget(close);
    layout->addLayout(header);
    auto* message = new QLabel(texts.addRemoteCLIMsg(entry.name));
    message->setObjectName(QStringLiteral("addRemoteCLIMsg"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(texts.cancel());
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _cli = new QPushButton(texts.useCLIInstead());
    _cli->setObjectName(QStringLiteral("useCLIInstead"));
    connect(_cli, &QPushButton::clicked, this,
            [this] { runDetached(useCli(QPointer<RemoteAddDialog>(this)), QStringLiteral("Using the command line")); });
    if (!RcloneTerminalConfig::isOffered())
        _cli->hide();
    actions->addWidget(_cancel);
    actions->addWidget(_cli);
    layout->addLayout(actions);
}

void RemoteAddDialog::buildFrame()
{
    const AppLocalizations& texts = textsOf(parentWidget());
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    _headerTitle = new QLabel(isEdit() ? texts.edit() : texts.add());
    QFont bold = _headerTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    _headerTitle->setFont(bold);
    _headerIcon = new QLabel;
    _headerIcon->setFixedSize(40, 40);
    _headerIcon->setPixmap(QPixmap::fromImage(RemoteItem::getLocalIconImage(40)));
    _headerName = new QLabel;
    _headerName->setObjectName(QStringLiteral("remoteAddHeaderName"));
    _headerName->setFont(bold);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("remoteAddCloseButton"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(_headerTitle);
    header->addWidget(_headerIcon);
    header->addWidget(_headerName, 1);
    header->addWidget(close);
    layout->addLayout(header);

    auto* second = new QHBoxLayout;
    _oauthNote = new QWidget;
    auto* noteLayout = new QHBoxLayout(_oauthNote);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    auto* note = new QLabel(texts.addRemoteExternalRcloneOAuthWarning());
    note->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::current().warning.name()));
    auto* details = new QLabel(QStringLiteral("<a href=\"details\">%1</a>").arg(texts.seeDetails().toHtmlEscaped()));
    connect(details, &QLabel::linkActivated, this,
            [](const QString&) { Platform::instance().openUrl(QUrl(externalOAuthHelpUrl)); });
    noteLayout->addWidget(note);
    noteLayout->addWidget(details, 0, Qt::AlignBottom);
    _oauthNote->hide();
    second->addWidget(_oauthNote, 1);
    second->addStretch(0);
    _cli = new QPushButton(texts.launchCLITerminal());
    _cli->setObjectName(QStringLiteral("launchCLITerminal"));
    connect(_cli, &QPushButton::clicked, this,
            [this] { runDetached(useCli(QPointer<RemoteAddDialog>(this)), QStringLiteral("Using the command line")); });
    // rclone's own dialogue edits a file of this machine: not offered for a
    // daemon elsewhere.
    if (!RcloneTerminalConfig::isOffered())
        _cli->hide();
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
    connect(_nameField, &QLineEdit::textChanged, this, [this] { refreshSaveButton(); });
    nameColumn->addWidget(_nameField);
    _nameError = remoteFormSmallError(QString());
    nameColumn->addWidget(_nameError);
    nameRow->addLayout(nameColumn, 1);
    auto* hint = new QLabel(texts.addNewRemoteName());
    auto* info = new QLabel;
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    info->setToolTip(texts.newRemoteNameMsg());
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
    _optionsLayout->addStretch(1);
    _scroll->setWidget(_optionsBox);
    pageLayout->addWidget(_scroll, 1);

    _advanced = new QPushButton(texts.showAdvancedOptions());
    _advanced->setObjectName(QStringLiteral("remoteAddAdvancedToggle"));
    _advanced->setFlat(true);
    connect(_advanced, &QPushButton::clicked, this, [this] { setShowAdvanced(!_showAdvanced); });
    pageLayout->addWidget(_advanced, 0, Qt::AlignLeft);
    layout->addWidget(page, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(texts.cancel());
    _cancel->setObjectName(QStringLiteral("remoteAddCancelButton"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _save = new QPushButton(isEdit() ? texts.save() : texts.addRemote());
    _save->setObjectName(QStringLiteral("remoteAddSaveButton"));
    _save->setDefault(true);
    connect(_save, &QPushButton::clicked, this,
            [this] { runDetached(savePressed(QPointer<RemoteAddDialog>(this)), QStringLiteral("Saving a remote")); });
    actions->addWidget(_cancel);
    actions->addWidget(_save);
    layout->addLayout(actions);

    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("remoteAddLoadingOverlay"));
    _overlay->setAutoFillBackground(true);
    QPalette dim = _overlay->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 90));
    _overlay->setPalette(dim);
    auto* overlayLayout = new QGridLayout(_overlay);
    overlayLayout->addWidget(new BusyIndicator(36), 0, 0, Qt::AlignCenter);
    auto* release = new QToolButton;
    release->setObjectName(QStringLiteral("remoteAddLoadingCancel"));
    release->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    release->setFixedSize(18, 18);
    connect(release, &QToolButton::clicked, this, [this] {
        runDetached(API::getRequestOnAuthWebServer(), QStringLiteral("release the sign-in listener"));
        setLoading(false);
        // One sign-in event per save attempt, and only for a browser sign-in.
        if (_isOAuthProvider && !_remoteAuthLogged) {
            _remoteAuthLogged = true;
            logRemoteAuth(_providerKey, QStringLiteral("cancel"), QStringLiteral("dialog"));
        }
    });
    overlayLayout->addWidget(release, 0, 0, Qt::AlignCenter);
    overlayLayout->setContentsMargins(60, 0, 0, 60);
    _overlay->hide();
}

void RemoteAddDialog::selectEntry(NewRemoteProviderItem entry, const QString& headerName)
{
    _necessary = parseNecessaryOptions(entry.providerInfo);
    _hasVirtualUpstreams = entry.providerInfo.category == RemoteCategory::virtual_
        && entry.providerInfo.remotePathOptions.contains(remoteFormUpstreamsName());
    RemoteItem iconOf(QString(), entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    const QImage icon = iconOf.getIconImage(40);
    _headerIcon->setPixmap(QPixmap::fromImage(icon.isNull() ? RemoteItem::getLocalIconImage(40) : icon));
    _headerName->setText(headerName.isEmpty() ? entry.providerInfo.displayName : headerName);
    _selected = std::move(entry);
    _oauthNote->setVisible(_isOAuthProvider && !remoteFormSelectedIsInternal());
    buildOptionRows();
}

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
        row.index = index;
        row.name = option.name;
        row.widget = new QWidget;
        row.widget->setObjectName(QStringLiteral("optionRow_") + option.name);
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 4, 0, 4);
        if (_hasVirtualUpstreams && option.name == remoteFormUpstreamsName()) {
            UpstreamsEditor::Setup setup;
            setup.combine = _selected->name == QStringLiteral("combine");
            setup.optionName = option.name;
            setup.optionHelp = option.help;
            setup.required = option.required;
            setup.writeBack = [this](const QString& text) {
                if (Option* upstreams = findOption(remoteFormUpstreamsName())) {
                    upstreams->value = text;
                    upstreams->modified = true;
                }
                refreshSaveButton();
            };
            setup.pickFolder = [](QWidget* parent, std::optional<QString> remote, QString path) {
                if (remote && !FetchRemoteList::instance().getRemoteItem(*remote))
                    remote.reset();
                return Hooks::pickRemoteFolder(parent, remote, remote ? path : QString());
            };
            _upstreams = new UpstreamsEditor(setup);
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
            const bool fixed = !_necessary.value(option.name).isEmpty();
            row.field->setReadOnly(fixed);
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
                if (folder || !option.examples.isEmpty() || option.type == QStringLiteral("bool")) {
                    row.button = new QToolButton;
                    row.button->setObjectName(QStringLiteral("optionButton_") + option.name);
                    row.button->setIcon(style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_ArrowDown));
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
        } else if (_upstreams && row.name == remoteFormUpstreamsName()) {
            next(_upstreams);
        }
    }
    next(_advanced);
    next(_cancel);
    next(_save);
}

int RemoteAddDialog::optionIndex(const QString& name) const
{
    if (!_selected)
        return -1;
    const QString provider = effectiveProviderType();
    int first = -1;
    for (int i = 0; i < _selected->options.size(); ++i) {
        const Option& option = _selected->options[i];
        if (option.name != name)
            continue;
        if (optionAppliesToProvider(option.provider, provider))
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

Option* RemoteAddDialog::findOption(const QString& name)
{
    const int index = optionIndex(name);
    return index >= 0 ? &_selected->options[index] : nullptr;
}

const Option* RemoteAddDialog::findOption(const QString& name) const
{
    const int index = optionIndex(name);
    return index >= 0 ? &_selected->options[index] : nullptr;
}

QString RemoteAddDialog::effectiveProviderType() const
{
    if (!_selected)
        return _providerKey;
    return cirrodesk::effectiveProviderType(_selected->options, _selected->providerInfo.provider);
}

bool RemoteAddDialog::nameTaken() const
{
    if (isEdit())
        return false;
    const QString name = _nameField->text().trimmed();
    return !name.isEmpty() && RemoteController::remoteNameExists(name);
}

bool RemoteAddDialog::saveAllowed() const
{
    // Without an entry (an edit whose configuration could not be read) there
    // is nothing to save.
    if (!_selected)
        return false;
    return canSaveRemote(nameTaken(), &_selected->options, effectiveProviderType(), _nameField->text());
}

void RemoteAddDialog::onOptionEdited(int index, const QString& text)
{
    if (!_selected || index < 0 || index >= _selected->options.size())
        return;
    Option& option = _selected->options[index];
    option.value = text;
    option.modified = true;
    if (option.name == QStringLiteral("provider"))
        refreshRows();
    else
        refreshNotices();
    for (const OptionRow& row : std::as_const(_rows)) {
        if (row.index == index && row.error)
            row.error->setVisible(option.required && option.value.isEmpty());
    }
    refreshSaveButton();
}

void RemoteAddDialog::applyPickedValue(const QString& optionName, const QString& value)
{
    applyPickedValueAt(optionIndex(optionName), value);
}

void RemoteAddDialog::applyPickedValueAt(int index, const QString& value)
{
    if (!_selected || index < 0 || index >= _selected->options.size())
        return;
    Option& option = _selected->options[index];
    option.modified = true;
    option.value = value;
    for (const OptionRow& row : std::as_const(_rows)) {
        if (row.index == index && row.field)
            syncText(row.field, value);
    }
    refreshRows();
}

QList<Example> RemoteAddDialog::examplesFor(const QString& optionName) const
{
    const Option* option = findOption(optionName);
    return option ? offeredExamples(*option, effectiveProviderType()) : QList<Example>();
}

void RemoteAddDialog::openOptionSheet(int index)
{
    if (!_selected || index < 0 || index >= _selected->options.size())
        return;
    const Option* option = &_selected->options[index];
    const QString name = option->name;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("optionSheet_") + name);
    if (!option->examples.isEmpty()) {
        for (const Example& example : offeredExamples(*option, effectiveProviderType())) {
            const QString help = example.help.section(QLatin1Char(' '), 0, 11);
            QAction* action = menu->addAction(help.isEmpty() ? example.value : example.value + QStringLiteral("  —  ") + help);
            action->setToolTip(example.help);
            const QString value = example.value;
            connect(action, &QAction::triggered, this, [this, index, value] { applyPickedValueAt(index, value); });
        }
    } else {
        QAction* header = menu->addAction(option->name);
        header->setEnabled(false);
        menu->addSeparator();
        for (const QString& value : { QStringLiteral("true"), QStringLiteral("false") })
            connect(menu->addAction(value), &QAction::triggered, this,
                    [this, index, value] { applyPickedValueAt(index, value); });
    }
    QWidget* anchor = nullptr;
    for (const OptionRow& row : std::as_const(_rows)) {
        if (row.index == index)
            anchor = row.button;
    }
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

QCoro::Task<void> RemoteAddDialog::pickFolderForOption(QPointer<RemoteAddDialog> self, int index)
{
    if (!self || !self->_selected || index < 0 || index >= self->_selected->options.size())
        co_return;
    std::optional<QString> remote;
    QString path;
    if (const Option* option = &self->_selected->options[index]; !option->value.trimmed().isEmpty()) {
        const auto [fs, inner] = getFsAndPath(option->value.trimmed());
        if (FetchRemoteList::instance().getRemoteItem(fs)) {
            remote = fs;
            path = inner;
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
        }
    }
    QCoro::Task<std::optional<PickedRemoteFolder>> picking = Hooks::pickRemoteFolder(self.data(), remote, path);
    const std::optional<PickedRemoteFolder> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    self->applyPickedValueAt(index, pickedUpstreamPath(picked->remote, picked->path, picked->isLocal));
}

void RemoteAddDialog::setShowAdvanced(bool show)
{
    _showAdvanced = show;
    const AppLocalizations& texts = textsOf(this);
    _advanced->setText(show ? texts.hideAdvancedOptions() : texts.showAdvancedOptions());
    refreshRows();
}

void RemoteAddDialog::refreshRows()
{
    if (!_selected)
        return;
    const QString provider = effectiveProviderType();
    for (const OptionRow& row : std::as_const(_rows)) {
        const Option* option = &_selected->options[row.index];
        const bool shown = (!option->advanced || _showAdvanced) && optionAppliesToProvider(option->provider, provider);
        row.widget->setVisible(shown);
        if (row.field)
            syncText(row.field, option->value);
        if (row.error)
            row.error->setVisible(option->required && option->value.isEmpty());
    }
    refreshNotices();
    refreshSaveButton();
}

void RemoteAddDialog::refreshNotices()
{
    if (!_noticesLayout)
        return;
    QStringList wanted;
    QString version;
    if (_selected) {
        const QString type = _selected->name;
        const auto text = [this](const char* name) -> std::optional<QString> {
            const Option* option = findOption(QString::fromLatin1(name));
            return option ? std::optional(option->value) : std::nullopt;
        };
        if (type == QStringLiteral("google photos"))
            wanted.append(QStringLiteral("googlePhotosClientIdNotice"));
        if (driveUsesSharedClientId(type, text("client_id"), text("service_account_file"),
                                    text("service_account_credentials")))
            wanted.append(QStringLiteral("driveClientIdNotice"));
        const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
        const std::optional<QString> rcloneVersion = connection ? std::optional(connection->rcloneVersion()) : std::nullopt;
        if (const auto outdated = oneDriveOutdatedRcloneVersion(type, rcloneVersion)) {
            wanted.append(QStringLiteral("oneDriveRcloneVersionNotice"));
            version = *outdated;
        }
    }
    const QString key = wanted.join(QLatin1Char(',')) + QLatin1Char('|') + version;
    if (key == _noticeKey)
        return;
    _noticeKey = key;
    while (QLayoutItem* item = _noticesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& name : std::as_const(wanted)) {
        QFrame* notice = nullptr;
        if (name == QStringLiteral("googlePhotosClientIdNotice"))
            notice = new GooglePhotosClientIdNotice(NoticeColours::info(), this);
        else if (name == QStringLiteral("driveClientIdNotice"))
            notice = new DriveClientIdNotice(NoticeColours::info(), true, this);
        else
            notice = new OneDriveRcloneVersionNotice(version, NoticeColours::error(), this);
        notice->setProperty("noticeName", name);
        _noticesLayout->addWidget(notice);
    }
}

bool RemoteAddDialog::showsNotice(const char* objectName) const
{
    if (!_notices)
        return false;
    for (const QFrame* frame : _notices->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
        if (frame->property("noticeName").toString() == QLatin1String(objectName))
            return true;
    }
    return false;
}

void RemoteAddDialog::refreshSaveButton()
{
    if (!_save)
        return;
    const AppLocalizations& texts = textsOf(this);
    if (_nameField->text().isEmpty())
        _nameError->setText(texts.thisFieldIsRequired());
    else if (nameTaken())
        _nameError->setText(texts.createAsAliasFailedAlreadyExists());
    else
        _nameError->clear();
    _nameError->setVisible(!_nameError->text().isEmpty());
    _save->setEnabled(saveAllowed() && !_loading);
}

void RemoteAddDialog::setLoading(bool loading)
{
    if (_closing || !_overlay)
        return;
    _loading = loading;
    _overlay->setGeometry(rect());
    _overlay->setVisible(loading);
    _overlay->raise();
    refreshSaveButton();
}

QLineEdit* RemoteAddDialog::optionField(const QString& name) const
{
    const int index = optionIndex(name);
    for (const OptionRow& row : _rows) {
        if (row.index == index)
            return row.field;
    }
    return nullptr;
}

QToolButton* RemoteAddDialog::optionButton(const QString& name) const
{
    const int index = optionIndex(name);
    for (const OptionRow& row : _rows) {
        if (row.index == index)
            return row.button;
    }
    return nullptr;
}

bool RemoteAddDialog::isOptionShown(const QString& name) const
{
    const int index = optionIndex(name);
    for (const OptionRow& row : _rows) {
        if (row.index == index)
            return !row.widget->isHidden();
    }
    return false;
}

QStringList RemoteAddDialog::optionOrder() const
{
    QStringList names;
    for (const OptionRow& row : _rows)
        names.append(row.name);
    return names;
}

QCoro::Task<void> RemoteAddDialog::loadStoredRemote(QPointer<RemoteAddDialog> self)
{
    if (!self || !self->isEdit())
        co_return;
    const QString name = *self->_inputs.editRemoteName;
    Providers& providers = Providers::instance();
    co_await providers.init();
    const json details = co_await API::fetchRemoteDetails(name);
    if (!self)
        co_return;
    self->_remoteDetails = details.is_object() ? details : json::object();
    const QList<NewRemoteProviderItem> items = providers.getNewRemoteProviderItems();
    QString header;
    const std::optional<int> index = editEntryIndex(items, self->_remoteDetails, &header);
    if (!index) {
        self->refreshSaveButton();
        co_return;
    }
    NewRemoteProviderItem entry = deepCloneForDialog(items[*index]);
    layOutProviderOptions(entry.providerInfo, entry.options);
    fillOptionsFromStoredConfig(entry.options, self->_remoteDetails);
    self->selectEntry(std::move(entry), header);
    if (self->_upstreams) {
        const Option* upstreams = self->findOption(remoteFormUpstreamsName());
        self->_upstreams->loadStoredValue(upstreams ? upstreams->value : QString());
    }
    self->refreshRows();
}

QCoro::Task<std::optional<QString>> RemoteAddDialog::askQuestion(QPointer<RemoteAddDialog> self,
                                                                 ConfigQuestionFields question,
                                                                 std::optional<QString> previousError)
{
    if (!self || !self->isVisible() || self->_closing)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> asking
        = RcloneConfigQuestionDialog::ask(QPointer<QWidget>(self.data()), previousError, question);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> RemoteAddDialog::savePressed(QPointer<RemoteAddDialog> self)
{
    if (!self || self->_loading || !self->saveAllowed())
        co_return false;
    RemoteSaveRequest request;
    request.name = self->_nameField->text();
    request.isEdit = self->isEdit();
    request.entry = *self->_selected;
    request.storedConfig = self->_remoteDetails;
    request.isInternal = remoteFormSelectedIsInternal();
    const std::function<void()> onAdded = self->_inputs.onNewRemoteAdded;
    const std::optional<int> panel = self->_inputs.openInPanelIndex;
    const bool isNew = !request.isEdit;
    const QString name = request.name;
    self->_remoteAuthLogged = false;
    self->setLoading(true);
    const RemoteQuestionAsker ask = [self](ConfigQuestionFields question, std::optional<QString> previousError) {
        return askQuestion(self, std::move(question), std::move(previousError));
    };
    QCoro::Task<RemoteSaveOutcome> saving = RemoteSaveFlow::save(request, ask);
    const RemoteSaveOutcome outcome = co_await std::move(saving);
    if (self)
        self->setLoading(false);
    if (!outcome.isSaved()) {
        if (outcome.kind == RemoteSaveOutcome::Kind::signInRejectedKept)
            runDetached([]() -> QCoro::Task<void> { co_await FetchRemoteList::instance().fetchAllRemoteDetails(true); }(),
                        QStringLiteral("reload the remote list"));
        if (self && self->isVisible()) {
            const AppLocalizations& texts = textsOf(self.data());
            if (const std::optional<QString> message = remoteSaveFailureMessage(texts, outcome))
                showAlertDialog(texts.ok(), *message, self.data(), texts.error());
        }
        co_return false;
    }
    QCoro::Task<bool> reload = FetchRemoteList::instance().fetchAllRemoteDetails(true);
    if (onAdded)
        onAdded();
    if (self) {
        self->_closing = true;
        self->done(QDialog::Accepted);
    }
    const bool loaded = co_await std::move(reload);
    if (isNew && loaded)
        ExplorerNavigation::openNewRemoteInExplorer(name, panel);
    co_return true;
}

QCoro::Task<void> RemoteAddDialog::useCli(QPointer<RemoteAddDialog> self)
{
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(self.data());
    const TerminalConfigLaunch launch = co_await RcloneTerminalConfig::launch();
    if (!self)
        co_return;
    if (!launch.started) {
        showAlertDialog(texts.ok(), texts.terminalLaunchFailed(launch.error), self.data(), texts.error());
        co_return;
    }
    AlertDialogOptions options;
    options.onPressedCallback = [self] {
        runDetached([]() -> QCoro::Task<void> { co_await FetchRemoteList::instance().fetchAllRemoteDetails(true); }(),
                    QStringLiteral("reload the remote list"));
        if (!self)
            return;
        if (self->_inputs.onNewRemoteAdded)
            self->_inputs.onNewRemoteAdded();
        self->_closing = true;
        self->done(QDialog::Accepted);
    };
    showAlertDialog(texts.ok(), texts.clickOkWhenYouHaveCompletedTheConfiguration(), self.data(),
                    texts.configNewRemote(), options);
}

QCoro::Task<std::optional<bool>> RemoteAddDialog::present(QPointer<QWidget> context, RemoteAddDialogInputs inputs)
{
    if (!inputs.editRemoteName && inputs.selectedNewRemoteProvider
        && inputs.selectedNewRemoteProvider->name == QStringLiteral("skyalbum")) {
        const bool signedIn = co_await Hooks::showPhotoLibrarySignIn(context.data());
        co_return signedIn ? std::optional(true) : std::optional(false);
    }
    auto* dialog = new RemoteAddDialog(std::move(inputs), context.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<RemoteAddDialog> guard(dialog);
    if (dialog->isEdit())
        QTimer::singleShot(0, dialog, [guard] {
            runDetached(loadStoredRemote(guard), QStringLiteral("read the remote's configuration"));
        });
    const int result = co_await presentAndWait(dialog);
    if (result == QDialog::Accepted)
        co_return true;
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> RemoteAddDialog::showNew(QPointer<QWidget> context, NewRemoteProviderItem provider,
                                                          std::optional<int> openInPanelIndex,
                                                          std::function<void()> onNewRemoteAdded)
{
    RemoteAddDialogInputs inputs;
    inputs.selectedNewRemoteProvider = std::move(provider);
    inputs.openInPanelIndex = openInPanelIndex;
    inputs.onNewRemoteAdded = std::move(onNewRemoteAdded);
    co_return co_await present(context, std::move(inputs));
}

QCoro::Task<std::optional<bool>> RemoteAddDialog::showEdit(QPointer<QWidget> context, QString remoteName,
                                                           std::function<void()> onSaved)
{
    RemoteAddDialogInputs inputs;
    inputs.editRemoteName = std::move(remoteName);
    inputs.onNewRemoteAdded = std::move(onSaved);
    co_return co_await present(context, std::move(inputs));
}

} // namespace cirrodesk
