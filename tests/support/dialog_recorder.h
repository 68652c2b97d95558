#pragma once

// For widget tests only (it names the ui library's dialog helpers): records
// the dialogs that the dialog helpers show, in place of a person.

#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace cirrodesk::test {

// While it lives, DialogPresenter::present keeps every dialog shown through
// it (in order, with its object name and texts), shows it (show(), or open()
// for a window-modal one) and then hands it to answer when that is set.
// release() (or the end of the recorder) deletes the recorded dialogs that
// are still there and puts the earlier presenter back.
class DialogRecorder {
public:
    enum class Show { show, open };

    explicit DialogRecorder(Show how = Show::show)
        : _saved(DialogPresenter::present.function())
    {
        DialogPresenter::present = [this, how](QDialog* dialog) {
            shown.append(dialog);
            shownNames.append(dialog->objectName());
            shownTexts.append(textsOf(dialog));
            if (how == Show::open)
                dialog->open();
            else
                dialog->show();
            if (answer)
                answer(dialog);
        };
    }
    ~DialogRecorder() { release(); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    // Deletes the recorded dialogs still there and puts the earlier
    // presenter back; a second call does nothing.
    void release()
    {
        if (_released)
            return;
        _released = true;
        for (const QPointer<QDialog>& dialog : std::as_const(shown))
            delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DialogPresenter::present = _saved;
    }

    // Closes every top-level dialog, recorded or not, and lets those that
    // delete themselves on close go.
    static void closeAll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A button's caption (a themed button's label).
    static QString buttonText(const QAbstractButton* button)
    {
        if (const auto* themed = qobject_cast<const ThemedButton*>(button))
            return themed->label();
        return button->text();
    }
    // The texts of a dialog's labels, then of its buttons, one a line.
    static QString textsOf(const QDialog* dialog)
    {
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            texts.append(buttonText(button));
        return texts.join(QLatin1Char('\n'));
    }

    // Whether a dialog shown so far held the text.
    bool anyContains(const QString& text) const
    {
        for (const QString& texts : shownTexts) {
            if (texts.contains(text))
                return true;
        }
        return false;
    }
    // The last recorded dialog of type T that is still there.
    template <typename T = QDialog>
    T* last() const
    {
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            if (auto* dialog = qobject_cast<T*>(shown.at(i).data()))
                return dialog;
        }
        return nullptr;
    }
    // A visible recorded dialog of this object name.
    QDialog* named(const QString& name) const
    {
        for (const QPointer<QDialog>& dialog : shown) {
            if (dialog && dialog->objectName() == name && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // The button with this caption in the latest recorded dialog, still
    // there, that has one.
    QAbstractButton* buttonOfLast(const QString& text) const
    {
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            if (!shown[i])
                continue;
            for (QAbstractButton* button : shown[i]->findChildren<QAbstractButton*>()) {
                if (buttonText(button) == text)
                    return button;
            }
        }
        return nullptr;
    }

    QList<QPointer<QDialog>> shown;
    QStringList shownNames;
    QStringList shownTexts;
    std::function<void(QDialog* dialog)> answer;

private:
    std::function<void(QDialog*)> _saved;
    bool _released = false;
};

} // namespace cirrodesk::test
