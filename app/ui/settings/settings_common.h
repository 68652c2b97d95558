#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class SettingsCheckRow;

// The building blocks every settings page shares, so that all pages look
// alike: the section frame, the caption look, the dense check-box row, the
// drop-down field and the job-type check box.
struct SettingsCommon {
    // The outline of section frames and fields: outline-variant, else
    // on-background.
    static QColor borderColor();
    // Gives a label the caption look: small body text in on-surface-variant.
    static void applyCaptionStyle(QLabel* label);
    // A wrapped plain-text caption.
    static QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);

    // The body of a section that a switch turns on: the switch row on top,
    // then the details it shows or hides, which the caller fills.
    struct SwitchedBody {
        QWidget* body = nullptr;
        QWidget* details = nullptr;
        QVBoxLayout* detailsColumn = nullptr;
    };
    static SwitchedBody switchedBody(SettingsCheckRow* enable);
};

// One settings section: the child on a rounded panel whose border the title
// interrupts, an optional pill after the title and an optional caption below
// the panel.
class SettingsSectionFrame : public QWidget {
    Q_OBJECT
public:
    SettingsSectionFrame(QWidget* child, const QString& title, const QString& subTitle = QString(),
                         const QString& badge = QString(), QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString badge() const { return _badge; }
    // The caption under the panel; null when there is none.
    QLabel* subTitleLabel() const { return _subTitle; }
    // The panel's rectangle inside the frame.
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QString _badge;
    QWidget* _panel;
    QLabel* _subTitle = nullptr;
};

// A compact check-box row: the box, then the title in large body text and
// the subtitle in the caption look below it. A click on the texts toggles the
// box too. onChanged gets the new value.
class SettingsCheckRow : public QWidget {
    Q_OBJECT
public:
    SettingsCheckRow(const QString& title, const QString& subtitle, bool value, std::function<void(bool)> onChanged,
                     const QString& key = QString(), QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return _box; }
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    // Shows value without reporting it.
    void setValue(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* _box;
    QLabel* _title;
    QLabel* _subtitle;
    std::function<void(bool)> _onChanged;
};

// A drop-down 300 wide with its caption below. Each item shows a text and
// carries a value; onChanged gets the value of the chosen item. A disabled
// field shows its value but cannot be opened.
class SettingsDropdownField : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString text;
        QVariant value;
        QIcon icon; // shown before the text when set
    };

    SettingsDropdownField(const QString& caption, const QList<Item>& items, const QVariant& value,
                          std::function<void(const QVariant&)> onChanged, bool enabled = true, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return _combo; }
    QLabel* captionLabel() const { return _caption; }
    // Shows the item of value without reporting it.
    void setValue(const QVariant& value);

private:
    QComboBox* _combo;
    QLabel* _caption;
    std::function<void(const QVariant&)> _onChanged;
};

// A check box followed by its label in medium body text, as narrow as its
// content (the job types of the transfer list).
QCheckBox* jobTypeCheckbox(const QString& label, bool value, std::function<void(bool)> onChanged,
                           QWidget* parent = nullptr);

// A labelled text field of a settings section with its hint line below.
// Every edit the user makes is reported at once with the whole text; text
// set from outside is not. A masked field hides its text behind "•"; with
// an eye button the user can show it.
class SettingsTextField : public QWidget {
    Q_OBJECT
public:
    enum class Masking { none, masked, maskedWithEye };

    SettingsTextField(const QString& label, const QString& hint, Masking masking,
                      std::function<void(const QString&)> onEdited, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    // Null unless the field has an eye button.
    QToolButton* eyeButton() const { return _eye; }
    bool isTextVisible() const { return _visible; }

private:
    void showEye();

    QLineEdit* _field;
    QToolButton* _eye = nullptr;
    bool _visible = false;
};

// The test button of a notification section: its symbol and label, and while
// a test runs a turning progress circle in place of the symbol, the testing
// label and no presses.
class SettingsTestButton : public QPushButton {
    Q_OBJECT
public:
    SettingsTestButton(const QString& label, const QString& testingLabel, const QIcon& icon, QWidget* parent = nullptr);

    bool isTesting() const { return _testing; }
    // Shows the running or the idle look; the button cannot be pressed while
    // a test runs, whatever canTest says.
    void setTesting(bool testing);
    // Whether the fields allow a test.
    void setCanTest(bool canTest);

private:
    void showState();

    QString _label;
    QString _testingLabel;
    QIcon _icon;
    bool _testing = false;
    bool _canTest = true;
    int _angle = 0;
    QTimer _turn;
};

// The outcome of a section's action at the bottom of widget's window: green
// on success, red otherwise.
void showSettingsResultNotice(QWidget* widget, const QString& text, bool success);

// A service's failure text made fit to show: it passes the secret scrubber,
// and any of the section's own secret values it still holds becomes "***".
QString settingsShownFailure(const QString& text, const QStringList& secretValues);

} // namespace cirrodesk
