/*
 * Gives the interface's prompts a default that shows nothing and answers at once, so core code can
 * ask whether or not an interface is installed. Callers reach the current prompts through
 * instance(), which reads the slot that install() fills.
 */
#include "base/user_prompts.h"

#include "base/service_slot.h"

namespace cirrodesk {

namespace {
// The silent default answers every prompt as if the user dismissed it.
ServiceSlot<UserPrompts> g_userPromptsSlot;
} // namespace

QCoro::Task<std::optional<QVariant>> UserPrompts::choose(QString, QString, QList<PromptChoice>)
{
    co_return std::nullopt;
}

void UserPrompts::alert(QPointer<QObject>, QString, QString, QString) {}

QPointer<QObject> UserPrompts::showNotice(QString, std::optional<NoticeAction>, bool,
                                          std::optional<std::chrono::milliseconds>)
{
    // A null notice is a normal answer that callers must cope with.
    return {};
}

void UserPrompts::dismissNotice(QPointer<QObject>) {}

void UserPrompts::updateNotice(QPointer<QObject>, QString) {}

QPointer<QObject> UserPrompts::mainPage() { return {}; }

UserPrompts& UserPrompts::instance() { return g_userPromptsSlot.get(); }

void UserPrompts::install(UserPrompts* prompts) { g_userPromptsSlot.install(prompts); }

} // namespace cirrodesk
