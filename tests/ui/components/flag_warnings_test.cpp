/*
 * Hands hand-built inputs to the warning banners and checks what a user would meet: the text
 * lines, whether the widget is hidden, its maximum height and, for global flags, the notice and
 * the fix button. The custom flag tests judge flags against a tiny rclone catalogue built here, so
 * an option absent from it counts as not being a per-job option. The global flag tests replace two
 * process-wide hooks with lambdas first and build the banner afterwards; their fixture puts the
 * hooks back. The last test covers the multi-thread and track-renames banners, which take no
 * catalogue.
 */
#include "ui/components/flag_warnings.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// Flag names are stored without their leading dashes. password-command is listed like an ordinary
// option, so its refusal in the first test cannot stem from a missing entry. "include" goes into
// filterFlags alone and has neither a field nor a type name.
std::shared_ptr<const RcloneOptionsInfo> catalogue()
{
    auto info = std::make_shared<RcloneOptionsInfo>();
    for (const auto& [flag, field, type] :
         {std::tuple {"transfers", "Transfers", "int"}, std::tuple {"retries", "Retries", "int"},
          std::tuple {"password-command", "PasswordCommand", "SpaceSepList"}}) {
        info->fieldNames.insert(QString::fromLatin1(flag), QString::fromLatin1(field));
        info->typeNames.insert(QString::fromLatin1(flag), QString::fromLatin1(type));
    }
    info->filterFlags.insert(QStringLiteral("include"));
    return info;
}

// A null info stands for a catalogue that has not been loaded yet.
CustomFlagsWarning::Input input(const QString& flags, std::shared_ptr<const RcloneOptionsInfo> info,
                               bool retriesApplied = false)
{
    CustomFlagsWarning::Input in;
    in.customFlags = flags;
    in.optionsInfo = std::move(info);
    in.retriesApplied = retriesApplied;
    return in;
}

TEST(CustomFlagsWarningTest, RefusedProgramFlagGetsItsLine)
{
    // The quoted value holds spaces and an "&", yet one line is expected in total: "show", "&" and
    // "tell" must stay part of the value and not turn up as stray words. --transfers is in the
    // catalogue and adds no line.
    CustomFlagsWarning banner(input(QStringLiteral("--transfers 8 --password-command 'pass show & tell'"), catalogue()));
    ASSERT_EQ(banner.lines().size(), 1);
    EXPECT_EQ(banner.lines().first(),
              QStringLiteral("--password-command: makes rclone run a program or read another configuration file, so "
                             "it is left out."));
    EXPECT_FALSE(banner.isHidden());
}

TEST(CustomFlagsWarningTest, NothingBeforeTheCatalogueIsLoaded)
{
    // With the catalogue loaded, --frobnicate would be reported, as a later test shows. Without it
    // the banner cannot tell known flags from unknown ones and has to stay silent.
    CustomFlagsWarning banner(input(QStringLiteral("--frobnicate --whatever -z"), nullptr));
    EXPECT_TRUE(banner.lines().isEmpty());
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(banner.maximumHeight(), 0);
}

TEST(CustomFlagsWarningTest, RetriesAreLeftOutWhereTheEditorAppliesThem)
{
    CustomFlagsWarning applied(input(QStringLiteral("--retries 5"), catalogue(), true));
    EXPECT_TRUE(applied.lines().isEmpty());
    // --frobnicate guarantees at least one line, so the rebuild below starts from a visible
    // problem. The check looks for that line alone and leaves open what else is said about
    // --retries.
    CustomFlagsWarning notApplied(input(QStringLiteral("--retries 5 --frobnicate"), catalogue(), false));
    EXPECT_TRUE(notApplied.lines().contains(QStringLiteral("--frobnicate: not a per-job option. rclone ignores it here.")));
    // Rebuilding with clean input hides the banner again.
    notApplied.rebuild(input(QStringLiteral("--transfers 4"), catalogue()));
    EXPECT_TRUE(notApplied.isHidden());
}

class GlobalFlagsWarningTest : public ::testing::Test {
protected:
    // Each test scripts the checks; the real ones come back afterwards.
    void TearDown() override
    {
        // gtest runs TearDown even when a failed ASSERT leaves the test body early, so a scripted
        // hook cannot leak into the next test.
        GlobalFlagChecks::checkGlobalFlagsWith = _check;
        GlobalFlagChecks::fixGlobalFlagTypographyWith = _fix;
    }

private:
    // A new fixture object is made for each test, so these initialisers read the hooks before the
    // test body replaces them. Saving them any later would store a test's own lambda.
    decltype(GlobalFlagChecks::checkGlobalFlagsWith)::Function _check = GlobalFlagChecks::checkGlobalFlagsWith.function();
    decltype(GlobalFlagChecks::fixGlobalFlagTypographyWith)::Function _fix = GlobalFlagChecks::fixGlobalFlagTypographyWith.function();
};

TEST_F(GlobalFlagsWarningTest, TypographicDashOffersTheFix)
{
    const QString typed = QStringLiteral("\u2014fast-list");
    // The check echoes its input as the flag of the issue, which is why the banner's line is
    // expected to begin with the typed text.
    GlobalFlagChecks::checkGlobalFlagsWith = [](const QString& flags, const RcloneOptionsInfo*,
                                                const QList<RcloneBackendOptions>&) {
        return QList<GlobalFlagIssue> {{flags, GlobalFlagIssueKind::typographicDash, std::nullopt}};
    };
    GlobalFlagChecks::fixGlobalFlagTypographyWith = [](const QString&, const RcloneOptionsInfo*,
                                                       const QList<RcloneBackendOptions>&) {
        return std::optional<QString>(QStringLiteral("--fast-list"));
    };
    // Declared before the banner because the banner's callback writes to it by reference.
    QString fixed;
    GlobalFlagsWarning banner({typed, catalogue(), {}, [&](const QString& t) { fixed = t; }});
    ASSERT_EQ(banner.lines().size(), 1);
    EXPECT_TRUE(banner.lines().first().startsWith(typed + QStringLiteral(": starts with a typographic dash")));
    EXPECT_EQ(banner.dropNotice(),
              QStringLiteral("If rclone cannot start with these flags, Cirrodesk starts it without any global flags."));
    ASSERT_NE(banner.fixButton(), nullptr);
    EXPECT_EQ(banner.fixButton()->objectName(), QStringLiteral("globalFlagsFixTypography"));
    // click() emits its signal synchronously, so the result can be read on the next line without
    // running the event loop.
    banner.fixButton()->click();
    EXPECT_EQ(fixed, QStringLiteral("--fast-list"));
}

TEST_F(GlobalFlagsWarningTest, StrayWordGetsNoFixAndInvisibleCharactersAreShown)
{
    GlobalFlagChecks::checkGlobalFlagsWith = [](const QString&, const RcloneOptionsInfo*,
                                                const QList<RcloneBackendOptions>&) {
        // U+200B has no width. Unless the banner spells it out as <U+200B>, the line would look as
        // if it complained about a plain "stray".
        return QList<GlobalFlagIssue> {{QStringLiteral("stray\u200B"), GlobalFlagIssueKind::strayToken, std::nullopt}};
    };
    // The hook has no correction to offer and the banner gets no callback either. The button is
    // then absent rather than disabled, while the drop notice stays.
    GlobalFlagChecks::fixGlobalFlagTypographyWith = [](const QString&, const RcloneOptionsInfo*,
                                                       const QList<RcloneBackendOptions>&) {
        return std::optional<QString>();
    };
    GlobalFlagsWarning banner({QStringLiteral("stray\u200B"), nullptr, {}, {}});
    ASSERT_EQ(banner.lines().size(), 1);
    EXPECT_TRUE(banner.lines().first().startsWith(QStringLiteral("stray<U+200B>: is neither a flag")));
    EXPECT_FALSE(banner.dropNotice().isEmpty());
    EXPECT_EQ(banner.fixButton(), nullptr);
}

TEST(OtherBannersTest, EmptyInputTakesNoSpaceAndNotesAreWorded)
{
    MultiThreadStreamsWarning none;
    TrackRenamesWarning noProblem;
    EXPECT_TRUE(none.isHidden());
    EXPECT_EQ(none.maximumHeight(), 0);
    EXPECT_TRUE(noProblem.isHidden());

    // The inner triple decides the wording. {4, "s3-upload-concurrency", false} names the flag in
    // brackets and points to the backend setting; {8, {}, true} has no flag name and is worded as
    // this Job's own setting. The "&" in "S3 & Co" must come through single.
    MultiThreadStreamsWarning notes({{MultiThreadStreamsNoteKind::belowBackend, QStringLiteral("S3 & Co"),
                                      {4, QStringLiteral("s3-upload-concurrency"), false}},
                                     {MultiThreadStreamsNoteKind::multiThreadOff, QStringLiteral("B2"), {8, {}, true}}});
    EXPECT_EQ(notes.lines(),
              (QStringList {QStringLiteral("S3 & Co uploads in 4 parallel parts (--s3-upload-concurrency), and rclone "
                                           "uses that when it is higher, so values up to 4 change nothing here. To use "
                                           "fewer, set Upload concurrency (backend) below."),
                            QStringLiteral("Multi-thread copy is off, but B2 still uploads each large file in up to 8 "
                                           "parallel parts (this Job's Upload concurrency).")}));
    TrackRenamesWarning problem(TrackRenamesProblem::deleteBefore);
    EXPECT_EQ(problem.lines(), QStringList {QStringLiteral(
                                   "--track-renames cannot be used with --delete-before: rclone stops the sync with an error.")});
    EXPECT_EQ(problem.objectName(), QStringLiteral("trackRenamesWarning"));
}

} // namespace
} // namespace cirrodesk::test
