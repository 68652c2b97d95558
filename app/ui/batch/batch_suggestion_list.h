#pragma once

// The floating list of suggestions under a step editor field (variables or
// remote names) and the field that drives it with the keyboard. The list is
// a window of its own that never activates and never grabs input, so the
// field keeps the keyboard focus and typing goes on while it shows.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace cirrodesk {

struct SuggestionRow {
    QString chip;        // the main text (monospace chip or name)
    QString description; // may be empty
    bool emphasised = false; // drawn in the primary colour even unhighlighted
};

class BatchSuggestionPopup : public QFrame {
    Q_OBJECT
public:
    // width: fixed width; maxHeight: rows scroll beyond it; chipStyle: rows
    // show their text as a monospace chip (else a cloud icon and the name).
    BatchSuggestionPopup(QWidget* field, int width, int maxHeight, bool chipStyle);

    void setRows(const QList<SuggestionRow>& rows, int highlighted);
    int rowCount() const { return int(_rows.size()); }
    int highlighted() const { return _highlighted; }
    const QList<SuggestionRow>& rows() const { return _rows; }
    // The row widgets (tests click them).
    QWidget* rowWidget(int index) const;
    // Places the list 42 below the field's top-left corner; hides it and
    // answers false while the field is not on screen.
    bool follow();

signals:
    void rowClicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();

    QPointer<QWidget> _field;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _layout = nullptr;
    QList<QWidget*> _rowWidgets;
    QList<SuggestionRow> _rows;
    int _highlighted = -1;
    int _maxHeight = 200;
    bool _chipStyle = true;
};

// The text field of a field with suggestions: Up, Down, Enter and Escape
// work the list while it shows rows; Escape never reaches the window (it
// would close the workspace); every other key types as usual. Losing
// the focus hides the list 200 ms later unless the focus came back.
class BatchSuggestionLineEdit : public QLineEdit {
    Q_OBJECT
public:
    static inline std::chrono::milliseconds focusLossDelay { 200 };

    BatchSuggestionLineEdit(int popupWidth, int popupMaxHeight, bool chipStyle, QWidget* parent = nullptr);
    ~BatchSuggestionLineEdit() override;

    // Null while the list is hidden.
    BatchSuggestionPopup* popup() const { return _popup.data(); }
    bool isPopupShown() const { return _popup && _popup->isVisible(); }
    int highlighted() const { return _highlighted; }
    // Shows (or replaces) the list with the rows, highlight reset to none;
    // no rows hide it.
    void showRows(const QList<SuggestionRow>& rows);
    void hidePopup();

    // Called with the row picked by Enter or a click.
    std::function<void(int)> onPick;
    // Called when the focus arrives.
    std::function<void()> onFocusIn;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool handleListKey(QKeyEvent* event);
    void setHighlighted(int row);

    QPointer<BatchSuggestionPopup> _popup;
    QList<SuggestionRow> _rows;
    int _highlighted = -1;
    int _popupWidth;
    int _popupMaxHeight;
    bool _chipStyle;
    QTimer _focusLoss;
};

// The error line under a suggestion field: plain text in the theme's error
// colour, hidden until there is something to say; its first line's room is
// kept while it is hidden.
QLabel* batchSuggestionErrorLabel(const QString& objectName, QWidget* parent);

} // namespace cirrodesk
