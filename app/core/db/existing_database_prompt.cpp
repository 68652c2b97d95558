/*
 * Turns a two-button prompt into the choice JobDatabase works with: the enum values travel through
 * the prompt as integers and are compared as such when the answer comes back.
 */
#include "db/existing_database_prompt.h"

#include "base/user_prompts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QDir>

namespace cirrodesk {

QCoro::Task<JobDatabase::ExistingDatabaseChoice> askAboutExistingDatabaseWithPrompt(QString existingFile)
{
    using Choice = JobDatabase::ExistingDatabaseChoice;
    const AppLocalizations& l = textsOf();
    const QList<PromptChoice> choices {
        PromptChoice { l.useExistingDatabase(), static_cast<int>(Choice::useExisting) },
        PromptChoice { l.cancel(), static_cast<int>(Choice::cancel) },
    };
    const QString title = l.existingDatabaseFoundTitle();
    const QString message = l.existingDatabaseFoundMessage(QDir::toNativeSeparators(existingFile));
    const std::optional<QVariant> answer = co_await UserPrompts::instance().choose(title, message, choices);
    // Only an explicit choice to use the file counts; no answer, or any other value, falls through
    // to cancel, which leaves the existing file unused.
    if (answer && answer->toInt() == static_cast<int>(Choice::useExisting))
        co_return Choice::useExisting;
    co_return Choice::cancel;
}

} // namespace cirrodesk
