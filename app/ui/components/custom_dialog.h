#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace cirrodesk {

struct AppTheme;

// The standard dialog frame: a title, the content and a row of actions at the
// foot, on a rounded panel with the dialog border colour.
class CustomDialog : public QDialog {
    Q_OBJECT
public:
    // title and content become children of the dialog; actions are placed in
    // their order, right-aligned.
    CustomDialog(QWidget* title, QWidget* content, const QList<QWidget*>& actions = {},
                 std::optional<int> verticalPadding = std::nullopt, std::optional<QColor> backgroundColor = std::nullopt,
                 QWidget* parent = nullptr);

    // The colour of dialog borders: primary in dark mode; in light mode black
    // at 40 % opacity over primary.
    static QColor borderColor(const AppTheme& theme);
    static QColor borderColor();

    // A title label in the dialog title look (plain text, never rich text).
    static QLabel* titleLabel(const QString& text, QWidget* parent = nullptr);
    // A content label: plain text, wrapped, selectable by mouse when asked.
    static QLabel* contentLabel(const QString& text, bool selectable = false, QWidget* parent = nullptr);

    QWidget* titleWidget() const { return _title; }
    QWidget* contentWidget() const { return _content; }
    QList<QWidget*> actionWidgets() const { return _actions; }

    // Whether Escape (the desktop's "tap outside") dismisses the dialog. A
    // dialog that is not dismissible still takes Escape as its Cancel button
    // (a visible, enabled action labelled with the interface language's
    // Cancel text) when it has one: the key presses that button.
    void setDismissible(bool dismissible) { _dismissible = dismissible; }
    bool isDismissible() const { return _dismissible; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* cancelButton() const;

    QWidget* _title;
    QWidget* _content;
    QList<QWidget*> _actions;
    std::optional<QColor> _background;
    bool _dismissible = false;
};

// A rounded panel inside a dialog.
class CustomContainerInDlg : public QWidget {
    Q_OBJECT
public:
    struct Decoration {
        QColor fill;
        std::optional<QColor> border; // 1 pixel on every side when set
        qreal radius = 10;
    };

    CustomContainerInDlg(QWidget* child, std::optional<Decoration> decoration = std::nullopt,
                         QMargins insets = {}, QWidget* parent = nullptr);

    // The card look: surface fill, a 1-pixel outline-variant (else
    // on-background) border and corner radius 10.
    static Decoration cardDecoration();
    Decoration effectiveDecoration() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Decoration> _decoration;
};

// A large editor that the user moves with the pointer inside the window it
// covers. It is an overlay child of that window: it dims the window, centres
// itself on first show and is kept at least 16 pixels inside the window.
class DraggableDialog : public QWidget {
    Q_OBJECT
public:
    DraggableDialog(QWidget* content, QSize contentSize, QWidget* window);

    // Outer size used for centring and clamping.
    static QSize outerSize(QSize contentSize, QSize windowSize);
    static QPoint centredOffset(QSize outer, QSize windowSize);
    static QPoint clampOffset(QPoint offset, QSize outer, QSize windowSize);
    // The widest and highest content that fits a window.
    static int maxContentWidth(int windowWidth);
    static int maxContentHeight(int windowHeight);

    QPoint offset() const { return _offset.value_or(QPoint()); }
    QWidget* content() const { return _frame; }
    // Moves the dialog by a pointer movement, clamped at once.
    void dragBy(QPoint delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    QWidget* _frame;
    QSize _contentSize;
    std::optional<QPoint> _offset;
    std::optional<QPoint> _dragFrom;
};

} // namespace cirrodesk
