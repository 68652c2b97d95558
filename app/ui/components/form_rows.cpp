/*
 * Builds the labelled input rows of forms and the pickers they open. Typed text travels from the
 * line edit's signals through a single-shot timer to the onChanged callback, while a picked path
 * or date skips the timer and is reported at once. Pickers are coroutines reached through the
 * FormPickers hooks; a row may be destroyed while one is open, so it is checked again after each
 * wait. Colours and fonts are read from the current theme when a widget is built or styled.
 */
#include "ui/components/form_rows.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "platform/home_dir.h"
#include "base/dprint.h"
#include "ui/components/app_icons.h"
#include "ui/components/calendar_navigation.h"
#include "ui/components/dialogs.h"
#include "ui/components/file_dialog_choice.h"
#include "l10n/texts.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace cirrodesk {

namespace {

QString browseText()
{
    return textsOf().browse();
}

QColor settingsBorderColour()
{
    // The border colour of settings fields: outline-variant, else on-background.
    return AppTheme::current().color(ColorRole::outlineVariant, ColorRole::onBackground);
}

// HexArgb writes the colours as #AARRGGBB, so a translucent theme colour keeps its alpha in the
// style sheet. The colours are fixed into the sheet here; after a theme change the field has to be
// styled again to follow it.
void styleField(QLineEdit* field)
{
    const AppTheme& t = AppTheme::current();
    field->setStyleSheet(QStringLiteral("QLineEdit { padding: 12px 12px; border: 1px solid %1; border-radius: 10px;"
                                        " background: %2; color: %3; }")
                             .arg(settingsBorderColour().name(QColor::HexArgb),
                                  t.color(ColorRole::surface).name(QColor::HexArgb),
                                  t.color(ColorRole::onSurface).name(QColor::HexArgb)));
}

// PlainText makes markup in a text, such as "<b>", show literally. The colour goes into the
// WindowText role, which QLabel uses to draw its text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QLabel* captionLabel(const QString& caption)
{
    const AppTheme& t = AppTheme::current();
    QLabel* label = plainLabel(caption, t.font(TextStyle::bodySmall),
                               t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

// The button carries no text, so the tooltip also serves as its accessible name. A caller that
// passes an empty tooltip has to name the button itself, as updateEye and the DatePickerField
// constructor do.
QToolButton* iconButton(AppIcon icon, const QColor& colour, int size, const QString& tooltip)
{
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setIcon(appIcon(icon, colour, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QCoro::Task<std::optional<QString>> defaultPickPath(QWidget* parent, QString startFolder, bool folder)
{
    auto* dialog = new QFileDialog(parent, QString(), startFolder);
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    co_return co_await chooseOneInFileDialog(dialog);
}

// Completes with the selected date on OK, and with nothing on Cancel or when the dialog is closed
// otherwise.
QCoro::Task<std::optional<QDate>> defaultPickDate(QWidget* parent, QDate first, QDate initial, QDate last)
{
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(textsOf(parent).selectDate());
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    auto* navigation = namedCalendarNavigation(calendar, dialog);
    // The whole month stays in sight: the dialog never shrinks below the calendar's size.
    calendar->setMinimumSize(calendar->sizeHint());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Double-clicking a day or pressing Return on it accepts the dialog, just as OK does.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(navigation);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    // The result lives outside the dialog, because the dialog deletes itself on closing and takes
    // the calendar with it. It stays empty unless the dialog is accepted.
    auto chosen = std::make_shared<std::optional<QDate>>();
    // Named, not a temporary of the awaited expression (see
    // chooseInFileDialog).
    std::function<void(int)> read = [calendar, chosen](int result) {
        if (result == QDialog::Accepted)
            *chosen = calendar->selectedDate();
    };
    co_await openAndRead(dialog, std::move(read));
    const std::optional<QDate> picked = *chosen;
    co_return picked;
}

} // namespace

// LocationRow::browse awaits this hook and not defaultPickPath directly, so a replacement takes
// effect for every row.
Hook<QCoro::Task<std::optional<QString>>(QWidget*, QString, bool)> FormPickers::pickPath { "FormPickers::pickPath",
                                                                                         realDefault, defaultPickPath };
Hook<QCoro::Task<std::optional<QDate>>(QWidget*, QDate, QDate, QDate)> FormPickers::pickDate { "FormPickers::pickDate",
                                                                                             realDefault, defaultPickDate };

void styleSettingsField(QLineEdit* field)
{
    styleField(field);
}

// A null field is ignored. Setting a differing text emits textChanged, so on a row's field it
// leads to a report like typing does.
void syncText(QLineEdit* field, const QString& text)
{
    if (field && field->text() != text)
        field->setText(text);
}

QLabel* boldFieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* plainTextLabel(const QString& text, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        // The label's own font is copied and changed, so family and size stay as they were.
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// ---- TextInputRow --------------------------------------------------------

TextInputRow::TextInputRow(const QString& label, const QString& caption, const QString& initialText, bool isPassword,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _field(new QLineEdit)
    , _onChanged(std::move(onChanged))
{
    const AppTheme& t = AppTheme::current();
    _timer.setSingleShot(true);
    // The text is read when the timer fires, not when it was started, so a burst of keystrokes
    // yields one report with the final text.
    connect(&_timer, &QTimer::timeout, this, [this] {
        if (_onChanged)
            _onChanged(_field->text());
    });

    _field->setText(initialText);
    // Named by its label without the colon that ends it on screen.
    QString name = label.isEmpty() ? caption : label;
    // Both the ASCII colon and the full-width one (U+FF1A) are cut, so "Name:" is announced as
    // "Name". A row without a label takes its name from the caption.
    if (name.endsWith(u':') || name.endsWith(QChar(0xFF1A)))
        name.chop(1);
    _field->setAccessibleName(name.trimmed());
    styleField(_field);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(label, t.font(TextStyle::bodyLarge), t.color(ColorRole::onSurface)));
    if (isPassword) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(_field, 1);
        _eye = iconButton(AppIcon::eyeOff, t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface), 20, {});
        row->addWidget(_eye);
        layout->addLayout(row);
        connect(_eye, &QToolButton::clicked, this, [this] {
            _visible = !_visible;
            updateEye();
        });
        // Sets the first echo mode: _visible starts out false, so the field hides its text.
        // Without this call a password would be readable until the first click on the eye.
        updateEye();
    } else {
        layout->addWidget(_field);
    }
    if (!caption.isEmpty())
        layout->addWidget(captionLabel(caption));

    // Listening starts after the initial text is in.
    connect(_field, &QLineEdit::textChanged, this, &TextInputRow::restartTimer);
    // Moving the cursor or selecting also restarts the pause, so onChanged can be called with a
    // text that has not changed.
    connect(_field, &QLineEdit::cursorPositionChanged, this, &TextInputRow::restartTimer);
    connect(_field, &QLineEdit::selectionChanged, this, &TextInputRow::restartTimer);
}

void TextInputRow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reportPending();
}

// The timer doubles as the mark that something is unreported. It is stopped before the callback,
// so the same text is not reported a second time and hasPendingReport is already false inside
// onChanged.
void TextInputRow::reportPending()
{
    if (!_timer.isActive())
        return;
    _timer.stop();
    if (_onChanged)
        _onChanged(_field->text());
}

void TextInputRow::restartTimer()
{
    // Starting a running timer begins the wait anew: with the 500 ms default, a key at 0 ms and
    // another at 400 ms give one report at 900 ms.
    _timer.start(FormRowTiming::debounce);
}

// Brings echo mode, icon and accessible name in line with _visible; call it after every change of
// that flag. The icon shows the present state, while the name tells what a click will do.
void TextInputRow::updateEye()
{
    _field->setEchoMode(_visible ? QLineEdit::Normal : QLineEdit::Password);
    const QColor c = AppTheme::current().color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
    _eye->setIcon(appIcon(_visible ? AppIcon::eye : AppIcon::eyeOff, c, 20));
    const AppLocalizations& texts = textsOf(this);
    _eye->setAccessibleName(_visible ? texts.hideSecretValue() : texts.showSecretValue());
}

// ---- LocationRow ---------------------------------------------------------

LocationRow::LocationRow(Options options, QWidget* parent)
    : QWidget(parent)
    , _o(std::move(options))
    , _field(new QLineEdit)
{
    const AppTheme& t = AppTheme::current();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        if (_o.onChanged)
            _o.onChanged(_field->text());
    });

    _field->setText(_o.initialText);
    _field->setAccessibleName(_o.label);
    // Seeds the comparison, so leaving an untouched field in confirm mode reports nothing.
    _lastText = _o.initialText;
    _field->setReadOnly(!_o.enabled);
    styleField(_field);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        plainLabel(_o.label + QStringLiteral(":"), t.font(TextStyle::bodyLarge), t.color(ColorRole::onSurface)));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(_field, 10);
    row->addSpacing(10);
    // Tests whether the option is set, not its value: false still gives a browse button, one that
    // picks a file.
    if (_o.selectFolder) {
        _browse = iconButton(AppIcon::folder, QColor(0xFF, 0xC1, 0x07), 40, browseText());
        row->addWidget(_browse, 1);
        connect(_browse, &QToolButton::clicked, this,
                [this] { runDetached(browse(), QStringLiteral("Browsing for a folder")); });
    } else {
        row->addWidget(new QWidget, 1);
    }
    if (_o.onOpen) {
        _open = iconButton(AppIcon::openInNew, t.color(ColorRole::onSurface), 28, _o.openTooltip);
        row->addWidget(_open, 1);
        connect(_open, &QToolButton::clicked, this, [this] { _o.onOpen(); });
    }
    layout->addLayout(row);
    if (!_o.caption.isEmpty())
        layout->addWidget(captionLabel(_o.caption));

    connect(_field, &QLineEdit::textChanged, this, &LocationRow::onTextChanged);
    if (_o.reportOnConfirm) {
        // editingFinished can come twice for one edit, on Return and again when the field loses
        // focus. _lastText is updated before the callback, so the second signal finds equal text
        // and is dropped.
        connect(_field, &QLineEdit::editingFinished, this, [this] {
            if (_field->text() == _lastText || !_o.enabled)
                return;
            _lastText = _field->text();
            if (_o.onChanged)
                _o.onChanged(_lastText);
        });
    }
}

// _lastText holds the text last seen here, or the one last reported in confirm mode. Code that
// sets it before calling setText therefore changes the field without starting the timer.
void LocationRow::onTextChanged(const QString& text)
{
    if (_o.reportOnConfirm || text == _lastText)
        return;
    _lastText = text;
    _timer.start(FormRowTiming::debounce);
}

// A read-only field still lets its text be selected and copied. The browse button stays clickable,
// but browse returns at once while the row is unusable.
void LocationRow::setUsable(bool usable)
{
    _o.enabled = usable;
    _field->setReadOnly(!usable);
}

void LocationRow::showText(const QString& text)
{
    // Drops a report still waiting, and sets _lastText first so that onTextChanged takes the new
    // text for known. In the other order the shown value would be reported as if typed.
    _timer.stop();
    _lastText = text;
    _field->setText(text);
}

QCoro::Task<> LocationRow::browse()
{
    if (!_o.enabled || _pickerGuard || !_o.selectFolder)
        co_return;
    // The guard is static: while one row has a picker open, browse on any other row does nothing.
    _pickerGuard = true;
    const bool folder = *_o.selectFolder;
    QString start = detectHomeDir();
    // Only a folder picker starts from the typed path; a file picker starts in the home directory.
    if (folder) {
        const QString typed = _field->text().trimmed();
        if (!typed.isEmpty())
            start = typed;
        const QFileInfo info(start);
        // A typed path that names an existing file, such as /data/a.txt, starts the picker in
        // /data. A path that does not exist is passed on as typed.
        if (info.exists() && !info.isDir()) {
            start = info.absolutePath();
            appLogInfo(QStringLiteral("Browse starts in the folder of the file: ") + start);
        }
    }
    QPointer<LocationRow> self(this);
    std::optional<QString> picked;
    try {
        picked = co_await FormPickers::pickPath(this, start, folder);
    } catch (...) {
        // Without this reset a failed picker would leave browsing blocked for every row until the
        // program ends.
        _pickerGuard = false;
        throw;
    }
    // Cleared before the check on self: the guard is static and must be released even when the row
    // is gone.
    _pickerGuard = false;
    if (!self || !picked)
        co_return;
    // Set ahead of setText so that onTextChanged ignores the change, and the timer is stopped to
    // drop typing not yet reported. The path thus reaches onChanged once, through the direct call
    // below.
    _lastText = *picked;
    _timer.stop();
    _field->setText(*picked);
    if (_o.onChanged)
        _o.onChanged(*picked);
}

// ---- DatePickerField -----------------------------------------------------

DatePickerField::DatePickerField(const QString& placeholder, std::function<void(const QDate&)> onChanged,
                                 QWidget* parent)
    : QWidget(parent)
    , _field(new QLineEdit)
    , _button(iconButton(AppIcon::calendar, AppTheme::current().color(ColorRole::onSurface), 20, {}))
    , _onChanged(std::move(onChanged))
{
    // Read-only, so the text comes from the picker and has the form of kPattern.
    _field->setReadOnly(true);
    _field->setPlaceholderText(placeholder);
    const QString pickText = textsOf(this).selectDate();
    _button->setToolTip(pickText);
    _button->setAccessibleName(pickText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_field, 1);
    row->addWidget(_button);
    connect(_button, &QToolButton::clicked, this, [this] { runDetached(pick(), QStringLiteral("Picking a file")); });
}

void DatePickerField::setName(const QString& name)
{
    _field->setAccessibleName(name);
    _button->setAccessibleDescription(name);
}

// Shows and reports the chosen date; a cancelled picker leaves the field as it was. The picker
// allows 2000-01-01 to 2100-01-01 and opens on today, whatever date the field shows.
QCoro::Task<> DatePickerField::pick()
{
    QPointer<DatePickerField> self(this);
    const auto date = co_await FormPickers::pickDate(this, QDate(2000, 1, 1), QDate::currentDate(), QDate(2100, 1, 1));
    if (!self || !date)
        co_return;
    // 5 March 2024 is shown as 03/05/2024. The callback gets the QDate itself and need not parse
    // the text.
    _field->setText(date->toString(QString::fromLatin1(kPattern)));
    if (_onChanged)
        _onChanged(*date);
}

} // namespace cirrodesk
