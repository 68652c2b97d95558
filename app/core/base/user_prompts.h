#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// One button of a choice prompt: pressing it closes the prompt with value
// (none: without a value).
struct PromptChoice {
    QString label;
    std::optional<QVariant> value;
};

// The action button of a transient notice.
struct NoticeAction {
    QString label;
    std::function<void()> onPressed;
};

// What core asks of the interface: prompts, notices and the main page as a
// view context. The interface library implements it and the composition root
// installs it; until then (and in core's own tests) every prompt answers as if
// it had been closed without a choice and nothing is shown.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // One button per choice, in order; completes with the value of the button
    // pressed, none when the prompt was closed without one.
    virtual QCoro::Task<std::optional<QVariant>> choose(QString title, QString message,
                                                        QList<PromptChoice> choices);
    // A dismissible notice over context (a view the caller found shown) with
    // one button; returns at once.
    virtual void alert(QPointer<QObject> context, QString buttonText, QString message, QString title);
    // A transient notice over the main page, with a close button when
    // closeButton; the notice object (null when none could be shown). It goes
    // away by itself after duration (none: once the user acts on it).
    virtual QPointer<QObject> showNotice(QString text, std::optional<NoticeAction> action, bool closeButton,
                                         std::optional<std::chrono::milliseconds> duration);
    // Takes a notice that showNotice returned away at once.
    virtual void dismissNotice(QPointer<QObject> notice);
    // Replaces the text of a notice that showNotice returned (work under way
    // telling how far it got); nothing when the notice is gone.
    virtual void updateNotice(QPointer<QObject> notice, QString text);
    // The main page: the view context of work that has none of its own; null
    // until the main page exists.
    virtual QPointer<QObject> mainPage();

    // The installed prompts, or the silent default.
    static UserPrompts& instance();
    // Installs prompts (not owned; null: the silent default again).
    static void install(UserPrompts* prompts);
};

} // namespace cirrodesk
