#include "ui/explorer/modifier_key_tracker.h"

#include "explorer/modifier_keys.h"
#include "file_ops/cut_copy_paste.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QInputEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace cirrodesk {

ModifierKeyTracker::ModifierKeyTracker(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ModifierKeyTracker::~ModifierKeyTracker()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void ModifierKeyTracker::raiseClipboardSignal(const QKeyEvent& key)
{
    // An event that travels up to the parents passes here once per widget;
    // raising the same signal again changes nothing.
    CopyCutPasteStateNotifier& signals_ = CopyCutPasteStateNotifier::instance();
    const bool command = key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const QString text = key.text().toLower();
    const auto is = [&key, &text](Qt::Key code, char letter) {
        return key.key() == code || text == QLatin1Char(letter);
    };
    // Text being edited keeps its own copy and paste: pasting a path into a
    // field must not paste files into the listing under the pointer.
    const QWidget* focus = QApplication::focusWidget();
    const bool editingText = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
    if (command && !editingText && (is(Qt::Key_C, 'c') || is(Qt::Key_X, 'x') || is(Qt::Key_V, 'v'))) {
        signals_.resetState();
        if (is(Qt::Key_C, 'c'))
            signals_.setCopyPressed();
        else if (is(Qt::Key_X, 'x'))
            signals_.setCutPressed();
        else
            signals_.setPastePressed();
    } else if (key.key() == Qt::Key_Escape) {
        CutCopyPaste::clearItems();
        signals_.resetState();
    }
}

void ModifierKeyTracker::apply(Qt::KeyboardModifiers modifiers)
{
#ifdef Q_OS_MACOS
    // Qt reports the Command key as Control and the Control key as Meta.
    const bool ctrl = modifiers.testFlag(Qt::MetaModifier);
    const bool cmd = modifiers.testFlag(Qt::ControlModifier);
#else
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool cmd = modifiers.testFlag(Qt::MetaModifier);
#endif
    ModifierKeys::shiftKeyDownProvider().set(modifiers.testFlag(Qt::ShiftModifier));
    ModifierKeys::ctrlKeyDownProvider().set(ctrl);
    ModifierKeys::cmdKeyDownProvider().set(cmd);
}

bool ModifierKeyTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key event's modifiers are those before the key itself changed
        // on some platforms: fold the key in.
        const auto* key = static_cast<const QKeyEvent*>(event);
        Qt::KeyboardModifiers modifiers = key->modifiers();
        Qt::KeyboardModifier own = Qt::NoModifier;
        switch (key->key()) {
        case Qt::Key_Shift:
            own = Qt::ShiftModifier;
            break;
        case Qt::Key_Control:
            own = Qt::ControlModifier;
            break;
        case Qt::Key_Meta:
            own = Qt::MetaModifier;
            break;
        default:
            break;
        }
        if (own != Qt::NoModifier)
            modifiers.setFlag(own, event->type() == QEvent::KeyPress);
        apply(modifiers);
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            raiseClipboardSignal(*key);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        apply(static_cast<const QInputEvent*>(event)->modifiers());
        break;
    case QEvent::ApplicationDeactivate:
        apply(Qt::NoModifier);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
