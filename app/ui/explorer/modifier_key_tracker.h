#pragma once

#include <QObject>

class QKeyEvent;

namespace cirrodesk {

// Keeps the three modifier flags equal to the keys held, from every key and
// pointer event of the application; all flags drop when the application
// loses the focus (a key released elsewhere is never seen). It also raises
// the explorer's clipboard key signals: Control or Command with C, X or V;
// Escape empties the explorer clipboard.
class ModifierKeyTracker : public QObject {
    Q_OBJECT
public:
    explicit ModifierKeyTracker(QObject* parent = nullptr);
    ~ModifierKeyTracker() override;

    // Sets the flags from a set of modifiers as Qt reports them.
    static void apply(Qt::KeyboardModifiers modifiers);

    // Raises the clipboard signal of a key press, if it is one.
    static void raiseClipboardSignal(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace cirrodesk
