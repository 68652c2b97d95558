// The texts of the onboarding wizard, the batch editor and the batch dry run
// in all nine languages: where each language puts the values, the wordings
// that several keys share, and the texts that are the same everywhere.
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_en.h"

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

bool wizardTextsAsian(const QString& tag)
{
    return tag == u"ja" || tag == u"ko" || tag == u"zh" || tag == u"zh_TW";
}

// True when first stands before second in text; both must be present once.
::testing::AssertionResult wizardTextsInOrder(const QString& text, const QString& first, const QString& second)
{
    if (text.count(first) != 1 || text.count(second) != 1)
        return ::testing::AssertionFailure() << "values missing or repeated in: " << text.toStdString();
    if (text.indexOf(first) > text.indexOf(second))
        return ::testing::AssertionFailure() << first.toStdString() << " after " << second.toStdString() << " in: "
                                             << text.toStdString();
    return ::testing::AssertionSuccess();
}

TEST(WizardAndBatchTexts, ValuesStandWhereEachLanguagePutsThem)
{
    const QString a = QStringLiteral("‹A›"), b = QStringLiteral("‹B›");
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales()) {
        const auto catalogue = AppLocalizationsDelegate::load(locale);
        const QString tag = catalogue->localeTag();
        SCOPED_TRACE(tag.toStdString());
        const bool asian = wizardTextsAsian(tag);

        // The task's name leads in Japanese and Korean; the counts of the
        // wizard's dry run follow a word in the Asian languages.
        EXPECT_EQ(catalogue->wizardSimulating(a).startsWith(a), tag == u"ja" || tag == u"ko");
        EXPECT_EQ(catalogue->wizardConfigureOptionsSub(a).startsWith(a), tag == u"ko");
        EXPECT_EQ(catalogue->wizardToCopy(1234, a).startsWith(u"1234"), !asian);
        EXPECT_EQ(catalogue->wizardSkipCount(1234).startsWith(u"1234"), !asian);
        EXPECT_EQ(catalogue->wizardDelete(1234).startsWith(u"1234"), !asian);
        EXPECT_TRUE(catalogue->wizardToCopy(1, a).contains(a));

        // The number of all steps comes first in the Asian cancelled texts.
        EXPECT_EQ(wizardTextsInOrder(catalogue->batchDryRunCancelledHeader(111, 999), QStringLiteral("111"),
                                     QStringLiteral("999")),
                  !asian);
        EXPECT_EQ(wizardTextsInOrder(catalogue->batchDryRunCancelledSummary(111, 999), QStringLiteral("111"),
                                     QStringLiteral("999")),
                  !asian);

        // Every other two-value text of the dry run keeps the order of its values.
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunRunningStepOf(12, 1500), QStringLiteral("12"),
                                       QStringLiteral("1500")));
        EXPECT_TRUE(catalogue->batchDryRunRunningStepOf(12, 1500).endsWith(u"..."));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunStepTitle(3, a), QStringLiteral("3"), a));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunStepsWithChanges(111, 999), QStringLiteral("111"),
                                       QStringLiteral("999")));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunWouldCopyFiles(111, a), QStringLiteral("111"), a));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunNoDifferences(a, b), a, b));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunWouldOp(a, b), a, b));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunOpTarget(a, b), a, b));
        EXPECT_TRUE(wizardTextsInOrder(catalogue->batchDryRunFilesToTransfer(a, b), a, b));

        // The Japanese export notice begins with the path; the mount point
        // problems begin with the path everywhere; the host stands twice.
        if (tag == u"ja" || !asian) {
            EXPECT_EQ(catalogue->batchExportedTo(a).startsWith(a), tag == u"ja");
        }
        EXPECT_TRUE(catalogue->wizardMountPointNotResponding(a).startsWith(a));
        EXPECT_TRUE(catalogue->wizardMountPointInvalid(a).startsWith(a));
        EXPECT_EQ(catalogue->wizardMountPointRemoteHost(a).count(a), 2);
        EXPECT_TRUE(catalogue->wizardMountPointAutoDrivePreview(QStringLiteral("Z: Data")).endsWith(u"Z: Data)")
                    || catalogue->wizardMountPointAutoDrivePreview(QStringLiteral("Z: Data")).endsWith(u"Z: Data）"));
    }
    const auto ja = AppLocalizationsDelegate::load(AppLocale(QStringLiteral("ja")));
    EXPECT_EQ(ja->wizardToCopy(3, QStringLiteral("1.2 MB")), QStringLiteral("コピー 3 件（1.2 MB）"));
    EXPECT_EQ(ja->batchDryRunCancelledHeader(2, 5), QStringLiteral("キャンセル — 5 ステップ中 2 ステップを確認"));
}

TEST(WizardAndBatchTexts, SharedAndFixedWordings)
{
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales()) {
        const auto c = AppLocalizationsDelegate::load(locale);
        const QString tag = c->localeTag();
        SCOPED_TRACE(tag.toStdString());

        // The same text in every language.
        EXPECT_EQ(c->wizardCryptNameHint(), QStringLiteral("my-encryption"));
        EXPECT_EQ(c->batchExportFileNameHint(), QStringLiteral("batch-job"));
        EXPECT_EQ(c->batchAdditionalFlagsHint(), QStringLiteral("--low-level-retries 10 --checkers 16"));

        // Keys of their own that read as another key.
        EXPECT_EQ(c->wizardTaskCompare(), c->compare());
        EXPECT_EQ(c->wizardTaskSync(), c->sync());
        EXPECT_EQ(c->wizardTaskMount(), tag == u"de" ? QStringLiteral("Mount") : c->mount());
        EXPECT_EQ(c->wizardTaskBrowse(), tag == u"es" ? QStringLiteral("Explorar") : c->browse());
        EXPECT_EQ(c->wizardPhaseRemote(), tag == u"fr" ? QStringLiteral("Remote") : c->remote());
        EXPECT_EQ(c->wizardVerifyConnect(), c->connect());
        EXPECT_EQ(c->wizardSftpAuthFailedTitle(), c->remoteSignInFailedTitle());
        EXPECT_EQ(c->wizardRetry(), c->retry());
        EXPECT_EQ(c->wizardFilenameEncryptionOff(), c->wizardOff());
        EXPECT_EQ(c->wizardCryptCreateTitle(), c->wizardCreateCryptRemote());
        const bool stepsCompletedWording = tag == u"de" || tag == u"es" || tag == u"fr";
        if (tag != u"en") {
            EXPECT_EQ(c->batchDryRunSteps(), stepsCompletedWording ? c->stepsCompleted() : c->step());
        }
        EXPECT_EQ(c->batchDryRunCopyAll(), c->copyAll());
        EXPECT_EQ(c->batchErrorPolicySection(), c->batchTabErrorPolicy());
        EXPECT_EQ(c->batchOperationLabel(), c->wizardPhaseOperation());
        EXPECT_EQ(c->batchTagBackup(), c->wizardTaskBackup());
        EXPECT_EQ(c->batchTplNasMigrationStep2Name(), c->batchTplMultiCloudStep3Name());
        if (tag == u"de" || tag == u"en" || tag == u"es" || tag == u"id") {
            EXPECT_EQ(c->wizardDemoChip(), QStringLiteral("Demo"));
        }

        // The template link follows the line after exactly one space.
        EXPECT_TRUE(c->batchCreateFromTemplates().endsWith(u' '));
        EXPECT_FALSE(c->batchCreateFromTemplates().endsWith(QStringLiteral("  ")));

        // Quotation marks around a name, which is inserted unchanged.
        const QString name = QStringLiteral("my \"nightly\" job");
        const QString straight = QStringLiteral("\"") + name + QStringLiteral("\"");
        EXPECT_EQ(c->wizardSavedAsJob(name).contains(straight), tag == u"en" || tag == u"id" || tag == u"ko")
            << c->wizardSavedAsJob(name).toStdString();
        const QString own = tag == u"de"                      ? QStringLiteral("„") + name + QStringLiteral("“")
                            : tag == u"fr"                    ? QStringLiteral("« ") + name + QStringLiteral(" »")
                            : tag == u"ja" || tag == u"zh_TW" ? QStringLiteral("「") + name + QStringLiteral("」")
                            : tag == u"zh"                    ? QStringLiteral("“") + name + QStringLiteral("”")
                                                              : straight;
        EXPECT_TRUE(c->batchRunFinishedInBackground(name).contains(own)) << c->batchRunFinishedInBackground(name).toStdString();
        EXPECT_TRUE(c->batchRunFailedInBackground(name).contains(own)) << c->batchRunFailedInBackground(name).toStdString();
    }

    // Aligned detail lines: the value starts in the seventh column after
    // "From:" and "To:", in English and Indonesian alike, and after "Dest:".
    const AppLocalizationsEn en;
    const auto id = AppLocalizationsDelegate::load(AppLocale(QStringLiteral("id")));
    const AppLocalizations* aligned[] = {&en, id.get()};
    for (const AppLocalizations* c : aligned) {
        EXPECT_EQ(c->batchDryRunFrom(QStringLiteral("x")).indexOf(u'x'), 6);
        EXPECT_EQ(c->batchDryRunTo(QStringLiteral("x")).indexOf(u'x'), 6);
        EXPECT_TRUE(c->batchDryRunTo(QStringLiteral("x")).contains(u":   x"));
    }
    EXPECT_EQ(en.batchDryRunDest(QStringLiteral("x")), QStringLiteral("Dest:   x"));
    // No singular forms: a count of 1 reads like any other.
    EXPECT_EQ(en.batchStepsCountLabel(1), QStringLiteral("1 steps"));
    EXPECT_EQ(en.batchDryRunWarnings(1), QStringLiteral("1 warnings"));
    EXPECT_EQ(en.wizardSkipCount(1), QStringLiteral("1 skip"));
    EXPECT_EQ(en.wizardMountFailedDetail(QString()), QStringLiteral("Mount failed: "));
}

} // namespace
} // namespace cirrodesk::test
