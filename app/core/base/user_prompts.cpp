#include "base/user_prompts.h"

namespace cirrodesk {

namespace {
UserPrompts* g_installedPrompts = nullptr;
} // namespace

QCoro::Task<std::optional<QVariant>> UserPrompts::choose(QString, QString, QList<PromptChoice>)
{
    co_return std::nullopt;
}

void UserPrompts::alert(QPointer<QObject>, QString, QString, QString) {}

QPointer<QObject> UserPrompts::showNotice(QString, std::optional<NoticeAction>, bool,
                                          std::optional<std::chrono::milliseconds>)
{
    return {};
}

void UserPrompts::dismissNotice(QPointer<QObject>) {}

QPointer<QObject> UserPrompts::mainPage() { return {}; }

UserPrompts& UserPrompts::instance()
{
    static UserPrompts silent;
    return g_installedPrompts ? *g_installedPrompts : silent;
}

void UserPrompts::install(UserPrompts* prompts) { g_installedPrompts = prompts; }

} // namespace cirrodesk
