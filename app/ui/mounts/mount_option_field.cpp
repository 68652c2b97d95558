/*
 * Builds the editor for one mount option and keeps its text, colours and error lines in step with
 * what the form passes in. User edits go to _edited first, then through refresh, and only then out
 * through onChanged; values from the form come back through setInputs. Depending on the value type
 * either _line or _combo exists, never both, and the code picks its path by testing which one is
 * set. Nearly all appearance is derived again in refresh, which is why every change ends there.
 */
#include "ui/mounts/mount_option_field.h"

#include "ui/mounts/mount_form_style.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_form_storage.h"
#include "mounts/mount_option_labels.h"
#include "ui/components/app_icons.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace style = mount_form_style;

// Blank text is judged before validity: "   " trims to nothing, so it yields the required line or
// no line at all, and never the invalid one. Text that fails the check gives the invalid line,
// followed by the expected form for durations, sizes, permissions and integers; the other types
// get the first line alone.
QStringList mountOptionErrorLines(const MountOptionSpec& spec, const QString& text)
{
    const AppLocalizations& texts = textsOf();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return spec.required ? QStringList { texts.mountOptionRequired() } : QStringList();
    if (mountOptionValueValid(spec, trimmed))
        return {};
    QStringList lines { texts.mountOptionInvalid() };
    switch (spec.valueType) {
    case MountValueType::duration: lines.append(texts.mountOptionExpectDuration()); break;
    case MountValueType::size: lines.append(texts.mountOptionExpectSize()); break;
    case MountValueType::perms: lines.append(texts.mountOptionExpectPerms()); break;
    case MountValueType::integer: lines.append(texts.mountOptionExpectInt()); break;
    case MountValueType::boolean:
    case MountValueType::cacheMode:
    case MountValueType::text: break;
    }
    return lines;
}

// The spec is kept by reference, so it must outlive the field. _edited reads from _inputs, not
// from the moved parameter, which works because _inputs is declared before it in the class.
MountOptionField::MountOptionField(const MountOptionSpec& spec, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , _spec(spec)
    , _inputs(std::move(inputs))
    , _edited(_inputs.value.value_or(QString()))
{
    const QString flag = spec.flagText();
    setObjectName(QStringLiteral("mountField-") + flag);
    setMaximumWidth(style::kOptionFieldMaxWidth);
    const AppLocalizations& texts = textsOf(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    _label = new QLabel(mountOptionLabel(texts, flag), this);
    _label->setObjectName(QStringLiteral("mountLabel-") + flag);
    _label->setToolTip(mountOptionTooltip(texts, flag));
    QFont bold = _label->font();
    bold.setBold(true);
    _label->setFont(bold);
    column->addWidget(_label);

    auto* editorRow = new QHBoxLayout;
    editorRow->setSpacing(6);
    // These two types have a fixed set of values, so they get a dropdown; the rest are typed.
    if (spec.valueType == MountValueType::boolean || spec.valueType == MountValueType::cacheMode) {
        _combo = new QComboBox(this);
        _combo->setObjectName(QStringLiteral("mountOpt-") + flag);
        _combo->setAccessibleName(_label->text());
        // activated fires only for a choice made by the user, so setting the index in
        // buildDropdown never reports a change back to the form.
        connect(_combo, &QComboBox::activated, this, &MountOptionField::userChose);
        editorRow->addWidget(_combo, 1);
    } else {
        _line = new QLineEdit(_edited, this);
        _line->setObjectName(QStringLiteral("mountOpt-") + flag);
        _line->setAccessibleName(_label->text());
        // textEdited, unlike textChanged, stays silent on setText, so values arriving from the
        // form are not echoed back.
        connect(_line, &QLineEdit::textEdited, this, &MountOptionField::userTyped);
        editorRow->addWidget(_line, 1);
    }
    _reset = new QToolButton(this);
    _reset->setObjectName(QStringLiteral("mountOptReset-") + flag);
    _reset->setToolTip(texts.mountOptionResetToPreset());
    _reset->setAccessibleName(texts.mountOptionResetToPreset());
    _reset->setAutoRaise(true);
    // The callback is looked up at click time, so the one from the latest setInputs is used.
    connect(_reset, &QToolButton::clicked, this, [this] {
        if (_inputs.onReset)
            _inputs.onReset();
    });
    editorRow->addWidget(_reset);
    column->addLayout(editorRow);

    auto* flagLabel = new QLabel(QStringLiteral("--") + flag, this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Two points below the field's font but never under 6: 10 gives 8, 7 gives 6. A font sized in
    // pixels reports -1 and also ends at 6, where a negative size would be refused.
    mono.setPointSizeF(std::max(6.0, font().pointSizeF() - 2));
    flagLabel->setFont(mono);
    flagLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(flagLabel);

    _errors = new QLabel(this);
    _errors->setObjectName(QStringLiteral("mountErrors-") + flag);
    _errors->setWordWrap(true);
    column->addWidget(_errors);

    _overridden = new QLabel(texts.mountOptionOverriddenByCustomFlags(), this);
    _overridden->setObjectName(QStringLiteral("mountOverridden-") + flag);
    column->addWidget(_overridden);

    // Colours are baked into style sheets and the icon, so they have to be made again when the
    // theme changes.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MountOptionField::refresh);
    refresh();
}

void MountOptionField::setInputs(Inputs inputs)
{
    _inputs = std::move(inputs);
    // The form keeps values trimmed: a value that only lacks the blanks being
    // typed is the same value, and taking it would eat them.
    const QString value = _inputs.value.value_or(QString());
    // With "10 " typed and "10" coming back, the two match and the blank stays; with "20" coming
    // back, the typed text is replaced.
    if (value != _edited.trimmed()) {
        _edited = value;
        // setText moves the cursor to the end, so it is skipped when the text already matches.
        if (_line && _line->text() != value) {
            const QSignalBlocker quiet(_line);
            _line->setText(value);
        }
    }
    // Needed even when the value is unchanged, since the hint and the modified and overridden
    // flags may differ.
    refresh();
}

QStringList MountOptionField::choices() const
{
    if (!_combo)
        return {};
    QStringList list;
    // A required option has no empty choice, so it cannot be cleared from the dropdown.
    if (!_spec.required)
        list.append(QString());
    if (_spec.valueType == MountValueType::boolean)
        list << QStringLiteral("true") << QStringLiteral("false");
    else
        list << QStringLiteral("off") << QStringLiteral("minimal") << QStringLiteral("writes") << QStringLiteral("full");
    // A value outside the fixed list is added at the end, so it can still be shown and selected
    // instead of leaving the dropdown blank.
    if (!_edited.isEmpty() && !list.contains(_edited))
        list.append(_edited);
    return list;
}

void MountOptionField::buildDropdown()
{
    const QStringList list = choices();
    // Clearing and refilling moves the current index; blocking keeps listeners from seeing those
    // steps.
    const QSignalBlocker quiet(_combo);
    QStringList shown;
    for (int i = 0; i < _combo->count(); ++i)
        shown.append(_combo->itemData(i).toString());
    // The choices are only rebuilt when they change: a rebuild may come from
    // the dropdown's own choice.
    if (shown != list || (!_spec.required && _combo->itemText(0) != _inputs.hint)) {
        _combo->clear();
        for (const QString& choice : list) {
            if (choice.isEmpty()) {
                _combo->addItem(_inputs.hint, QString());
                _combo->setItemData(_combo->count() - 1, style::hintColour(), Qt::ForegroundRole);
            } else {
                _combo->addItem(choice, choice);
            }
        }
    }
    _combo->setPlaceholderText(_inputs.hint);
    // For a required option without a value indexOf gives -1, which selects nothing and lets the
    // placeholder show.
    _combo->setCurrentIndex(list.indexOf(_edited));
}

void MountOptionField::refresh()
{
    const QStringList errors = errorLines();
    const QColor labelColour = _inputs.modified ? style::modifiedColour() : palette().color(QPalette::WindowText);
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(style::colourCss(labelColour)));

    // An error outranks the modified colour on the border, while the label keeps showing that the
    // value was modified.
    const QColor border = !errors.isEmpty() ? style::errorColour()
                          : _inputs.modified ? style::modifiedColour()
                                             : style::dividerColour();
    QWidget* editor = _line ? static_cast<QWidget*>(_line) : _combo;
    // A dropdown left on its empty choice shows the hint in the hint colour.
    const QString textColour = (_combo && _edited.isEmpty())
                                   ? QStringLiteral(" color: %1;").arg(style::colourCss(style::hintColour()))
                                   : QString();
    editor->setStyleSheet(QStringLiteral("%1 { border: 1px solid %2; border-radius: 4px; padding: 3px 6px;%3 }")
                              .arg(QLatin1String(_line ? "QLineEdit" : "QComboBox"), style::colourCss(border),
                                   textColour));
    if (_line) {
        _line->setPlaceholderText(_inputs.hint);
    } else {
        buildDropdown();
    }

    _reset->setIcon(appIcon(AppIcon::restart, style::modifiedColour(), 18));
    _reset->setVisible(_inputs.modified);

    _errors->setText(errors.join(QLatin1Char('\n')));
    _errors->setStyleSheet(QStringLiteral("color: %1;").arg(style::colourCss(style::errorColour())));
    _errors->setVisible(!errors.isEmpty());

    _overridden->setStyleSheet(QStringLiteral("color: %1;").arg(style::colourCss(style::modifiedColour())));
    _overridden->setVisible(_inputs.overridden);
}

void MountOptionField::userTyped(const QString& text)
{
    // Stored before onChanged runs, so a setInputs that follows compares against the newest text
    // and leaves the typing alone.
    _edited = text;
    refresh();
    // Only a fully empty text is reported as no value; blanks are passed on as typed.
    if (_inputs.onChanged)
        _inputs.onChanged(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void MountOptionField::userChose(int index)
{
    // The item data is read because the empty choice displays the hint; its data is an empty
    // string and is reported as no value.
    const QString choice = _combo->itemData(index).toString();
    _edited = choice;
    refresh();
    if (_inputs.onChanged)
        _inputs.onChanged(choice.isEmpty() ? std::nullopt : std::optional<QString>(choice));
}

} // namespace cirrodesk
