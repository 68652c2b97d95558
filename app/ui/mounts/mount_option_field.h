#pragma once

#include "mounts/mount_option_catalog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace cirrodesk {

// The error lines of an option's text: "Invalid value" and the expected form,
// or "This value is required", or none.
QStringList mountOptionErrorLines(const MountOptionSpec& spec, const QString& text);

// One catalogue option of the mount form: its label, the editor (a dropdown
// for booleans and cache modes, a text field otherwise), a reset button while
// the value differs from the preset, the flag, error lines and the
// "overridden" line. It keeps the text being typed across rebuilds and takes
// a new value only when the dialog passes one that differs from it.
class MountOptionField : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QString> value;
        QString hint;
        bool modified = false;
        bool overridden = false;
        std::function<void(std::optional<QString>)> onChanged;
        std::function<void()> onReset;
    };

    MountOptionField(const MountOptionSpec& spec, Inputs inputs, QWidget* parent = nullptr);

    // A rebuild by the dialog.
    void setInputs(Inputs inputs);

    const MountOptionSpec& spec() const { return _spec; }
    QString editedText() const { return _edited; }
    QStringList errorLines() const { return mountOptionErrorLines(_spec, _edited); }
    // The choices of a dropdown editor ("" for the empty choice); empty for a
    // text field.
    QStringList choices() const;
    QLineEdit* textEditor() const { return _line; }
    QComboBox* dropdown() const { return _combo; }
    QToolButton* resetButton() const { return _reset; }

private:
    void buildDropdown();
    void refresh();
    void userTyped(const QString& text);
    void userChose(int index);

    const MountOptionSpec& _spec;
    Inputs _inputs;
    QString _edited;
    QLabel* _label = nullptr;
    QLineEdit* _line = nullptr;
    QComboBox* _combo = nullptr;
    QToolButton* _reset = nullptr;
    QLabel* _errors = nullptr;
    QLabel* _overridden = nullptr;
};

} // namespace cirrodesk
