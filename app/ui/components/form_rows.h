#pragma once

#include "base/hook.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace cirrodesk {

// Sets the field's text only when it differs, so that a field already showing
// the saved value keeps its cursor and selection and notifies nobody.
void syncText(QLineEdit* field, const QString& text);

// Gives a line edit the look of the settings fields: a rounded outline in
// the settings border colour on the surface colour.
void styleSettingsField(QLineEdit* field);

// A word-wrapped label that shows its text as given (never as rich text),
// bold when asked.
QLabel* plainTextLabel(const QString& text, QWidget* parent, bool bold = false);
// A bold label that shows its text as given, on one line: the caption of a
// field.
QLabel* boldFieldLabel(const QString& text, QWidget* parent);

// The pause after which the form rows report a change.
struct FormRowTiming {
    static inline std::chrono::milliseconds debounce { 500 };
};

// The pickers the form rows open. Replaceable so that tests answer them.
struct FormPickers {
    // Opens a file (folder false) or folder (folder true) picker at startFolder;
    // completes with the chosen path or nothing.
    static Hook<QCoro::Task<std::optional<QString>>(QWidget* parent, QString startFolder, bool folder)> pickPath;
    // Opens a date picker; completes with the chosen date or nothing.
    static Hook<QCoro::Task<std::optional<QDate>>(QWidget* parent, QDate first, QDate initial, QDate last)> pickDate;
};

// A labelled text field with an explanation below it. It tells onChanged the
// text once typing pauses for 500 ms (a cursor move counts as a change). A
// password row hides its text behind an eye toggle.
class TextInputRow : public QWidget {
    Q_OBJECT
public:
    TextInputRow(const QString& label, const QString& caption, const QString& initialText, bool isPassword,
                 std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    bool isTextVisible() const { return _visible; }
    // The eye button of a password row; null otherwise.
    QToolButton* eyeButton() const { return _eye; }
    bool hasPendingReport() const { return _timer.isActive(); }
    // Tells onChanged at once what typing has not reported yet (an action
    // that reads the setting right after a keystroke); nothing when all is
    // reported.
    void reportPending();

protected:
    // A row hidden with its window (the dialog closed right after typing)
    // still reports what was typed last.
    void hideEvent(QHideEvent* event) override;

private:
    void restartTimer();
    void updateEye();

    QLineEdit* _field;
    QToolButton* _eye = nullptr;
    bool _visible = false;
    QTimer _timer;
    std::function<void(const QString&)> _onChanged;
};

// A labelled path field with a browse button (file or folder picker) and an
// optional open button. Only text changes are reported, 500 ms after typing
// pauses; a picked path is reported at once.
class LocationRow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label;
        QString caption;
        QString initialText;
        std::optional<bool> selectFolder; // none: no browse button
        bool enabled = true;
        std::function<void(const QString&)> onChanged;
        std::function<void()> onOpen; // when set, an open button is shown
        QString openTooltip;
        // Typed text is reported only once confirmed (Return or leaving the
        // field), never while typing; for a path whose report acts at once.
        bool reportOnConfirm = false;
    };

    explicit LocationRow(Options options, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    // Null when the row has no browse button (an empty space stands there).
    QToolButton* browseButton() const { return _browse; }
    QToolButton* openButton() const { return _open; }

    // Whether any row of the process has a picker open.
    static bool pickerOpen() { return _pickerGuard; }
    bool hasPendingReport() const { return _timer.isActive(); }

    // What pressing browse does (started and not waited for by the button).
    QCoro::Task<> browse();
    // Shows text as the value in force, without reporting it.
    void showText(const QString& text);
    // Whether the field takes typing and browse works (open always works).
    void setUsable(bool usable);
    bool isUsable() const { return _o.enabled; }

private:
    void onTextChanged(const QString& text);

    Options _o;
    QLineEdit* _field;
    QToolButton* _browse = nullptr;
    QToolButton* _open = nullptr;
    QString _lastText;
    QTimer _timer;
    static inline bool _pickerGuard = false;
};

// A date field that is filled only through the date picker ("MM/dd/yyyy").
class DatePickerField : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPattern = "MM/dd/yyyy";

    DatePickerField(const QString& placeholder, std::function<void(const QDate&)> onChanged, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QToolButton* calendarButton() const { return _button; }
    // What the date is ("From", "To"): the field's name and the calendar button's description.
    void setName(const QString& name);
    QCoro::Task<> pick();

private:
    QLineEdit* _field;
    QToolButton* _button;
    std::function<void(const QDate&)> _onChanged;
};

} // namespace cirrodesk
