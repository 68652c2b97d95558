/*
 * Makes a line edit consume Return and Enter. An event filter, owned by the field and so deleted
 * with it, runs the callback and stops the key press there; other events pass through untouched.
 */
#include "ui/components/line_edit_return.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace cirrodesk {

namespace {

class ReturnKeeper : public QObject {
public:
    ReturnKeeper(QLineEdit* field, std::function<void()> onReturn)
        : QObject(field)
        , _onReturn(std::move(onReturn))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        if (_onReturn)
            _onReturn();
        // Returning true ends delivery, so QLineEdit never sees the key and its own returnPressed
        // is not emitted either.
        return true;
    }

private:
    std::function<void()> _onReturn;
};

} // namespace

void keepReturnInField(QLineEdit* field, std::function<void()> onReturn)
{
    if (field)
        new ReturnKeeper(field, std::move(onReturn));
}

} // namespace cirrodesk
