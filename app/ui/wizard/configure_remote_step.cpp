/*
 * Builds the wizard page where a new remote gets its name and its provider's options, and keeps
 * the wizard controller informed of each edit. The constructor takes a working copy of the
 * provider entry and lays out the fields once; the notices, the name feedback and the sign-in card
 * sit in boxes of their own that are emptied and refilled. Edits arrive through onNameChanged()
 * and onOptionChanged(), which update the controller or the working copy and then hand both to the
 * controller as the pending remote. The page's own first report to the controller waits until the
 * event loop runs.
 */
#include "ui/wizard/configure_remote_step.h"

#include "ui/components/widget_disposal.h"
#include "ui/remotes/provider_notices.h"
#include "ui/wizard/done_step.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/provider_notice_rules.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_remote_service.h"
#include "wizard/wizard_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

NoticeColours configureNoticeColours(bool warning)
{
    const WizardTheme theme = WizardTheme::current();
    const QColor tone = warning ? theme.warning : theme.accent;
    return { WizardTheme::withOpacity(tone, 0.10), WizardTheme::withOpacity(tone, 0.45), theme.text };
}

// The outline also decides the focus colour. A field with the neutral border turns to the accent
// on focus, while a danger or warning outline stays as it is, so that focusing the field does not
// hide its state.
QString configureLineEditStyle(const WizardTheme& theme, const QColor& outline)
{
    return QStringLiteral("QLineEdit, QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                          "padding: 6px 8px; }"
                          "QLineEdit:focus, QComboBox:focus { border-color: %4; }")
        .arg(WizardTheme::css(theme.text), WizardTheme::css(theme.surface), WizardTheme::css(outline),
             WizardTheme::css(outline == theme.border ? theme.accent : outline));
}

// An empty result means that the provider has no option of this name, which differs from an option
// whose value is an empty string.
std::optional<QString> configureOptionValue(const NewRemoteProviderItem& entry, const QString& name)
{
    const Option* option = entry.option(name);
    if (!option)
        return std::nullopt;
    return option->value;
}

// A shield drawn in the accent colour.
class ConfigureShieldIcon : public QWidget {
public:
    explicit ConfigureShieldIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const WizardTheme theme = WizardTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The outline is symmetric about x = 14, the middle of the 28 pixel widget: its upper
        // corners at 3 and 25 both lie 11 away.
        path.moveTo(14, 2);
        path.lineTo(25, 6);
        path.cubicTo(25, 16, 21, 22, 14, 26);
        path.cubicTo(7, 22, 3, 16, 3, 6);
        path.closeSubpath();
        painter.fillPath(path, WizardTheme::withOpacity(theme.accent, 0.2));
        painter.setPen(QPen(theme.accent, 1.8));
        painter.drawPath(path);
        painter.drawLine(QPointF(9.5, 14), QPointF(13, 17.5));
        painter.drawLine(QPointF(13, 17.5), QPointF(19, 10.5));
    }
};

// The sign-in summary shown in place of the option form.
class ConfigureOAuthCard : public QFrame {
public:
    // The name and the provider are put into the table once, at construction, so a renamed remote
    // needs a new card; refreshOAuthCard() makes it.
    ConfigureOAuthCard(const NewRemoteProviderItem& entry, const QString& remoteName, const AppLocalizations& l,
                       QWidget* parent)
        : QFrame(parent)
    {
        const WizardTheme theme = WizardTheme::current();
        setObjectName(QStringLiteral("wizardOAuthCard"));
        setStyleSheet(QStringLiteral("#wizardOAuthCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(new ConfigureShieldIcon(this), 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(wizardTextLabel(l.wizardOAuthTitle(), WizardTheme::mono(14, 700), theme.text, this));
        titles->addWidget(wizardTextLabel(l.wizardOAuthDesc(), WizardTheme::mono(12, 400), theme.textMuted, this));
        top->addLayout(titles, 1);
        column->addLayout(top);
        // An em dash fills the cell while no name has been typed.
        const QString shownName = remoteName.isEmpty() ? QStringLiteral("\u2014") : remoteName;
        column->addWidget(new WizardSummaryTable({ { l.remote(), shownName },
                                                   { l.provider(), entry.providerInfo.displayName },
                                                   { l.wizardAccessType(), QStringLiteral("Read / Write") } },
                                                 {}, this));
    }
};

} // namespace

ConfigureRemoteStep::ConfigureRemoteStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _service(WizardRemoteService::instance())
{
    setObjectName(QStringLiteral("wizardConfigureStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = _controller.state();

    // The pending remote's entry is reused if it belongs to the chosen provider, so options typed
    // before the page was rebuilt are kept. For another provider, or with nothing pending, a fresh
    // clone is taken. Without a chosen provider _entry is not set, and the page has neither option
    // rows nor a card.
    if (state.providerBaseName) {
        const std::optional<PendingRemote>& pending = _controller.pendingRemote();
        if (pending && pending->provider.providerInfo.provider == *state.providerBaseName)
            _entry = pending->provider;
        else
            _entry = _service.cloneProvider(*state.providerBaseName);
    }
    if (_entry)
        _oauth = _service.isOAuth(*_entry);
    // Worked out before the first refreshNameFeedback(), which reads it. The controller hears of
    // it later, from the timer below.
    _taken = nameTaken(state.remoteName);

    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardConfigureContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardConfigureRemote(), WizardTheme::mono(20, 700), theme.text, content));
    // Added empty at this place so that the notices appear above the name field whenever they are
    // rebuilt; _feedbackBox and _cardBox hold their places in the same way.
    _noticesBox = new QVBoxLayout;
    _noticesBox->setSpacing(12);
    column->addLayout(_noticesBox);

    column->addWidget(new WizardSectionLabel(l.wizardRemoteName(), content));
    _nameField = new QLineEdit(state.remoteName, content);
    _nameField->setObjectName(QStringLiteral("wizardRemoteNameField"));
    _nameField->setAccessibleName(l.wizardRemoteName());
    _nameField->setPlaceholderText(QStringLiteral("my-remote"));
    _nameField->setFont(WizardTheme::mono(14));
    // Connected after the field got its initial text, so filling it does not count as an edit.
    connect(_nameField, &QLineEdit::textChanged, this, &ConfigureRemoteStep::onNameChanged);
    column->addWidget(_nameField);
    _feedbackBox = new QVBoxLayout;
    column->addLayout(_feedbackBox);

    if (_entry) {
        _optionsBox = new QWidget(content);
        _optionsBox->setObjectName(QStringLiteral("wizardOptionRows"));
        _optionsBox->setStyleSheet(QStringLiteral("#wizardOptionRows { background: transparent; }"));
        auto* rows = new QVBoxLayout(_optionsBox);
        rows->setContentsMargins(0, 4, 0, 0);
        rows->setSpacing(8);
        const QString providerKey = catalogProviderType(*_entry);
        for (const Option& option : _service.necessaryOptions(*_entry)) {
            // When the provider signs in by OAuth, just its required options are asked for; the
            // card below stands for the rest.
            if (_oauth && !option.required)
                continue;
            // refreshNotices() looks up client_id in this list, so the loop must be done before
            // the first call.
            _shownOptions.append(option.name);
            // The working copy's value comes first, since it may hold what was typed earlier; the
            // listed option's value is the fallback.
            const Option* current = _entry->option(option.name);
            const QString value = current ? current->value : option.value;
            const QString label = option.fieldName.isEmpty() ? option.name : option.fieldName;
            if (option.required)
                rows->addWidget(new WizardRequiredLabel(label, _optionsBox));
            else
                rows->addWidget(new WizardSectionLabel(label, _optionsBox));
            // optionControl() finds the row's control by this object name, so the prefix must be
            // the same in both places.
            const QString id = QStringLiteral("wizardOption_") + option.name;
            const QList<Example> examples = _service.dropdownExamplesFor(option, providerKey);
            if (!examples.isEmpty()) {
                auto* box = new QComboBox(_optionsBox);
                box->setObjectName(id);
                box->setAccessibleName(label);
                box->setFont(WizardTheme::mono(13));
                box->setStyleSheet(configureLineEditStyle(theme, theme.border));
                // The list shows the help text but carries the value as item data, which is what
                // gets stored. An example without help is listed under its value.
                for (const Example& example : examples)
                    box->addItem(example.help.isEmpty() ? example.value : example.help, example.value);
                // Adding the first item to an empty box selects it, so the index is set
                // explicitly. A value that is not among the examples gives -1, which leaves the
                // box without a selection instead of showing a choice nobody made.
                box->setCurrentIndex(box->findData(value));
                // The lambda outlives the loop and its option, so it captures a copy of the name.
                const QString name = option.name;
                // The activated signal comes from the user's choice and not from
                // setCurrentIndex(), so preselecting a value does not mark the option as modified.
                connect(box, &QComboBox::activated, this, [this, box, name](int index) {
                    onOptionChanged(name, box->itemData(index).toString());
                });
                rows->addWidget(box);
            } else {
                auto* field = new QLineEdit(value, _optionsBox);
                field->setObjectName(id);
                field->setAccessibleName(label);
                field->setFont(WizardTheme::mono(13));
                field->setStyleSheet(configureLineEditStyle(theme, theme.border));
                if (option.isPassword)
                    field->setEchoMode(QLineEdit::Password);
                if (!option.help.isEmpty()) {
                    field->setToolTip(option.help);
                    field->setAccessibleDescription(option.help);
                }
                const QString name = option.name;
                connect(field, &QLineEdit::textChanged, this,
                        [this, name](const QString& text) { onOptionChanged(name, text); });
                rows->addWidget(field);
            }
        }
        column->addWidget(_optionsBox);
        _cardBox = new QVBoxLayout;
        column->addLayout(_cardBox);
    }
    column->addStretch(1);

    // These three read _entry, _shownOptions, _taken and _nameField and fill the boxes made above,
    // so they come after all of that.
    refreshNotices();
    refreshNameFeedback();
    refreshOAuthCard();

    // After the first frame: the flags and the pending remote.
    QTimer::singleShot(0, this, [self = QPointer<ConfigureRemoteStep>(this)] {
        // A step that is gone or not visible by now must leave the controller's state alone.
        if (!self || !self->isVisible())
            return;
        self->_controller.setRemoteNameTaken(self->_taken);
        self->storeRequiredMissing();
        self->publish();
    });
}

// Tells whether the name collides with an existing remote, taking into account what this wizard
// has already created. A name with forbidden characters counts as not taken, so that it is
// reported as malformed and not as a duplicate.
bool ConfigureRemoteStep::nameTaken(const QString& name) const
{
    if (!remoteNameCharsetValid(name))
        return false;
    const WizardState& state = _controller.state();
    // The character check has passed by now, so a refusal from the service is read as the name
    // being in use.
    const bool exists = !_service.isValidRemoteName(name);
    // True once a remote was created and the provider chosen now is a different one. After
    // creating one with provider A, going back and choosing B gives true; staying with A, or
    // having created nothing, gives false.
    const bool providerChanged = state.createdRemoteProvider && state.createdRemoteProvider != state.providerBaseName;
    return isRemoteNameTaken(name, state.createdRemoteName, exists, providerChanged, state.sessionCreatedRemotes);
}

// The order matters: publish() reads the name back from the controller, so it is stored there
// first, and _taken must be new before the feedback is drawn from it.
void ConfigureRemoteStep::onNameChanged(const QString& text)
{
    _controller.setRemoteName(text);
    _taken = nameTaken(text);
    _controller.setRemoteNameTaken(_taken);
    refreshNameFeedback();
    refreshOAuthCard();
    publish();
}

// Writes the value into the working copy and marks the option as modified, then passes the result
// on. The notices are rebuilt as well, because some depend on option values such as client_id. The
// option rows themselves are not rebuilt, so the field being typed into keeps its focus and
// cursor.
void ConfigureRemoteStep::onOptionChanged(const QString& optionName, const QString& value)
{
    if (!_entry)
        return;
    for (Option& option : _entry->options) {
        if (option.name == optionName) {
            option.value = value;
            option.modified = true;
            break;
        }
    }
    publish();
    storeRequiredMissing();
    refreshNotices();
}

// Hands over the name and the whole entry, not just the changed option. Without a provider there
// is nothing to hand over, and the controller's pending remote stays as it was.
void ConfigureRemoteStep::publish()
{
    if (!_entry)
        return;
    _controller.setPendingRemote(PendingRemote { _controller.state().remoteName, *_entry });
}

// Without a provider entry this reports that nothing is missing.
void ConfigureRemoteStep::storeRequiredMissing()
{
    _controller.setRequiredOptionsMissing(_entry && _service.hasMissingRequiredOptions(*_entry));
}

// Rebuilds the notices from scratch out of the provider type, the option values and the selected
// connection's version. The checks are independent of each other, and each notice gets an object
// name, which noticeNames() reports.
void ConfigureRemoteStep::refreshNotices()
{
    dropLayoutItemsLater(_noticesBox);
    if (!_entry)
        return;
    const QString& type = _entry->providerInfo.remoteType;
    QWidget* content = _nameField ? _nameField->parentWidget() : this;
    if (type == QLatin1String("google photos")) {
        auto* notice = new GooglePhotosClientIdNotice(configureNoticeColours(false), content);
        notice->setObjectName(QStringLiteral("wizardGooglePhotosNotice"));
        _noticesBox->addWidget(notice);
    }
    // Both values come from the working copy, so a change typed on this page is taken into account
    // at the next rebuild.
    if (driveUsesSharedClientId(type, configureOptionValue(*_entry, QStringLiteral("client_id")),
                                configureOptionValue(*_entry, QStringLiteral("service_account_file")), std::nullopt)) {
        // The second argument says whether this page shows a client_id field. For an OAuth
        // provider whose client_id is optional the row was left out, and it is false.
        auto* notice = new DriveClientIdNotice(configureNoticeColours(false),
                                               _shownOptions.contains(QStringLiteral("client_id")), content);
        notice->setObjectName(QStringLiteral("wizardDriveClientIdNotice"));
        _noticesBox->addWidget(notice);
    }
    // Stays empty while no connection is selected; the check below is then made without a version.
    std::optional<QString> version;
    if (const ConnectionPtr connection = ConnectionController::instance().selectedConnection())
        version = connection->rcloneVersion();
    if (const std::optional<QString> outdated = oneDriveOutdatedRcloneVersion(type, version)) {
        auto* notice = new OneDriveRcloneVersionNotice(*outdated, configureNoticeColours(true), content);
        notice->setObjectName(QStringLiteral("wizardOneDriveVersionNotice"));
        _noticesBox->addWidget(notice);
    }
}

// Puts a single widget under the name field and colours the field's outline to match. Wrong
// characters come first, then a taken name, and otherwise the plain hint. It uses _taken as it
// stands, so callers must update that beforehand.
void ConfigureRemoteStep::refreshNameFeedback()
{
    dropLayoutItemsLater(_feedbackBox);
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    const QString name = _nameField->text();
    QWidget* content = _nameField->parentWidget();
    QColor outline = theme.border;
    QWidget* feedback = nullptr;
    // An empty name is not treated as malformed, so a page just opened does not greet the user
    // with an error.
    if (!name.isEmpty() && !remoteNameCharsetValid(name)) {
        outline = theme.danger;
        feedback = new WizardErrorBanner(l.wizardRemoteNameHint(), false, std::nullopt, std::nullopt, QString(),
                                         QString(), content);
        feedback->setObjectName(QStringLiteral("wizardRemoteNameError"));
    } else if (_taken) {
        outline = theme.warning;
        feedback = new WizardErrorBanner(l.createAsAliasFailedAlreadyExists(), true, std::nullopt, std::nullopt,
                                         QString(), QString(), content);
        feedback->setObjectName(QStringLiteral("wizardRemoteNameTaken"));
    } else {
        feedback = wizardTextLabel(l.wizardRemoteNameHint(), WizardTheme::mono(11, 400), theme.textMuted, content);
        feedback->setObjectName(QStringLiteral("wizardRemoteNameHint"));
    }
    _feedbackBox->addWidget(feedback);
    _nameField->setStyleSheet(configureLineEditStyle(theme, outline));
}

// Replaces the card whenever the name changes, because the old one keeps the name it was built
// with. It does nothing for a provider without OAuth sign-in, or when no provider was chosen and
// the box was not made.
void ConfigureRemoteStep::refreshOAuthCard()
{
    if (!_entry || !_oauth || !_cardBox)
        return;
    dropLayoutItemsLater(_cardBox);
    _oauthCard = new ConfigureOAuthCard(*_entry, _nameField->text(), textsOf(this), _nameField->parentWidget());
    _cardBox->addWidget(_oauthCard);
}

// The result is a combo box or a line edit, depending on whether the option had examples. It is
// null for an option without a row, such as an optional one skipped for OAuth.
QWidget* ConfigureRemoteStep::optionControl(const QString& optionName) const
{
    return findChild<QWidget*>(QStringLiteral("wizardOption_") + optionName);
}

// Lists the notices by object name, from top to bottom.
QStringList ConfigureRemoteStep::noticeNames() const
{
    QStringList names;
    for (int i = 0; i < _noticesBox->count(); ++i) {
        if (QWidget* widget = _noticesBox->itemAt(i)->widget())
            names.append(widget->objectName());
    }
    return names;
}

// Gives the object name of the widget shown under the name field: wizardRemoteNameError,
// wizardRemoteNameTaken or wizardRemoteNameHint. It is empty if the box holds no widget.
QString ConfigureRemoteStep::nameFeedback() const
{
    if (_feedbackBox->count() == 0 || !_feedbackBox->itemAt(0)->widget())
        return {};
    return _feedbackBox->itemAt(0)->widget()->objectName();
}

} // namespace cirrodesk
