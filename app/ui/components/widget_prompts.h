#pragma once

#include "base/user_prompts.h"

namespace cirrodesk {

// Core's prompts as this interface's dialogs and transient notices, over the
// main page that DialogPresenter names.
class WidgetPrompts : public UserPrompts {
public:
    QCoro::Task<std::optional<QVariant>> choose(QString title, QString message, QList<PromptChoice> choices) override;
    void alert(QPointer<QObject> context, QString buttonText, QString message, QString title) override;
    QPointer<QObject> showNotice(QString text, std::optional<NoticeAction> action, bool closeButton,
                                 std::optional<std::chrono::milliseconds> duration) override;
    void dismissNotice(QPointer<QObject> notice) override;
    void updateNotice(QPointer<QObject> notice, QString text) override;
    QPointer<QObject> mainPage() override;

    // The one instance of the process, installed as core's prompts.
    static void install();
};

} // namespace cirrodesk
