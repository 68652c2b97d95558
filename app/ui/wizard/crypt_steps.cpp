/*
 * Builds four pages over one shared WizardController state: the widgets are filled from the state
 * when a page is built, and edits go back as WizardCryptChange objects passed to setCrypt. The
 * source page and the options page follow the controller's changed signal, the first by updating
 * its widgets in place, the second by rebuilding its content. The create page refreshes its own
 * banners after an edit, and the review page is a snapshot taken at construction. Callbacks handed
 * to the choice widgets hold the controller through a QPointer and do nothing once it is gone.
 */
#include "ui/wizard/crypt_steps.h"

#include "ui/components/app_icons.h"
#include "ui/wizard/done_step.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"
#include "wizard/wizard_remote_service.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The value is read as 0xAARRGGBB: alpha FF is opaque, then red 154, green 115, blue 232. It tints
// the source box's border and the icons of the source and review boxes, independent of the current
// theme.
const QColor kCryptColour = QColor::fromRgba(0xFF9A73E8);

QString cryptFieldStyle(const WizardTheme& theme)
{
    // The four-argument arg() fills the markers in one pass, so the order here must match %1 to
    // %4: text, background, border, and the border while focused.
    return QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 0 8px; } "
                          "QLineEdit:focus { border-color: %4; }")
        .arg(WizardTheme::css(theme.text), WizardTheme::css(theme.surface), WizardTheme::css(theme.border),
             WizardTheme::css(theme.accent));
}

// Makes one styled line edit for the create step. The key becomes the object name, the value is
// the text the field starts with, and hidden decides whether the typed characters are masked.
QLineEdit* cryptField(const QString& key, const QString& value, const QString& hint, bool hidden, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(key);
    field->setPlaceholderText(hint);
    field->setFont(WizardTheme::mono(15));
    field->setMinimumHeight(36);
    field->setStyleSheet(cryptFieldStyle(theme));
    if (hidden) {
        field->setEchoMode(QLineEdit::Password);
        // The echo mode masks what is drawn; these hints separately ask input methods not to show,
        // store or predict the text.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    return field;
}

// Returns a QWidget pointer, but the object is a QPushButton. CryptCreateStep casts it back to
// connect its click, so changing the widget type here breaks that cast.
QWidget* cryptOutlinedRow(const QString& key, const QString& label, bool open, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* row = new QPushButton(parent);
    row->setObjectName(key);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(40);
    row->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }")
                           .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->addWidget(wizardTextLabel(label, WizardTheme::mono(13, 600), theme.text, row), 1);
    auto* arrow = new QLabel(row);
    // setAdvancedOpen finds the arrow by this name to swap its picture; renaming it here alone
    // would leave the arrow unchanged when the row is opened.
    arrow->setObjectName(QStringLiteral("wizardCryptRowArrow"));
    arrow->setPixmap(appIcon(open ? AppIcon::chevronUp : AppIcon::arrowDropDown, theme.textMuted, 18).pixmap(18, 18));
    // The label lies on top of the button, so mouse events must pass through it for a click on the
    // arrow to count as a click on the row.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(arrow);
    return row;
}

// The options step's label of a mode: anything unknown reads as off.
QString cryptOptionsModeLabel(const AppLocalizations& l, const QString& mode)
{
    if (mode == QLatin1String("standard"))
        return l.wizardFilenameEncryptionStandard();
    if (mode == QLatin1String("obfuscate"))
        return l.wizardFilenameEncryptionObfuscate();
    // The options step passes only its three listed modes, so there this line is reached for "off"
    // alone.
    return l.wizardFilenameEncryptionOff();
}

// The review's label of a mode: anything unknown reads as standard.
QString cryptReviewModeLabel(const AppLocalizations& l, const QString& mode)
{
    if (mode == QLatin1String("obfuscate"))
        return l.wizardFilenameEncryptionObfuscate();
    if (mode == QLatin1String("off"))
        return l.wizardFilenameEncryptionOff();
    // Matches the options step, which selects the "standard" chip for a mode it does not know: an
    // unrecognised value is thus shown as standard on both pages.
    return l.wizardFilenameEncryptionStandard();
}

} // namespace

// An empty path stands for the whole remote: "media" with "" gives "media:", and "media" with
// "docs/letters" gives "media:docs/letters".
QString cryptReviewSourceText(const QString& remote, const QString& path)
{
    return path.isEmpty() ? remote + QLatin1Char(':') : remote + QLatin1Char(':') + path;
}

// ---- Source ---------------------------------------------------------------------

CryptSourceStep::CryptSourceStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardCryptSourceStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    column->addWidget(wizardTextLabel(l.wizardSelectEncryptPath(), WizardTheme::mono(18, 700), theme.text, this));
    column->addWidget(wizardTextLabel(l.wizardSelectEncryptPathSub(), WizardTheme::mono(14), theme.textMuted, this));
    column->addWidget(new WizardSectionLabel(l.remote(), this));

    // The callbacks below are stored in child widgets. The QPointer turns null when the controller
    // is destroyed, so a late call returns early instead of using a dangling reference.
    QPointer<WizardController> owner(&controller);
    WizardRemoteChips::Inputs chipInputs;
    const QString source = shownSource();
    // No source is passed as nullopt rather than as an empty name, so that "nothing chosen" stays
    // distinct from a selected remote.
    chipInputs.selectedRemote = source.isEmpty() ? std::nullopt : std::optional<QString>(source);
    chipInputs.onSelected = [owner](const QString& remote) {
        if (!owner)
            return;
        WizardCryptChange change;
        change.sourceRemote = remote;
        // The path is set to empty on purpose rather than left out of the change: a folder chosen
        // on the previous remote must not carry over to the new one.
        change.sourcePath = QString();
        owner->setCrypt(change);
    };
    chipInputs.includeLocalRoots = false;
    chipInputs.task = controller.state().task;
    _chips = new WizardRemoteChips(std::move(chipInputs), this);
    column->addWidget(_chips);

    _sourceBox = new QWidget(this);
    _sourceBox->setObjectName(QStringLiteral("wizardCryptSourceBox"));
    // The selector names the box itself, so its border and background are not applied to the
    // labels inside it.
    _sourceBox->setStyleSheet(QStringLiteral("#wizardCryptSourceBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(WizardTheme::css(theme.accentSoft), WizardTheme::css(kCryptColour)));
    auto* boxRow = new QHBoxLayout(_sourceBox);
    boxRow->setContentsMargins(14, 10, 14, 10);
    auto* lock = new QLabel(_sourceBox);
    lock->setPixmap(appIcon(AppIcon::eyeOff, kCryptColour, 18).pixmap(18, 18));
    boxRow->addWidget(lock);
    boxRow->addWidget(wizardTextLabel(l.remote() + QStringLiteral(": "), WizardTheme::mono(13), theme.textMuted, _sourceBox));
    _sourceText = wizardTextLabel(QString(), WizardTheme::mono(13, 700), theme.accent, _sourceBox);
    _sourceText->setObjectName(QStringLiteral("wizardCryptSourceText"));
    boxRow->addWidget(_sourceText, 1);
    column->addWidget(_sourceBox);

    _noSource = wizardTextLabel(l.pleaseSelectARemote(), WizardTheme::mono(14), theme.textMuted, this);
    _noSource->setObjectName(QStringLiteral("wizardCryptNoSource"));
    _noSource->setAlignment(Qt::AlignCenter);
    column->addWidget(_noSource, 1);

    auto* entireRow = new WizardEntireRemoteRow(controller.state().cryptSourcePath.isEmpty(), l.wizardEntireRemote(),
                                                [owner] {
                                                    if (!owner)
                                                        return;
                                                    // The state is read at click time, not when the row
                                                    // was built, so the row acts on the remote that is
                                                    // current then.
                                                    const WizardState& state = owner->state();
                                                    WizardCryptChange change;
                                                    // Uses the same fallback as shownSource: a remote
                                                    // created earlier in the wizard may be shown without
                                                    // having been picked. Clicking the row then writes
                                                    // its name into the state as the explicit source.
                                                    change.sourceRemote = state.cryptSourceRemote.isEmpty()
                                                        ? state.createdRemoteName.value_or(QString())
                                                        : state.cryptSourceRemote;
                                                    change.sourcePath = QString();
                                                    owner->setCrypt(change);
                                                });
    // Kept so that refresh can update the row's selected look after the location changes.
    _entireRow = entireRow;
    WizardFolderList::Inputs folderInputs;
    folderInputs.remote = source;
    folderInputs.path = controller.state().cryptSourcePath;
    folderInputs.onNavigate = [owner](const QString& remote, const QString& path) {
        if (!owner)
            return;
        // Navigating is choosing: each folder the list reports becomes the source at once, with no
        // separate confirmation. Remote and path are written together so the state does not pair a
        // path with another remote.
        WizardCryptChange change;
        change.sourceRemote = remote;
        change.sourcePath = path;
        owner->setCrypt(change);
    };
    folderInputs.header = entireRow;
    folderInputs.pathLabel = l.wizardEncrypt();
    folderInputs.highlightSelection = false;
    folderInputs.allowCreateFolder = false;
    _folders = new WizardFolderList(std::move(folderInputs), this);
    column->addWidget(_folders, 1);

    // The callbacks above write to the controller and leave the widgets alone; the page catches up
    // through this signal. The direct call after it gives the widgets their first state, and it
    // comes last because refresh uses all the widgets created above.
    connect(&_controller, &WizardController::changed, this, &CryptSourceStep::refresh);
    refresh();
}

// Picks the remote to display: an explicit choice wins, then the remote created in this wizard
// run, and an empty string means there is none. With the choice empty and "media" created, the
// result is "media"; choosing "photos" later overrides it.
QString CryptSourceStep::shownSource() const
{
    const WizardState& state = _controller.state();
    if (!state.cryptSourceRemote.isEmpty())
        return state.cryptSourceRemote;
    return state.createdRemoteName.value_or(QString());
}

// Brings the page in line with the state. The source box and folder list are shown when there is a
// source, and the "please select" text when there is none, so the two views exclude each other.
void CryptSourceStep::refresh()
{
    const QString source = shownSource();
    const WizardState& state = _controller.state();
    _chips->setSelectedRemote(source.isEmpty() ? std::nullopt : std::optional<QString>(source));
    _sourceBox->setVisible(!source.isEmpty());
    // Without a source this text is just ":", which is not seen because the box was hidden above.
    _sourceText->setText(source + QLatin1Char(':'));
    _noSource->setVisible(source.isEmpty());
    _folders->setVisible(!source.isEmpty());
    _folders->setLocation(source, state.cryptSourcePath);
    // The cast holds because the constructor assigns _entireRow from a WizardEntireRemoteRow and
    // nothing else replaces it. The row counts as selected when the path is empty.
    static_cast<WizardEntireRemoteRow*>(_entireRow)->setSelected(state.cryptSourcePath.isEmpty());
}

// ---- Create ---------------------------------------------------------------------

CryptCreateStep::CryptCreateStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardCryptCreateStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardCryptCreateContent"));
    // The column belongs to the widget inside the scroll area, not to this step. The controls take
    // that widget as parent so that they scroll with the content.
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardCryptCreateTitle(), WizardTheme::mono(18, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardCreateCryptSub(), WizardTheme::mono(14), theme.textMuted, content));

    column->addWidget(new WizardRequiredLabel(l.wizardCryptName(), content));
    // Starts with the name from the state, so a page built again on return shows what was typed
    // before. The password and salt fields do the same.
    _name = cryptField(QStringLiteral("wizardCryptNameField"), state.cryptName, l.wizardCryptNameHint(), false, content);
    _name->setAccessibleName(l.wizardCryptName());
    column->addWidget(_name);
    // The three banners of this page are created once and stay in the layout; refreshBanners
    // decides which of them are visible.
    _nameInvalid = new WizardErrorBanner(l.wizardRemoteNameHint(), false, std::nullopt, std::nullopt, QString(), QString(),
                                         content);
    _nameInvalid->setObjectName(QStringLiteral("wizardCryptNameInvalid"));
    column->addWidget(_nameInvalid);
    _nameTakenBanner = new WizardErrorBanner(l.createAsAliasFailedAlreadyExists(), false, std::nullopt, std::nullopt,
                                             QString(), QString(), content);
    _nameTakenBanner->setObjectName(QStringLiteral("wizardCryptNameTaken"));
    column->addWidget(_nameTakenBanner);

    column->addWidget(new WizardRequiredLabel(l.wizardPassword(), content));
    auto* passwordRow = new QHBoxLayout;
    _password = cryptField(QStringLiteral("wizardCryptPasswordField"), state.cryptPassword, l.wizardCryptPasswordHint(),
                           true, content);
    _password->setAccessibleName(l.wizardPassword());
    passwordRow->addWidget(_password, 1);
    _reveal = new QPushButton(content);
    _reveal->setObjectName(QStringLiteral("wizardCryptPasswordReveal"));
    _reveal->setCursor(Qt::PointingHandCursor);
    _reveal->setFlat(true);
    _reveal->setIcon(appIcon(AppIcon::eye, theme.textMuted, 18));
    passwordRow->addWidget(_reveal);
    column->addLayout(passwordRow);

    column->addWidget(new WizardRequiredLabel(l.wizardConfirmPassword(), content));
    _password2 = cryptField(QStringLiteral("wizardCryptPassword2Field"), state.cryptPassword2,
                            l.wizardConfirmPasswordHint(), true, content);
    _password2->setAccessibleName(l.wizardConfirmPassword());
    column->addWidget(_password2);
    _mismatch = new WizardErrorBanner(l.wizardCryptPasswordMismatch(), false, std::nullopt, std::nullopt, QString(),
                                      QString(), content);
    _mismatch->setObjectName(QStringLiteral("wizardCryptPasswordMismatch"));
    column->addWidget(_mismatch);

    // The advanced part holds the salt password: random unless the user types
    // another, never empty for a new remote.
    auto* advancedHolder = new QVBoxLayout;
    // This holder reserves the place above the advanced box. The toggle is added to it further
    // down, after the box exists, and still appears above it.
    advancedHolder->setSpacing(8);
    column->addLayout(advancedHolder);
    _advancedBox = new QWidget(content);
    _advancedBox->setObjectName(QStringLiteral("wizardCryptAdvancedBox"));
    auto* advanced = new QVBoxLayout(_advancedBox);
    advanced->setContentsMargins(0, 0, 0, 0);
    advanced->setSpacing(8);
    advanced->addWidget(new WizardRequiredLabel(l.wizardCryptSalt(), _advancedBox));
    auto* saltRow = new QHBoxLayout;
    // The salt password is shown in plain text, unlike the two password fields, because hidden is
    // false here.
    _salt = cryptField(QStringLiteral("wizardCryptSaltField"), state.cryptSalt, QString(), false, _advancedBox);
    _salt->setAccessibleName(l.wizardCryptSalt());
    _salt->setFont(WizardTheme::mono(13));
    saltRow->addWidget(_salt, 1);
    auto* copy = new QPushButton(appIcon(AppIcon::copySheets, theme.accent, 16), l.copy(), _advancedBox);
    copy->setObjectName(QStringLiteral("wizardCryptSaltCopy"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                                       "border-radius: 6px; padding: 6px 12px; }")
                            .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.border)));
    saltRow->addWidget(copy);
    advanced->addLayout(saltRow);
    auto* note = wizardTextLabel(l.wizardCryptSaltNote(), WizardTheme::mono(12), theme.warning, _advancedBox);
    note->setObjectName(QStringLiteral("wizardCryptSaltNote"));
    advanced->addWidget(note);
    // Must agree with _advancedOpen, which starts false, and with the down arrow the toggle is
    // created with.
    _advancedBox->setVisible(false);
    column->addWidget(_advancedBox);
    column->addStretch(1);

    // Guards the lambdas below. They also have this step as their context object, so the
    // connections end with it.
    QPointer<CryptCreateStep> self(this);
    _advancedToggle = static_cast<QPushButton*>(
        cryptOutlinedRow(QStringLiteral("wizardCryptAdvancedToggle"), l.wizardAdvanced(), false, content));
    connect(_advancedToggle, &QPushButton::clicked, this, [self] {
        if (self)
            self->setAdvancedOpen(!self->_advancedOpen);
    });
    advancedHolder->addWidget(_advancedToggle);

    // textEdited fires for the user's typing but not for setText. Code can therefore fill a field
    // without running these handlers, as the deferred salt step below does.
    connect(_name, &QLineEdit::textEdited, this, &CryptCreateStep::onNameChanged);
    connect(_password, &QLineEdit::textEdited, this, [self](const QString& text) {
        if (!self)
            return;
        WizardCryptChange change;
        change.password = text;
        // The state is written before the banners are refreshed, because the mismatch check
        // compares the passwords in the state, not the text in the fields.
        self->_controller.setCrypt(change);
        self->refreshBanners();
    });
    connect(_password2, &QLineEdit::textEdited, this, [self](const QString& text) {
        if (!self)
            return;
        WizardCryptChange change;
        change.password2 = text;
        self->_controller.setCrypt(change);
        self->refreshBanners();
    });
    connect(_salt, &QLineEdit::textEdited, this, [self](const QString& text) {
        if (!self)
            return;
        // The salt has no banner of its own, so nothing needs refreshing after this change.
        WizardCryptChange change;
        change.salt = text;
        self->_controller.setCrypt(change);
    });
    connect(copy, &QPushButton::clicked, this, [self] {
        if (self)
            QApplication::clipboard()->setText(self->_salt->text());
    });
    connect(_reveal, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        // Toggles the first password field only; the confirmation field keeps its masked echo
        // mode. The icon shows what a click will do: an open eye while the text is masked, a
        // crossed one while it is readable.
        self->_obscurePassword = !self->_obscurePassword;
        self->_password->setEchoMode(self->_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
        self->_reveal->setIcon(appIcon(self->_obscurePassword ? AppIcon::eye : AppIcon::eyeOff,
                                       WizardTheme::current().textMuted, 18));
    });

    // A name restored from the state has produced no edit signal, so its check is run here, before
    // refreshBanners reads the flag.
    _nameTaken = isNameTaken(state.cryptName);
    refreshBanners();

    // After the first frame: a remote created meanwhile under the same name is
    // caught again, and a new remote gets its random salt.
    QTimer::singleShot(0, this, [self] {
        // The call runs from the event loop once the constructor is finished. A step that has been
        // destroyed or is not visible by then leaves the state alone.
        if (!self || !self->isVisible())
            return;
        // Publishes the result for the restored name; later results are published by
        // onNameChanged.
        self->_controller.setCryptNameTaken(self->_nameTaken);
        // Only an empty salt is filled in. One that was generated on an earlier visit or typed by
        // the user is kept, since the user may already have copied it.
        if (self->_controller.state().cryptSalt.isEmpty()) {
            WizardCryptChange change;
            change.salt = wizardRandomCryptSalt();
            self->_controller.setCrypt(change);
            // The optional was assigned just above, so dereferencing it is valid. The field needs
            // this explicit update because the create page does not listen to the changed signal.
            self->_salt->setText(*change.salt);
        }
    });
}

// Shows or hides the salt part and keeps the flag, the box and the arrow in step. Closing it
// changes neither the field's text nor the salt in the state.
void CryptCreateStep::setAdvancedOpen(bool open)
{
    _advancedOpen = open;
    _advancedBox->setVisible(open);
    // The arrow points up while open.
    if (auto* arrow = _advancedToggle->findChild<QLabel*>(QStringLiteral("wizardCryptRowArrow")))
        arrow->setPixmap(appIcon(open ? AppIcon::chevronUp : AppIcon::arrowDropDown, WizardTheme::current().textMuted, 18)
                             .pixmap(18, 18));
}

// Reports a name as taken when the remote service does not accept it, so a malformed name can also
// give true; refreshBanners sorts that case out. A blank name gives false, which keeps an
// untouched field free of a warning.
bool CryptCreateStep::isNameTaken(const QString& name) const
{
    if (name.trimmed().isEmpty())
        return false;
    return !WizardRemoteService::instance().isValidRemoteName(name);
}

// Handles typing in the name field. The flag is updated before refreshBanners, which reads it, and
// is also passed to the controller so that the wizard state knows the result.
void CryptCreateStep::onNameChanged(const QString& text)
{
    WizardCryptChange change;
    change.name = text;
    _controller.setCrypt(change);
    _nameTaken = isNameTaken(text);
    _controller.setCryptNameTaken(_nameTaken);
    refreshBanners();
}

// Recomputes the visibility of the three banners from the name field, the _nameTaken flag and the
// passwords in the state. Callers must have updated the last two first.
void CryptCreateStep::refreshBanners()
{
    const WizardState& state = _controller.state();
    const QString name = _name->text();
    const bool invalid = !name.isEmpty() && !remoteNameCharsetValid(name);
    _nameInvalid->setVisible(invalid);
    // A charset error takes precedence: such a name may also be flagged as taken, and the user
    // should see one reason at a time.
    _nameTakenBanner->setVisible(!invalid && _nameTaken);
    // Waits until both passwords have text, so no mismatch is shown before the second is begun.
    // "abcd" with "" shows nothing, "abcd" with "ab" shows the banner, and "abcd" with "abcd"
    // hides it again.
    _mismatch->setVisible(!state.cryptPassword.isEmpty() && !state.cryptPassword2.isEmpty()
                          && state.cryptPassword != state.cryptPassword2);
}

// ---- Options --------------------------------------------------------------------

CryptOptionsStep::CryptOptionsStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardCryptOptionsStep"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The first build also fills _shown, which the handler connected next compares against.
    rebuild();
    connect(&_controller, &WizardController::changed, this, [this] {
        // The signal also covers state this page does not show. Comparing just the three displayed
        // values avoids rebuilding, and losing the scroll position, for unrelated changes.
        if (_shown != std::tuple(_controller.state().filenameEncryption, _controller.state().encryptFolderNames,
                                 _controller.state().encryptFileContents))
            rebuild();
    });
}

// Replaces the whole content with new widgets for the current options. The choice widgets write to
// the controller, and the rebuild that follows gives them their new look.
void CryptOptionsStep::rebuild()
{
    const WizardState& state = _controller.state();
    // The order of the three values must match the comparison in the constructor. Recording them
    // before building marks this state as the one on display.
    _shown = std::tuple(state.filenameEncryption, state.encryptFolderNames, state.encryptFileContents);
    if (_content) {
        _content->hide();
        // The rebuild can be triggered by a click on a chip or toggle inside the old content, so
        // deleting it at once could destroy the widget whose handler is still running. It is
        // hidden first, so it takes no room beside the new content while it waits for deletion.
        _content->deleteLater();
    }
    _content = new QWidget(this);
    layout()->addWidget(_content);
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    QVBoxLayout* column = wizardScrollingColumn(_content, QStringLiteral("wizardCryptOptionsContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardCryptOptions(), WizardTheme::mono(18, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardCryptOptionsSub(), WizardTheme::mono(14), theme.textMuted, content));
    // These are fixed recommendations, not the current choices, so they stay the same whatever the
    // user selects below.
    column->addWidget(new WizardRecommendedDefaultsBanner({ { l.wizardFilenameEncryption(),
                                                              cryptOptionsModeLabel(l, QStringLiteral("standard")) },
                                                            { l.wizardEncryptFolderNames(), l.wizardOn() },
                                                            { l.wizardEncryptFileContents(), l.wizardOn() } },
                                                          content));
    column->addWidget(new WizardSectionLabel(l.wizardFilenameEncryption(), content));
    const QStringList modes { QStringLiteral("standard"), QStringLiteral("obfuscate"), QStringLiteral("off") };
    // A mode outside the list selects the first entry, "standard", so one chip is always marked.
    // This affects the display only; the state keeps its value until a chip is clicked.
    const QString selected = modes.contains(state.filenameEncryption) ? state.filenameEncryption : modes.first();
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    QPointer<WizardController> owner(&_controller);
    for (const QString& mode : modes) {
        // The mode is captured by value: the callback runs long after the loop variable and the
        // local list are gone.
        auto* chip = new WizardSegmentChip(cryptOptionsModeLabel(l, mode), mode == selected, [owner, mode] {
            if (!owner)
                return;
            WizardCryptChange change;
            change.filenameEncryption = mode;
            owner->setCrypt(change);
        }, content);
        chip->setObjectName(QStringLiteral("wizardFilenameEncryption_") + mode);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(wizardTextLabel(l.wizardMapsTo(QStringLiteral("filename_encryption")), WizardTheme::mono(12),
                                 theme.textMuted, content));
    auto* folders = new WizardOptionToggle(l.wizardEncryptFolderNames(), l.wizardMapsTo(QStringLiteral("directory_name_encryption")),
                                           state.encryptFolderNames, [owner](bool on) {
                                               if (!owner)
                                                   return;
                                               WizardCryptChange change;
                                               change.encryptFolderNames = on;
                                               owner->setCrypt(change);
                                           }, content);
    folders->setObjectName(QStringLiteral("wizardEncryptFolderNamesToggle"));
    column->addWidget(folders);
    // The toggle and the rclone option have opposite senses: on here means the contents are
    // encrypted, while no_data_encryption is true when they are not. The state stores the toggle's
    // sense, and no inversion happens on this page.
    auto* contents = new WizardOptionToggle(l.wizardEncryptFileContents(), l.wizardMapsTo(QStringLiteral("no_data_encryption")),
                                            state.encryptFileContents, [owner](bool on) {
                                                if (!owner)
                                                    return;
                                                WizardCryptChange change;
                                                change.encryptFileContents = on;
                                                owner->setCrypt(change);
                                            }, content);
    contents->setObjectName(QStringLiteral("wizardEncryptFileContentsToggle"));
    column->addWidget(contents);
    column->addWidget(cryptOutlinedRow(QStringLiteral("wizardCryptAdvancedOptions"), l.wizardAdvancedOptions(), false,
                                       content));
    column->addStretch(1);
}

// ---- Review ---------------------------------------------------------------------

CryptReviewStep::CryptReviewStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wizardCryptReviewStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    // The state is read during construction only and no signal is connected, so showing later
    // changes takes a new instance of this step.
    const WizardState& state = controller.state();
    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardCryptReviewContent"));
    QWidget* content = column->parentWidget();
    column->addWidget(wizardTextLabel(l.wizardReviewCrypt(), WizardTheme::mono(18, 700), theme.text, content));
    column->addWidget(wizardTextLabel(l.wizardReviewCryptSub(), WizardTheme::mono(14), theme.textMuted, content));
    // Built once and used for both the first table row and the hint below the box, so the two
    // cannot differ.
    const QString source = cryptReviewSourceText(state.cryptSourceRemote, state.cryptSourcePath);

    auto* box = new QWidget(content);
    box->setObjectName(QStringLiteral("wizardCryptReviewBox"));
    box->setStyleSheet(QStringLiteral("#wizardCryptReviewBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 14, 16, 14);
    boxColumn->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* lock = new QLabel(box);
    lock->setPixmap(appIcon(AppIcon::eyeOff, kCryptColour, 18).pixmap(18, 18));
    header->addWidget(lock);
    header->addWidget(new WizardSectionLabel(l.wizardCryptSummary(), box), 1);
    boxColumn->addLayout(header);
    const auto enabled = [&l](bool on) { return on ? l.wizardEnabled() : l.wizardDisabled(); };
    // The row order matters, because the colours below refer to rows by index. The password
    // appears as one bullet per QChar, so "secret" gives six bullets, and the salt row shows a
    // fixed text instead of the value.
    const QList<QPair<QString, QString>> rows {
        { l.wizardRemoteFolder(), source },
        { l.wizardCryptName(), state.cryptName },
        { l.wizardFilenameEncryption(), cryptReviewModeLabel(l, state.filenameEncryption) },
        { l.wizardFolderNameEncryption(), enabled(state.encryptFolderNames) },
        { l.wizardFileContentEncryption(), enabled(state.encryptFileContents) },
        { l.wizardPassword(), QString(state.cryptPassword.size(), QChar(0x2022)) },
        { l.wizardCryptSalt(), l.wizardCryptSaltSet() },
    };
    QHash<int, QColor> colours;
    // Rows count from 0, so 3 is folder names and 4 is file contents. Inserting a row above them
    // means shifting these keys; rows without a key take the theme's text colour.
    colours.insert(3, state.encryptFolderNames ? theme.success : theme.textMuted);
    colours.insert(4, state.encryptFileContents ? theme.success : theme.textMuted);
    auto* table = new WizardSummaryTable(rows, colours, box);
    // Replaces the general name the table's constructor sets, so this table can be told apart.
    table->setObjectName(QStringLiteral("wizardCryptSummaryTable"));
    boxColumn->addWidget(table);
    column->addWidget(box);
    column->addWidget(wizardTextLabel(l.wizardCryptReviewHint(source), WizardTheme::mono(13), theme.textMuted, content));
    column->addStretch(1);
}

} // namespace cirrodesk
