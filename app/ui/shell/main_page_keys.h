#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace cirrodesk {

// The main page's own keys, seen on the page's window before its focused
// control gets them: the settings shortcut (the primary modifier, Control
// here and Command on the Mac, with comma and nothing else) and the close
// shortcut (Control or Command with W). The settings shortcut is consumed;
// every other key goes on to the focused control. The modifier flags and the
// explorer's clipboard keys are kept by the explorer's ModifierKeyTracker,
// which the page makes itself.
class MainPageKeyHandler : public QObject {
    Q_OBJECT
public:
    explicit MainPageKeyHandler(QWidget* page);
    ~MainPageKeyHandler() override;

    // Gives the page its key handler (once) / takes it away.
    static void attach(QWidget& page);
    static void detach(QWidget& page);

    enum class Shortcut { none, openSettings, closeWindow };
    // What the key event asks for now. The settings shortcut counts only
    // while the app is unlocked, the interface is ready and no dialog is open
    // over the page; key repeats and releases ask for nothing.
    static Shortcut shortcutOf(const QKeyEvent& event);

    // One key event of the page's window; true when it was handled (the
    // settings shortcut only).
    bool onKeyEvent(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _page;
};

} // namespace cirrodesk
