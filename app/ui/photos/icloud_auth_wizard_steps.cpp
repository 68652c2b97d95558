// The sign-in dialog's frame, its four steps and how they show the state.
#include "ui/photos/icloud_auth_wizard.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/photos/icloud_wizard_step_marks.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The width holds for every step; the height is forced on each step but the first, which grows
// with its content (see refresh()).
constexpr int kWizardContentWidth = 450;
constexpr int kWizardStepHeight = 400;

// Builds a colour string for style sheets in the form #AARRGGBB. The alpha passed in replaces the
// theme colour's own, so 0.08 gives an alpha byte of 14 hex and 0.4 gives 66 hex, while the
// default of 1.0 is fully opaque.
QString wizardColourName(ColorRole role, qreal alpha = 1.0)
{
    QColor colour = AppTheme::current().color(role);
    colour.setAlphaF(alpha);
    return colour.name(QColor::HexArgb);
}

// Returns a row without a parent, so the caller has to put it into a layout, which then owns it.
// The button comes back through close, which must not be null; connecting it is left to the
// caller.
QWidget* wizardTitleRow(const QString& text, QToolButton** close)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the title all spare width and so keeps the close button at the far
    // edge.
    layout->addWidget(CustomDialog::titleLabel(text), 1);
    *close = new QToolButton(row);
    (*close)->setObjectName(QStringLiteral("icloudWizardClose"));
    (*close)->setAutoRaise(true);
    (*close)->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurface), 18));
    (*close)->setToolTip(textsOf((*close)).close());
    (*close)->setAccessibleName(textsOf((*close)).close());
    layout->addWidget(*close);
    return row;
}

QLabel* wizardStepTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::current().font(TextStyle::titleMedium));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The text format is fixed to plain, so characters such as < in a text show as typed instead of
// being read as markup. Muted labels take their colour from the theme at the time they are built.
QLabel* wizardPlainLabel(const QString& text, QWidget* parent, bool muted = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (muted)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(wizardColourName(ColorRole::onSurfaceVariant)));
    return label;
}

// Each step page holds one of these boxes. It starts hidden and empty; refresh() alone gives it
// text and shows it. The text can be selected with the mouse so that a message can be copied.
QLabel* wizardErrorBox(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("icloudWizardError"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                        " padding: 8px; }")
                             .arg(wizardColourName(ColorRole::error), wizardColourName(ColorRole::error, 0.08),
                                  wizardColourName(ColorRole::error, 0.4)));
    label->hide();
    return label;
}

// A button with the spinner that stands beside it while a request runs.
QWidget* wizardButtonRow(const QList<QWidget*>& leading, CustomFilledButton* main, BusyIndicator** spinner,
                         QWidget* parent)
{
    // Leading widgets stand on the left and the main button on the right, with the stretch between
    // them. Adding the buttons to this layout moves them from the page they were created on to the
    // row.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : leading)
        layout->addWidget(widget);
    layout->addStretch();
    // A null spinner argument means a row without one, as on the sync step. Otherwise the pointer
    // is written back hidden, for refresh() to show while a request runs.
    if (spinner) {
        *spinner = new BusyIndicator(18, row);
        (*spinner)->hide();
        layout->addWidget(*spinner);
    }
    layout->addWidget(main);
    return row;
}

// A card of the session step: a click anywhere on it chooses its radio button.
class ICloudWizardChoiceCard : public QWidget {
public:
    // Takes over the radio button: it becomes a child of the card, whatever parent it had before.
    // The two radio buttons of the step therefore have different parents, and Qt's automatic
    // exclusion among siblings no longer links them.
    ICloudWizardChoiceCard(QRadioButton* radio, const QString& description, QWidget* parent)
        : QWidget(parent)
        , _radio(radio)
    {
        // A QWidget subclass doesn't draw a style sheet's border or background by itself; without
        // this attribute the frame that refresh() sets would not appear.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        radio->setParent(this);
        layout->addWidget(radio);
        auto* text = wizardPlainLabel(description, this, true);
        // The indent puts the description under the radio button's text instead of under its round
        // mark.
        text->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(text);
    }

protected:
    // QWidget ignores a press by default and would pass it on to the parent; accepting it keeps
    // the click with the card.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // click() takes the same path as a click on the radio button itself, so toggled fires and
        // the wizard learns of the choice. Clicking the card that is already chosen changes
        // nothing, since an exclusive group keeps its checked button checked.
        if (event->button() == Qt::LeftButton && isEnabled())
            _radio->click();
    }

private:
    QRadioButton* _radio;
};

} // namespace

// Builds all four pages at once and keeps them for the dialog's life, so moving between steps only
// changes _step and calls refresh(). The pages must be built and added in step order, because
// refresh() uses _step as the index into both _pages and _errorLabels.
ICloudAuthWizard::ICloudAuthWizard(QWidget* parent)
    : CustomDialog(new QWidget, new QWidget, {}, std::nullopt, std::nullopt, parent)
{
    const AppLocalizations& l = textsOf(parent);
    setObjectName(QStringLiteral("icloudAuthWizard"));
    setDismissible(false);
    setModal(true);

    QToolButton* close = nullptr;
    QWidget* titleRow = wizardTitleRow(l.iCloudPhotosConnect(), &close);
    auto* titleLayout = new QVBoxLayout(titleWidget());
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(titleRow);
    connect(close, &QToolButton::clicked, this, [this] { reject(); });

    QWidget* body = contentWidget();
    body->setFixedWidth(kWizardContentWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The marks sit above the stack and not in a page, so they stay in place while the pages
    // change.
    _marks = new ICloudWizardStepMarks(body);
    column->addWidget(_marks);
    _pages = new QStackedWidget(body);
    column->addWidget(_pages, 1);

    auto* appleIdPage = new QWidget;
    buildAppleIdStep(appleIdPage, l);
    _pages->addWidget(appleIdPage);
    // The verification step scrolls when its help and phone choice do not fit.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the view, which lets its labels wrap. With the horizontal bar
    // switched off, a wider page would be cut at the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* verificationPage = new QWidget;
    buildVerificationStep(verificationPage, l);
    scroll->setWidget(verificationPage);
    _pages->addWidget(scroll);
    auto* sessionPage = new QWidget;
    buildSessionStep(sessionPage, l);
    _pages->addWidget(sessionPage);
    auto* syncPage = new QWidget;
    buildSyncStep(syncPage, l);
    _pages->addWidget(syncPage);

    // This has to come after the last build call: refresh() uses widgets of every step without
    // checking for null.
    refresh();
}

// Fills step 0. The fields, the eye, the two check boxes and the Connect button are kept as
// members because refresh() switches them on and off with _busy; nothing else here changes after
// it is built.
void ICloudAuthWizard::buildAppleIdStep(QWidget* page, const AppLocalizations& l)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(wizardPlainLabel(l.iCloudPhotosAppleId(), page));
    _appleId = new QLineEdit(page);
    _appleId->setObjectName(QStringLiteral("icloudWizardAppleId"));
    _appleId->setAccessibleName(l.iCloudPhotosAppleId());
    _appleId->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_appleId);
    column->addWidget(wizardPlainLabel(l.iCloudPhotosPassword(), page));
    auto* passwordRow = new QHBoxLayout;
    _password = new QLineEdit(page);
    _password->setObjectName(QStringLiteral("icloudWizardPassword"));
    _password->setAccessibleName(l.iCloudPhotosPassword());
    _password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(_password, 1);
    _eye = new QToolButton(page);
    _eye->setObjectName(QStringLiteral("icloudWizardPasswordEye"));
    _eye->setAutoRaise(true);
    // The click flips the flag and leaves the echo mode and the icon to refresh(), so the two
    // can't disagree.
    connect(_eye, &QToolButton::clicked, this, [this] {
        _passwordHidden = !_passwordHidden;
        refresh();
    });
    passwordRow->addWidget(_eye);
    column->addLayout(passwordRow);
    // Enter signs in directly, even while a prerequisite is unticked.
    connect(_appleId, &QLineEdit::returnPressed, this, &ICloudAuthWizard::connectAccount);
    connect(_password, &QLineEdit::returnPressed, this, &ICloudAuthWizard::connectAccount);

    auto* prerequisites = new QWidget(page);
    prerequisites->setObjectName(QStringLiteral("icloudWizardPrerequisites"));
    prerequisites->setAttribute(Qt::WA_StyledBackground);
    prerequisites->setStyleSheet(QStringLiteral("#icloudWizardPrerequisites { background: %1; border-radius: 8px; }")
                                     .arg(wizardColourName(ColorRole::surfaceContainerHigh)));
    auto* boxColumn = new QVBoxLayout(prerequisites);
    boxColumn->setContentsMargins(12, 10, 12, 10);
    auto* boxTitle = wizardPlainLabel(l.iCloudPhotosPrereqTitle(), prerequisites);
    QFont boxTitleFont = boxTitle->font();
    boxTitleFont.setBold(true);
    boxTitle->setFont(boxTitleFont);
    boxColumn->addWidget(boxTitle);
    // Check boxes with wrapping texts: a click on the text toggles the box.
    auto prerequisite = [this, prerequisites, boxColumn](const QString& text, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox(prerequisites);
        box->setObjectName(name);
        // The box itself carries no text, so a screen reader would have nothing to read without
        // this name.
        box->setAccessibleName(noMnemonic(text));
        row->addWidget(box, 0, Qt::AlignTop);
        auto* label = new QLabel(noMnemonic(text), prerequisites);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setBuddy(box);
        // The filter and the property belong together: eventFilter() looks up the box under this
        // same property name. The box is stored as a QObject pointer, the type that is read back
        // there, so name and type must change in both places.
        label->installEventFilter(this);
        label->setProperty("icloudWizardToggles", QVariant::fromValue(static_cast<QObject*>(box)));
        row->addWidget(label, 1);
        boxColumn->addLayout(row);
        // The Connect button depends on both boxes, so each change has to run refresh() again.
        connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
        return box;
    };
    _adp = prerequisite(l.iCloudPhotosPrereqADP(), QStringLiteral("icloudWizardPrereqAdp"));
    _web = prerequisite(l.iCloudPhotosPrereqWeb(), QStringLiteral("icloudWizardPrereqWeb"));
    column->addWidget(prerequisites);

    // The place in _errorLabels is the step number. Each build method appends exactly one box, so
    // a page with none or two would shift the messages of the steps after it.
    _errorLabels.append(wizardErrorBox(page));
    column->addWidget(_errorLabels.last());
    _connect = new CustomFilledButton(l.iCloudPhotosConnectBtn(), [this] { connectAccount(); }, false, page);
    _connect->setObjectName(QStringLiteral("icloudWizardConnect"));
    column->addWidget(wizardButtonRow({}, _connect, &_connectSpinner, page));
}

// Fills step 1, which serves both ways of getting a code: the phone choice and the "sent to" line
// stay hidden until refresh() finds SMS mode on, while the code field and its buttons are shared.
void ICloudAuthWizard::buildVerificationStep(QWidget* page, const AppLocalizations& l)
{
    auto* column = new QVBoxLayout(page);
    // The right margin keeps the content 8 pixels away from the vertical scroll bar when that is
    // shown.
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);
    column->addWidget(wizardStepTitle(l.iCloudPhotos2FATitle(), page));
    auto* description = wizardPlainLabel(l.iCloudPhotos2FADesc(), page, true);
    description->setAlignment(Qt::AlignCenter);
    column->addWidget(description);

    // The label and the list share one widget, so refresh() can hide both with a single call.
    _phoneRow = new QWidget(page);
    auto* phoneColumn = new QVBoxLayout(_phoneRow);
    phoneColumn->setContentsMargins(0, 0, 0, 0);
    phoneColumn->addWidget(wizardPlainLabel(l.iCloudPhotosSMSPhoneLabel(), _phoneRow));
    _phones = new QComboBox(_phoneRow);
    _phones->setObjectName(QStringLiteral("icloudWizardPhones"));
    _phones->setAccessibleName(l.iCloudPhotosSMSPhoneLabel());
    phoneColumn->addWidget(_phones);
    // The activated signal comes from the user's choice and not from changes made in code, so
    // refilling the list in refresh() doesn't end up in choosePhone().
    connect(_phones, &QComboBox::activated, this, &ICloudAuthWizard::choosePhone);
    column->addWidget(_phoneRow);

    column->addWidget(wizardPlainLabel(l.iCloudPhotos2FACode(), page));
    _code = new QLineEdit(page);
    _code->setObjectName(QStringLiteral("icloudWizardCode"));
    _code->setAccessibleName(l.iCloudPhotos2FACode());
    _code->setMaxLength(6);
    // The pattern also accepts fewer than six digits, even none. QLineEdit sends returnPressed for
    // any input its validator accepts, so submitCode() can be reached with "12" or an empty field.
    // The validator is a child of the field and is deleted with it.
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), _code));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont codeFont = _code->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    codeFont.setPixelSize(20);
    _code->setFont(codeFont);
    _code->setAlignment(Qt::AlignCenter);
    connect(_code, &QLineEdit::returnPressed, this, &ICloudAuthWizard::submitCode);
    column->addWidget(_code);

    // Left empty until a number is known; refresh() then writes the text.
    _sentTo = wizardPlainLabel(QString(), page, true);
    _sentTo->setObjectName(QStringLiteral("icloudWizardSentTo"));
    column->addWidget(_sentTo);
    _smsLink = new QLabel(page);
    _smsLink->setObjectName(QStringLiteral("icloudWizardSmsLink"));
    _smsLink->setTextFormat(Qt::PlainText);
    _smsLink->setText(l.iCloudPhotosSMSAlt());
    // A QLabel has no clicked signal; eventFilter() turns a left button release on it into a
    // request for an SMS.
    _smsLink->installEventFilter(this);
    column->addWidget(_smsLink);

    auto* help = wizardPlainLabel(l.iCloudPhotos2FANoCodeHelp(), page, true);
    help->setObjectName(QStringLiteral("icloudWizardNoCodeHelp"));
    help->setStyleSheet(help->styleSheet()
                        + QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 8px; }")
                              .arg(wizardColourName(ColorRole::surfaceContainerHigh)));
    column->addWidget(help);

    _errorLabels.append(wizardErrorBox(page));
    column->addWidget(_errorLabels.last());
    column->addStretch();
    _back = new CustomFilledButton(l.wizardBack(), [this] { goBack(); }, true, page);
    _back->setObjectName(QStringLiteral("icloudWizardBack"));
    _ok = new CustomFilledButton(l.ok(), [this] { submitCode(); }, true, page);
    _ok->setObjectName(QStringLiteral("icloudWizardOk"));
    column->addWidget(wizardButtonRow({ _back }, _ok, &_okSpinner, page));
}

// Fills step 2, the choice between keeping the password or not. The choice lives in
// _savePasswordChosen, which the radio buttons write and refresh() reads to draw the cards.
void ICloudAuthWizard::buildSessionStep(QWidget* page, const AppLocalizations& l)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(wizardStepTitle(l.iCloudPhotosSessionTitle(), page));
    _savePassword = new QRadioButton(noMnemonic(l.iCloudPhotosSavePassword()));
    _savePassword->setObjectName(QStringLiteral("icloudWizardSavePassword"));
    // The preset comes before toggled is connected further down. Connected earlier, it would run
    // refresh() while _next and the widgets of the sync step don't exist yet. It also means that
    // the preset doesn't write _savePasswordChosen, whose starting value has to agree with it.
    _savePassword->setChecked(true);
    _dontSavePassword = new QRadioButton(noMnemonic(l.iCloudPhotosDontSavePassword()));
    _dontSavePassword->setObjectName(QStringLiteral("icloudWizardDontSavePassword"));
    // The two cards are apart: one group keeps one choice.
    auto* choices = new QButtonGroup(page);
    choices->addButton(_savePassword);
    choices->addButton(_dontSavePassword);
    // The order matters: refresh() takes card 0 as the one that saves the password.
    for (const auto& [radio, description] :
         { std::pair { _savePassword, l.iCloudPhotosSavePasswordDesc() },
           std::pair { _dontSavePassword, l.iCloudPhotosDontSavePasswordDesc() } }) {
        auto* card = new ICloudWizardChoiceCard(radio, description, page);
        // Both cards share this name because it is the selector of the style sheet in refresh().
        // Selecting by name keeps the border off the radio button and the label inside the card.
        card->setObjectName(QStringLiteral("icloudWizardChoiceCard"));
        _cards.append(card);
        column->addWidget(card);
    }
    // Listening to one radio button is enough. In an exclusive pair, choosing the other one
    // unchecks this one, which arrives here as false.
    connect(_savePassword, &QRadioButton::toggled, this, [this](bool checked) {
        _savePasswordChosen = checked;
        refresh();
    });
    _errorLabels.append(wizardErrorBox(page));
    column->addWidget(_errorLabels.last());
    column->addStretch();
    _next = new CustomFilledButton(l.next(), [this] { saveSession(); }, true, page);
    _next->setObjectName(QStringLiteral("icloudWizardNext"));
    column->addWidget(wizardButtonRow({}, _next, &_nextSpinner, page));
}

// Fills step 3. The page only shows numbers: refresh() sets the bar and the counter from _fetched,
// _total and _syncFinished.
void ICloudAuthWizard::buildSyncStep(QWidget* page, const AppLocalizations& l)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(wizardStepTitle(l.iCloudPhotosSyncTitle(), page));
    column->addStretch();
    _progress = new QProgressBar(page);
    _progress->setObjectName(QStringLiteral("icloudWizardProgress"));
    _progress->setTextVisible(false);
    _progress->setFixedHeight(8);
    column->addWidget(_progress);
    _counter = new QLabel(page);
    _counter->setObjectName(QStringLiteral("icloudWizardCounter"));
    _counter->setTextFormat(Qt::PlainText);
    _counter->setAlignment(Qt::AlignCenter);
    QFont counterFont = AppTheme::current().font(TextStyle::bodyLarge);
    // Digits of equal width keep the centred counter from jittering as it counts up. The style
    // hint helps Qt find a similar font where no family of the given name exists.
    counterFont.setStyleHint(QFont::Monospace);
    counterFont.setFamilies({ QStringLiteral("monospace") });
    _counter->setFont(counterFont);
    column->addWidget(_counter);
    auto* note = wizardPlainLabel(l.iCloudPhotosSyncFirstTime(), page, true);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    _errorLabels.append(wizardErrorBox(page));
    column->addWidget(_errorLabels.last());
    column->addStretch();
    _syncButton = new CustomFilledButton(l.iCloudPhotosRunInBackground(), {}, true, page);
    _syncButton->setObjectName(QStringLiteral("icloudWizardSyncButton"));
    // The handler reads _syncFinished when the button is pressed, so one button serves both as
    // "run in background" and as "close". refresh() picks the label from the same flag, and the
    // two must stay in step.
    _syncButton->setOnPressed([this] {
        if (_syncFinished)
            finishWizard();
        else
            runInBackground();
    });
    column->addWidget(wizardButtonRow({}, _syncButton, nullptr, page));
}

// Makes plain labels clickable: the SMS link and the texts beside the check boxes. An event filter
// runs before the widget's own handling, so it also sees clicks on a disabled label; that is why
// the enabled state is tested here by hand.
bool ICloudAuthWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == _smsLink) {
            if (_smsLink->isEnabled())
                requestSms();
            // The release is consumed even while the link is disabled, so nothing further handles
            // it.
            return true;
        }
        // For an object without the property the variant is invalid, the pointer comes out null
        // and the cast fails, so the event goes on to the base class.
        if (auto* box = qobject_cast<QCheckBox*>(watched->property("icloudWizardToggles").value<QObject*>())) {
            if (box->isEnabled())
                box->toggle();
            return true;
        }
    }
    return CustomDialog::eventFilter(watched, event);
}

// Brings every widget in line with the wizard's fields, for all four steps and not just the
// visible one. Code that changes a field such as _step, _busy or _error calls this afterwards
// instead of touching widgets. It may run any number of times, and it must not toggle the check
// boxes or radio buttons, as their signals lead back here.
void ICloudAuthWizard::refresh()
{
    const AppLocalizations& l = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    _marks->setCurrent(_step);
    _pages->setCurrentIndex(_step);
    QWidget* body = contentWidget();
    // setFixedHeight() sets both the minimum and the maximum, so returning to the first step has
    // to release both before the page can size itself to its content again.
    if (_step == appleIdStep) {
        body->setMinimumHeight(0);
        body->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        body->setFixedHeight(kWizardStepHeight);
    }

    // A message belongs to the step on screen. The other boxes are emptied as well as hidden, so
    // no old text is left when their step comes back.
    for (int i = 0; i < _errorLabels.size(); ++i) {
        QLabel* label = _errorLabels.at(i);
        const bool shown = i == _step && _error.has_value();
        label->setText(shown ? *_error : QString());
        label->setVisible(shown);
    }

    // Step 0.
    _appleId->setEnabled(!_busy);
    _password->setEnabled(!_busy);
    _password->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(appIcon(_passwordHidden ? AppIcon::eye : AppIcon::eyeOff, theme.color(ColorRole::onSurfaceVariant), 18));
    _adp->setEnabled(!_busy);
    _web->setEnabled(!_busy);
    // The button needs both prerequisites ticked and no request running.
    _connect->setEnabled(!_busy && _adp->isChecked() && _web->isChecked());
    // _busy is shared by all steps; the test of _step picks the one spinner that stands beside the
    // button in use.
    _connectSpinner->setVisible(_busy && _step == appleIdStep);

    // Step 1.
    const bool choosePhone = _smsMode && _trustedPhones.size() > 1;
    // With a single trusted number there is nothing to choose, so the row appears from two numbers
    // on, and only in SMS mode.
    _phoneRow->setVisible(choosePhone);
    if (choosePhone) {
        // Clearing and refilling the list changes its current index several times; the blocker
        // keeps those signals from reaching listeners.
        const QSignalBlocker blocker(_phones);
        _phones->clear();
        // Index 0 stands when no phone is selected yet or the selected id is no longer in the
        // list.
        int selected = 0;
        for (int i = 0; i < _trustedPhones.size(); ++i) {
            _phones->addItem(_trustedPhones.at(i).obfuscatedNumber);
            if (_selectedPhone && _trustedPhones.at(i).id == _selectedPhone->id)
                selected = i;
        }
        _phones->setCurrentIndex(selected);
        _phones->setEnabled(!_busy);
    }
    _code->setEnabled(!_busy);
    _sentTo->setVisible(_smsMode && _phoneSentTo.has_value());
    if (_phoneSentTo)
        _sentTo->setText(l.iCloudPhotosSMSSentTo(_phoneSentTo->obfuscatedNumber));
    // The link follows _smsPending and not _busy, so a request for an SMS and other requests lock
    // different controls.
    _smsLink->setEnabled(!_smsPending);
    _smsLink->setCursor(_smsPending ? Qt::ArrowCursor : Qt::PointingHandCursor);
    _smsLink->setStyleSheet(QStringLiteral("color: %1; text-decoration: underline;")
                                .arg(wizardColourName(_smsPending ? ColorRole::outline : ColorRole::primary)));
    _back->setEnabled(!_busy);
    _ok->setEnabled(!_busy);
    _okSpinner->setVisible(_busy && _step == verificationStep);

    // Step 2.
    for (int i = 0; i < _cards.size(); ++i) {
        // The comparison covers both cards: with the flag true, card 0 matches; with it false,
        // card 1 does, since (1 == 0) is false too.
        const bool chosen = (i == 0) == _savePasswordChosen;
        _cards.at(i)->setStyleSheet(
            QStringLiteral("#icloudWizardChoiceCard { border: %1px solid %2; border-radius: 8px; }")
                .arg(chosen ? 2 : 1)
                .arg(wizardColourName(chosen ? ColorRole::primary : ColorRole::outlineVariant)));
        // Disabling a card also disables the radio button inside it, so the radio buttons need no
        // call of their own.
        _cards.at(i)->setEnabled(!_busy);
    }
    _next->setEnabled(!_busy);
    _nextSpinner->setVisible(_busy && _step == sessionStep);

    // Step 3.
    if (_total >= 1) {
        // The bar works in thousandths, as QProgressBar takes int values while the counts may be
        // larger. 250 of 1200 gives 250000 / 1200 = 208. Should more arrive than announced, say
        // 1300 of 1200, the result of 1083 is capped at 1000. The branch needs a total of at least
        // 1, which also rules out a division by zero.
        _progress->setRange(0, 1000);
        _progress->setValue(int(std::min<qint64>(1000, _fetched * 1000 / _total)));
        _counter->setText(l.iCloudPhotosSyncProgress(QString::number(_fetched), QString::number(_total)));
    } else {
        // Without a total, the range 0 to 0 makes Qt show a moving busy bar. Once finished, the
        // range 0 to 1 with value 1 shows a full bar instead.
        _progress->setRange(0, _syncFinished ? 1 : 0);
        _progress->setValue(_syncFinished ? 1 : 0);
        _counter->setText(QString::number(_fetched) + QStringLiteral(" ..."));
    }
    _syncButton->setLabel(_syncFinished ? l.close() : l.iCloudPhotosRunInBackground());
    // The texts, hidden rows and body height set above change the size needed, so the dialog is
    // fitted last.
    adjustSize();
}

} // namespace cirrodesk
