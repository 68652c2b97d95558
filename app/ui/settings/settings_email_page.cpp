/*
 * Lets the user set up e-mail about finished jobs: the SMTP server, the recipients, a size
 * threshold and a test message. An edit is stored through SettingsController, and refresh then
 * writes the stored state back into the controls without reporting it as a new edit. Recipients
 * take the same way: addRecipient and removeRecipient change the stored list, and refresh has the
 * chips redrawn from it. The test works on a copy of the settings in a detached coroutine, which
 * touches the page again only if it still exists; _testing bars a second run meanwhile.
 */
#include "ui/settings/settings_email_page.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "notify/email_service.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/flow_layout.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace cirrodesk {

namespace {

SettingsController& emailSettings()
{
    return SettingsController::instance();
}

// A number field's text as a whole number; 0 when it reads as none (an empty
// field). Out-of-range numbers are held at the ends of int, which the
// controller then limits further.
int emailFieldNumber(const QString& text)
{
    bool ok = false;
    // Read as 64 bits, so that a number too large for int can still be recognised and limited.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return 0;
    // The limit comes before the conversion, which could otherwise change the value: 5000000000
    // becomes 2147483647.
    return int(std::clamp<qlonglong>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The pattern also accepts an empty text, so the user can clear the field before typing a new
// number. The parent owns the validator.
QValidator* emailDigitsOnly(QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

// One recipient: the address and its delete button on a rounded outline.
class EmailRecipientChip : public QWidget {
public:
    EmailRecipientChip(const QString& address, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("recipientChip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(4);
        QLabel* text = plainTextLabel(address, this);
        // The address stays on one line; the flow layout around the chips moves whole chips to the
        // next row instead.
        text->setWordWrap(false);
        text->setFont(AppTheme::current().font(TextStyle::bodyMedium));
        row->addWidget(text);
        remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("removeRecipient"));
        remove->setAutoRaise(true);
        remove->setIconSize(QSize(14, 14));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurfaceVariant), 14));
        // The button carries its address, which is how chipDeleteButton tells the equally named
        // buttons apart.
        remove->setProperty("address", address);
        row->addWidget(remove);
    }

    // Public, so that showRecipients can connect the click; the chip itself does not know the
    // list.
    QToolButton* remove = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(SettingsCommon::borderColor(), 1));
        painter.setBrush(theme.color(ColorRole::surfaceContainerHigh, ColorRole::surface));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A radius of half the height makes the ends semicircles: a chip 30 high has a box of 29
        // and a radius of 14.5.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

} // namespace

// The single test of whether the settings are complete, used by refresh to enable the test button
// and by pressTest before sending. One missing value is enough to fail it, and a port of 0 counts
// as missing.
bool EmailNotifications::hasRequiredEmailSettings(const SettingsState& s)
{
    return !s.smtpHost().isEmpty() && s.smtpPort() > 0 && !s.smtpUsername().isEmpty() && !s.smtpPassword().isEmpty()
        && !s.smtpFromAddress().isEmpty() && !s.notificationRecipients().isEmpty();
}

// Builds the controls and connects them first; refresh at the end fills them from the stored
// state.
EmailNotifications::EmailNotifications(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emailNotificationsPage"));
    const AppLocalizations& l = textsOf(parent);
    const AppTheme& theme = AppTheme::current();
    const SettingsState& s = emailSettings().state();

    _enable = new SettingsCheckRow(l.emailNotificationsToggle(), l.emailNotificationsToggleSubtitle(),
                                   s.notifyJobCompletion(),
                                   [](bool on) { emailSettings().updateNotifyJobCompletion(on); },
                                   QStringLiteral("notifyJobCompletion"));
    const SettingsCommon::SwitchedBody parts = SettingsCommon::switchedBody(_enable);
    _details = parts.details;
    QVBoxLayout* details = parts.detailsColumn;

    QLabel* typeHeading = plainTextLabel(l.emailServiceType(), _details);
    typeHeading->setFont(theme.font(TextStyle::titleSmall));
    details->addWidget(typeHeading);
    auto* ownSmtp = new QRadioButton(noMnemonic(l.emailServiceOwnSmtp()), _details);
    ownSmtp->setObjectName(QStringLiteral("emailServiceOwnSmtp"));
    ownSmtp->setFont(theme.font(TextStyle::bodyLarge));
    // Set before the signal is connected, so showing the stored choice does not write it back.
    ownSmtp->setChecked(s.emailServiceType() == EmailServiceType::ownSmtp);
    // toggled also comes when a button is switched off, and that case must store nothing.
    connect(ownSmtp, &QRadioButton::toggled, this, [](bool on) {
        if (on)
            emailSettings().updateEmailServiceType(EmailServiceType::ownSmtp);
    });
    details->addWidget(ownSmtp);
    QLabel* ownSmtpCaption = SettingsCommon::captionLabel(l.emailServiceOwnSmtpSubtitle(), _details);
    ownSmtpCaption->setContentsMargins(26, 0, 0, 0);
    details->addWidget(ownSmtpCaption);

    // The SMTP server.
    auto* smtp = new QWidget();
    auto* smtpColumn = new QVBoxLayout(smtp);
    smtpColumn->setContentsMargins(0, 0, 0, 0);
    smtpColumn->setSpacing(10);
    auto* hostRow = new QHBoxLayout();
    hostRow->setSpacing(12);
    // The text is stored at each edit. The refresh that follows does not depend on the controller
    // sending a change signal, so the test button keeps up with what has been typed.
    _host = new SettingsTextField(l.emailNotificationsSmtpHost(), QString(), SettingsTextField::Masking::none,
                                  [this](const QString& text) {
                                      emailSettings().updateSmtpHost(text);
                                      refresh();
                                  },
                                  smtp);
    _host->field()->setObjectName(QStringLiteral("smtpHost"));
    hostRow->addWidget(_host, 1);
    // The text passes through emailFieldNumber, so a cleared field hands 0 to the controller,
    // which applies its own limits. The refresh then shows the port that was really stored.
    _port = new SettingsTextField(l.emailNotificationsSmtpPort(), QString(), SettingsTextField::Masking::none,
                                  [this](const QString& text) {
                                      emailSettings().updateSmtpPort(emailFieldNumber(text));
                                      refresh();
                                  },
                                  smtp);
    _port->setFixedWidth(120);
    _port->field()->setObjectName(QStringLiteral("smtpPort"));
    // A validator filters what the user types, not text set by code, so refresh can write to the
    // field freely.
    _port->field()->setValidator(emailDigitsOnly(_port->field()));
    // Merely a hint for on-screen keyboards; refusing other characters is the validator's part.
    _port->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    hostRow->addWidget(_port, 0, Qt::AlignTop);
    smtpColumn->addLayout(hostRow);
    _username = new SettingsTextField(l.emailNotificationsUsername(), QString(), SettingsTextField::Masking::none,
                                      [this](const QString& text) {
                                          emailSettings().updateSmtpUsername(text);
                                          refresh();
                                      },
                                      smtp);
    _username->field()->setObjectName(QStringLiteral("smtpUsername"));
    smtpColumn->addWidget(_username);
    _from = new SettingsTextField(l.emailNotificationsFromAddress(), QString(), SettingsTextField::Masking::none,
                                  [this](const QString& text) {
                                      emailSettings().updateSmtpFromAddress(text);
                                      refresh();
                                  },
                                  smtp);
    _from->field()->setObjectName(QStringLiteral("smtpFromAddress"));
    smtpColumn->addWidget(_from);
    // Stored at each edit like the other fields. The mask changes what is displayed, not the text
    // that is reported.
    _password = new SettingsTextField(l.emailNotificationsPassword(), QString(),
                                      SettingsTextField::Masking::maskedWithEye,
                                      [this](const QString& text) {
                                          emailSettings().updateSmtpPassword(text);
                                          refresh();
                                      },
                                      smtp);
    _password->field()->setObjectName(QStringLiteral("smtpPassword"));
    _password->field()->setPlaceholderText(l.emailNotificationsPasswordHint());
    smtpColumn->addWidget(_password);
    details->addWidget(new SettingsSectionFrame(smtp, l.emailServiceSmtpSettings(), QString(), QString(), _details));

    // The recipients.
    auto* recipients = new QWidget(_details);
    auto* recipientColumn = new QVBoxLayout(recipients);
    recipientColumn->setContentsMargins(0, 0, 0, 0);
    recipientColumn->setSpacing(6);
    QLabel* recipientLabel = plainTextLabel(l.emailNotificationsRecipients(), recipients);
    recipientLabel->setFont(theme.font(TextStyle::bodyMedium));
    recipientColumn->addWidget(recipientLabel);
    auto* inputRow = new QHBoxLayout();
    inputRow->setSpacing(4);
    // A plain line edit rather than a SettingsTextField, because its text is no setting until
    // addRecipient takes it over.
    _recipientInput = new QLineEdit(recipients);
    _recipientInput->setObjectName(QStringLiteral("recipientInput"));
    _recipientInput->setAccessibleName(l.emailNotificationsRecipients());
    _recipientInput->setPlaceholderText(l.emailNotificationsRecipientsPlaceholder());
    _recipientInput->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    styleSettingsField(_recipientInput);
    // The field is the connection's context, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _recipientInput,
            [input = _recipientInput] { styleSettingsField(input); });
    inputRow->addWidget(_recipientInput, 1);
    auto* add = new QToolButton(recipients);
    add->setObjectName(QStringLiteral("addRecipient"));
    add->setAutoRaise(true);
    add->setIconSize(QSize(20, 20));
    add->setCursor(Qt::PointingHandCursor);
    add->setIcon(appIcon(AppIcon::add, theme.color(ColorRole::primary), 20));
    _addRecipient = add;
    inputRow->addWidget(add);
    recipientColumn->addLayout(inputRow);
    _chips = new QWidget(recipients);
    // Chips that do not fit beside each other continue on the next row, with gaps of 8.
    _chipFlow = new FlowLayout(_chips, 8, 8);
    _chipFlow->setContentsMargins(0, 0, 0, 0);
    recipientColumn->addWidget(_chips);
    recipientColumn->addWidget(SettingsCommon::captionLabel(l.emailNotificationsRecipientsHelper(), recipients));
    details->addWidget(recipients);
    // Return and the add button lead to the same method, so both trim the text and skip duplicates
    // alike.
    connect(_recipientInput, &QLineEdit::returnPressed, this, &EmailNotifications::addRecipient);
    connect(add, &QToolButton::clicked, this, &EmailNotifications::addRecipient);

    // The size threshold.
    auto* threshold = new QWidget(_details);
    auto* thresholdColumn = new QVBoxLayout(threshold);
    thresholdColumn->setContentsMargins(0, 0, 0, 0);
    thresholdColumn->setSpacing(4);
    auto* thresholdRow = new QHBoxLayout();
    thresholdRow->setSpacing(12);
    // Stores the bare number; what it measures depends on the unit, which is a setting of its own.
    _threshold = new SettingsTextField(l.emailNotificationsSizeLimit(), QString(), SettingsTextField::Masking::none,
                                       [this](const QString& text) {
                                           emailSettings().updateNotifyOnlyForJobsLargerThan(emailFieldNumber(text));
                                           refresh();
                                       },
                                       threshold);
    _threshold->field()->setObjectName(QStringLiteral("sizeThreshold"));
    _threshold->field()->setValidator(emailDigitsOnly(_threshold->field()));
    _threshold->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    thresholdRow->addWidget(_threshold, 1);
    _unit = new QComboBox(threshold);
    _unit->setObjectName(QStringLiteral("sizeUnit"));
    _unit->setFixedWidth(80);
    // Unit symbols, the same in every language.
    _unit->addItem(QStringLiteral("MB"), QVariant::fromValue(int(NotificationSizeUnit::megabytes)));
    // The values are stored as int because refresh looks the unit up with an int through findData.
    _unit->addItem(QStringLiteral("GB"), QVariant::fromValue(int(NotificationSizeUnit::gigabytes)));
    // Reads the theme at each call. The colours end up as fixed text in the style sheet, so it has
    // to be built again whenever the theme changes.
    const auto styleUnit = [unit = _unit] {
        const AppTheme& current = AppTheme::current();
        unit->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 12px 10px;"
                                           " background: %2; color: %3; }")
                                .arg(colourCss(SettingsCommon::borderColor()), colourCss(current.color(ColorRole::surface)),
                                     colourCss(current.color(ColorRole::onSurface))));
    };
    styleUnit();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _unit, styleUnit);
    thresholdRow->addWidget(_unit, 0, Qt::AlignBottom);
    thresholdColumn->addLayout(thresholdRow);
    thresholdColumn->addWidget(SettingsCommon::captionLabel(l.emailNotificationsSizeLimitHelper(), threshold));
    details->addWidget(threshold);
    // activated comes from a choice by the user, not from setCurrentIndex, so the update in
    // refresh does not come back here. The number is left alone: going from MB to GB turns a
    // threshold of 500 MB into 500 GB.
    connect(_unit, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        emailSettings().updateNotifyOnlyForJobsUnit(NotificationSizeUnit(_unit->itemData(index).toInt()));
    });

    // The test.
    auto* testRow = new QHBoxLayout();
    testRow->setSpacing(10);
    // The idle and the testing label are the same text, so a running test shows by the turning
    // circle and the blocked button.
    _test = new SettingsTestButton(l.emailNotificationsSendTest(), l.emailNotificationsSendTest(),
                                   appIcon(AppIcon::send, theme.color(ColorRole::primary), 16), _details);
    _test->setObjectName(QStringLiteral("sendTestEmail"));
    testRow->addWidget(_test);
    testRow->addWidget(SettingsCommon::captionLabel(l.emailNotificationsSendTestDisclaimer(), _details), 1);
    details->addLayout(testRow);
    connect(_test, &QPushButton::clicked, this, &EmailNotifications::pressTest);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SettingsSectionFrame(parts.body, l.emailNotifications(), l.emailNotificationsSubtitle(), QString(), this));

    // Also catches changes made elsewhere, such as a restore of the defaults, while the page is
    // open.
    connect(&SettingsController::instance(), &SettingsController::changed, this, &EmailNotifications::refresh);
    // Has to come after all the controls are made, since it reaches into the fields, the unit box,
    // the chips and the test button.
    refresh();
}

// Like the accessors below, gives out the line edit inside the labelled field. Text set on it by
// code is shown but not stored, because the field reports just the user's own edits.
QLineEdit* EmailNotifications::hostField() const
{
    return _host->field();
}

QLineEdit* EmailNotifications::portField() const
{
    return _port->field();
}

QLineEdit* EmailNotifications::usernameField() const
{
    return _username->field();
}

QLineEdit* EmailNotifications::fromAddressField() const
{
    return _from->field();
}

QLineEdit* EmailNotifications::passwordField() const
{
    return _password->field();
}

// Not null, since the password field is built with the eye button.
QToolButton* EmailNotifications::passwordEyeButton() const
{
    return _password->eyeButton();
}

QLineEdit* EmailNotifications::thresholdField() const
{
    return _threshold->field();
}

// Searches the chips by object name and compares the stored address exactly; null when no chip
// carries it.
QAbstractButton* EmailNotifications::chipDeleteButton(const QString& address) const
{
    for (QToolButton* button : _chips->findChildren<QToolButton*>(QStringLiteral("removeRecipient"))) {
        if (button->property("address").toString() == address)
            return button;
    }
    return nullptr;
}

// Brings the whole page in line with the stored state. It may run after each keystroke and for
// settings of other pages, so its steps must be cheap when nothing differs and must not report
// edits of their own.
void EmailNotifications::refresh()
{
    const SettingsState& s = emailSettings().state();
    _enable->setValue(s.notifyJobCompletion());
    // Hidden details keep their values; the switch takes them out of sight without clearing
    // anything.
    _details->setVisible(s.notifyJobCompletion());
    // The setting-backed fields take the stored value when it differs; the
    // recipient being typed is left alone.
    syncText(_host->field(), s.smtpHost());
    // The stored number is shown, not the typed text, so a value the controller has limited
    // appears as limited.
    syncText(_port->field(), QString::number(s.smtpPort()));
    syncText(_username->field(), s.smtpUsername());
    syncText(_from->field(), s.smtpFromAddress());
    syncText(_password->field(), s.smtpPassword());
    syncText(_threshold->field(), QString::number(s.notifyOnlyForJobsLargerThan()));
    {
        // Keeps the box silent while the index is set by code; the blocker lifts at the end of
        // this block.
        const QSignalBlocker blocker(_unit);
        // A unit that is not in the list gives -1, which leaves the box without a selection.
        _unit->setCurrentIndex(_unit->findData(int(s.notifyOnlyForJobsUnit())));
    }
    showRecipients(s.notificationRecipients());
    // Runs on each refresh, so clearing one required field disables the button at once and filling
    // it enables it again.
    _test->setCanTest(hasRequiredEmailSettings(s));
}

void EmailNotifications::showRecipients(const QStringList& recipients)
{
    // An unchanged list keeps its chips, so typing in another field does not rebuild them or take
    // the focus from one.
    if (recipients == _shownRecipients)
        return;
    _shownRecipients = recipients;
    // takeAt hands over the layout item, which must be deleted here. The chip is a separate object
    // that the item does not own.
    while (QLayoutItem* item = _chipFlow->takeAt(0)) {
        // The deletion is deferred because this can run inside the click of the very button being
        // removed: click, removeRecipient, change signal, refresh, showRecipients.
        if (QWidget* chip = item->widget())
            chip->deleteLater();
        delete item;
    }
    for (const QString& address : recipients) {
        auto* chip = new EmailRecipientChip(address, _chips);
        _chipFlow->addWidget(chip);
        // The address is captured by value, since the list it came from may be gone when the
        // button is clicked.
        connect(chip->remove, &QToolButton::clicked, this, [this, address] { removeRecipient(address); });
    }
    // Hidden when empty, so the layout leaves no gap between the input and the help text.
    _chips->setVisible(!recipients.isEmpty());
}

void EmailNotifications::addRecipient()
{
    // Spaces around the address are dropped, and a text of nothing but spaces adds no recipient.
    const QString address = _recipientInput->text().trimmed();
    if (address.isEmpty())
        return;
    // A copy to change: the state is altered through the controller, whose signal then leads to
    // the new chip.
    QStringList recipients = emailSettings().state().notificationRecipients();
    // The comparison is exact and minds upper and lower case, so two spellings of one address are
    // kept as two recipients.
    if (!recipients.contains(address)) {
        recipients.append(address);
        emailSettings().updateNotificationRecipients(recipients);
    }
    // Cleared for a duplicate as well, as the address is already in the list.
    _recipientInput->clear();
}

void EmailNotifications::removeRecipient(const QString& address)
{
    QStringList recipients = emailSettings().state().notificationRecipients();
    const qsizetype at = recipients.indexOf(address);
    // The address can have left the stored list before the click arrives; then there is nothing to
    // store.
    if (at < 0)
        return;
    // Removes the first match, which is enough because addRecipient does not add an address twice.
    recipients.removeAt(at);
    emailSettings().updateNotificationRecipients(recipients);
}

void EmailNotifications::pressTest()
{
    // A second call during a test is ignored, even one that does not come through the disabled
    // button.
    if (_testing)
        return;
    // A copy, so edits made while the test runs do not alter what is sent or which password is
    // hidden in the failure text.
    const SettingsState settings = emailSettings().state();
    // The button is normally disabled in this case; the check covers calls that reach the method
    // by another way and tells the user why nothing is sent.
    if (!hasRequiredEmailSettings(settings)) {
        showSettingsResultNotice(this, textsOf(this).emailNotificationsMissingConfiguration(), false);
        return;
    }
    // Both marks are set before the coroutine starts, because it resets them; set afterwards, they
    // could outlast a test that ended at once.
    _testing = true;
    _test->setTesting(true);
    runDetached(sendTest(QPointer<EmailNotifications>(this), settings), QStringLiteral("Sending a test e-mail"));
}

// Static, with guarded page and settings passed by value, so nothing it needs is lost if the page
// is deleted during the wait.
QCoro::Task<void> EmailNotifications::sendTest(QPointer<EmailNotifications> page, SettingsState settings)
{
    EmailSendResult result;
    try {
        // An exception becomes a failed result, so both outcomes run through the same code below
        // and the button does not stay in its testing look.
        result = co_await EmailService::sendTestEmail(textsOf(page.data()), settings);
    } catch (const std::exception& error) {
        // The empty last value means no error code, which sends this case to the failure text with
        // the exception's message.
        result = EmailSendResult { false, QString::fromUtf8(error.what()), std::nullopt };
    }
    // The section went away meanwhile: the answer changes nothing.
    if (!page)
        co_return;
    // Reset before the visibility check, so a page hidden during the test can start a new one when
    // it is shown again.
    page->_testing = false;
    page->_test->setTesting(false);
    // The notice is left out when the page is not on show, for instance after a switch to another
    // tab.
    if (!page->isVisible())
        co_return;
    // Fetched after the wait instead of being held across it, so the notice uses the texts in
    // force now.
    const AppLocalizations& l = textsOf(page.data());
    // The error code is checked first and gives the text for missing settings. A result without
    // one is a success or a failure, and for a failure the password is masked in the message
    // before it is shown.
    if (result.error)
        showSettingsResultNotice(page.data(), l.emailNotificationsMissingConfiguration(), false);
    else if (result.success)
        showSettingsResultNotice(page.data(), l.emailNotificationsTestSuccess(), true);
    else
        showSettingsResultNotice(
            page.data(), l.emailNotificationsTestFailure(settingsShownFailure(result.message, { settings.smtpPassword() })),
            false);
}

} // namespace cirrodesk
