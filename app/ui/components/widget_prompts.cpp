/*
 * Carries core's prompt requests over to dialogs and notices, so that core handles QObject
 * pointers and plain values instead of widget types. A notice is handed out as a
 * QPointer<QObject>; dismissing or updating it casts back, so a notice that was deleted meanwhile
 * turns the call into nothing.
 */
#include "ui/components/widget_prompts.h"

#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include <QWidget>

namespace cirrodesk {

QCoro::Task<std::optional<QVariant>> WidgetPrompts::choose(QString title, QString message,
                                                           QList<PromptChoice> choices)
{
    QList<ButtonAction> actions;
    actions.reserve(choices.size());
    for (const PromptChoice& choice : choices)
        actions.append(ButtonAction::closing(choice.label, choice.value));
    co_return co_await showChoiceDialog(title, message, actions);
}

void WidgetPrompts::alert(QPointer<QObject> context, QString buttonText, QString message, QString title)
{
    // A context that is gone or is not a widget means no alert; the main page does not stand in
    // for it.
    if (auto* view = qobject_cast<QWidget*>(context.data()))
        showAlertDialog(buttonText, message, view, title);
}

QPointer<QObject> WidgetPrompts::showNotice(QString text, std::optional<NoticeAction> action, bool closeButton,
                                            std::optional<std::chrono::milliseconds> duration)
{
    QWidget* page = DialogPresenter::mainPage();
    if (!page)
        return {};
    std::optional<TransientNotice::Action> noticeAction;
    if (action)
        noticeAction = TransientNotice::Action { action->label, action->onPressed };
    return TransientNotice::show(page, text, noticeAction, closeButton, duration);
}

void WidgetPrompts::dismissNotice(QPointer<QObject> notice)
{
    if (auto* shown = qobject_cast<TransientNotice*>(notice.data()))
        shown->dismiss();
}

void WidgetPrompts::updateNotice(QPointer<QObject> notice, QString text)
{
    if (auto* shown = qobject_cast<TransientNotice*>(notice.data()))
        shown->setText(text);
}

QPointer<QObject> WidgetPrompts::mainPage() { return DialogPresenter::mainPage(); }

void WidgetPrompts::install()
{
    // Built on the first call and kept until the process exits, so the pointer given to core stays
    // valid while the program runs.
    static WidgetPrompts prompts;
    UserPrompts::install(&prompts);
}

} // namespace cirrodesk
