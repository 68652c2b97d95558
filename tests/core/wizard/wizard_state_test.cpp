// The wizard's pure rules: step lists, step validity, remote names, the copy
// rules of the session record, the remote bookkeeping and the step views.
#include "wizard/wizard_state.h"
#include "wizard/wizard_step_body.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Reduces steps to their ids so that a whole list can be compared in order. Phases are left out
// here and are checked through phaseDotCount.
QStringList wizardStateIdsOf(const QList<WizardStep>& steps)
{
    QStringList ids;
    for (const WizardStep& step : steps)
        ids.append(step.id);
    return ids;
}

TEST(WizardStepsTest, EveryTaskWithAndWithoutRemoteSetup)
{
    // These three steps set up a new remote. They stand between welcome and the task's own steps,
    // and drop out as a group when the second argument of stepsForTask is true.
    const QStringList remote { s("provider"), s("configure"), s("verify") };
    const QStringList transfer { s("source"), s("dest"), s("op_options"), s("dryrun"), s("execute") };
    struct Case {
        WizardTask task;
        QStringList own;
    };
    const QList<Case> cases {
        { WizardTask::mount, { s("mount_path"), s("mount_point"), s("mount_options"), s("mount_review"), s("execute") } },
        { WizardTask::crypt,
          { s("crypt_source"), s("crypt_create"), s("crypt_options"), s("crypt_review"), s("execute") } },
        { WizardTask::backup, transfer },
        { WizardTask::sync, transfer },
        { WizardTask::compare, { s("source"), s("dest"), s("compare_review") } },
        { WizardTask::browse, { s("browse_path") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wizardTaskName(c.task).toStdString());
        const QList<WizardStep> full = stepsForTask(c.task, false);
        const QList<WizardStep> shortList = stepsForTask(c.task, true);
        // Order counts as well as content: welcome comes first, then the remote steps, the task's
        // own steps and done.
        EXPECT_EQ(wizardStateIdsOf(full), QStringList { s("welcome") } + remote + c.own + QStringList { s("done") });
        EXPECT_EQ(wizardStateIdsOf(shortList), QStringList { s("welcome") } + c.own + QStringList { s("done") });
        EXPECT_EQ(phaseDotCount(full, WizardPhase::welcome), 1);
        EXPECT_EQ(phaseDotCount(full, WizardPhase::remote), 3);
        EXPECT_EQ(phaseDotCount(shortList, WizardPhase::remote), 0);
        // Each of the task's own steps gives one dot in the operation phase, execute included, so
        // a step put in the wrong phase changes this count.
        EXPECT_EQ(phaseDotCount(full, WizardPhase::operation), c.own.size());
        EXPECT_EQ(phaseDotCount(full, WizardPhase::done), 1);
        EXPECT_EQ(full.last().phase, WizardPhase::done);
        EXPECT_EQ(full.at(1).phase, WizardPhase::remote);
    }
    // Fixed totals guard against a mistake shared by the table and the list. Mount has 1 + 3 + 5 +
    // 1 = 10 steps, compare has 1 + 3 + 3 + 1 = 8, and browse without remote setup has 1 + 1 + 1 =
    // 3.
    EXPECT_EQ(stepsForTask(WizardTask::mount, false).size(), 10);
    EXPECT_EQ(stepsForTask(WizardTask::compare, false).size(), 8);
    EXPECT_EQ(stepsForTask(WizardTask::browse, true).size(), 3);
    // Same id, same step, whatever the phase says.
    EXPECT_EQ((WizardStep { s("done"), WizardPhase::welcome }), (WizardStep { s("done"), WizardPhase::done }));
    EXPECT_EQ(wizardTaskName(WizardTask::compare), s("compare"));
}

TEST(WizardStepsTest, EachStepIsValidExactlyWhenItsFieldsAllowIt)
{
    // Each case is a pair of changes to a default state, one that must block the step and one that
    // must let it pass. The two mostly differ in a single field, which shows the rule that
    // decides.
    struct Case {
        const char* step;
        std::function<void(WizardState&)> invalid; // applied to a state that makes the step valid
        std::function<void(WizardState&)> valid;
    };
    // Used where the default state by itself must block the step.
    const auto nothing = [](WizardState&) {};
    const QList<Case> cases {
        { "welcome", nothing, [](WizardState& st) { st.task = WizardTask::sync; } },
        { "provider", nothing, [](WizardState& st) { st.providerBaseName = s(""); } },
        { "configure", [](WizardState& st) { st.remoteName = s(" box"); },
          [](WizardState& st) { st.remoteName = s("my box"); } },
        { "configure",
          [](WizardState& st) {
              // The name is well formed, so only the taken flag can block here. The step's
              // validity reads that flag from the state, so it must be up to date before the
              // question is asked.
              st.remoteName = s("box");
              st.remoteNameTaken = true;
          },
          [](WizardState& st) { st.remoteName = s("box"); } },
        { "configure",
          [](WizardState& st) {
              // A good name is not enough while the provider still lacks an option it requires.
              st.remoteName = s("box");
              st.requiredOptionsMissing = true;
          },
          [](WizardState& st) { st.remoteName = s("box"); } },
        // A run still going blocks; the outcome of the checks does not.
        { "verify", [](WizardState& st) { st.verifyPending = 1; },
          [](WizardState& st) {
              st.verifyChecks = { { s("connect"), WizardCheckStatus::failed, s("refused") } };
          } },
        { "mount_path", nothing, [](WizardState& st) { st.mountRemote = s("box"); } },
        { "mount_point", [](WizardState& st) { st.mountPoint = s("   "); },
          [](WizardState& st) { st.mountPoint = s(" /mnt/x "); } },
        { "mount_point",
          [](WizardState& st) {
              // A path is present, and the blocked flag alone makes the step invalid. In the case
              // above, a path of spaces counts as no path, while spaces around a real path do no
              // harm.
              st.mountPoint = s("/mnt/x");
              st.mountPointBlocked = true;
          },
          [](WizardState& st) { st.mountPoint = s("/mnt/x"); } },
        { "source", nothing, [](WizardState& st) { st.srcRemote = s("a"); } },
        { "dest", nothing, [](WizardState& st) { st.dstRemote = s("b"); } },
        { "dryrun", nothing, [](WizardState& st) { st.dryRun = WizardDryRunResult {}; } },
        { "dryrun", nothing, [](WizardState& st) { st.dryRunSkipped = true; } },
        { "crypt_source", nothing, [](WizardState& st) { st.cryptSourceRemote = s("box"); } },
        { "crypt_create",
          [](WizardState& st) {
              // The passwords are compared exactly as typed. "Secret" and "Secret " differ by the
              // last space, and trimming them here would accept a password that the user did not
              // repeat.
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = s("Secret");
              st.cryptPassword2 = s("Secret ");
          },
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = s("Secret");
              st.cryptPassword2 = s("Secret");
          } },
        { "crypt_create",
          [](WizardState& st) {
              // Upper and lower case count too, so "Secret" and "secret" do not match.
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = s("Secret");
              st.cryptPassword2 = s("secret");
          },
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = s("Secret");
              st.cryptPassword2 = s("Secret");
          } },
        { "crypt_create",
          [](WizardState& st) {
              // Everything else is filled in and the passwords match, so the taken flag is what
              // blocks.
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptNameTaken = true;
              st.cryptPassword = st.cryptPassword2 = s("x");
          },
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          } },
        { "crypt_create", [](WizardState& st) { st.cryptName = s("safe");
              // Neither password is set here. Two missing passwords are equal to each other, so
              // equality alone would let this pass, and the step has to ask for a password as
              // well.
              st.cryptSalt = s("pepper"); },
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          } },
        // The salt password is required, and the name follows the remote-name rules.
        { "crypt_create",
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptPassword = st.cryptPassword2 = s("x");
          },
          [](WizardState& st) {
              st.cryptName = s("safe");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          } },
        { "crypt_create",
          [](WizardState& st) {
              // Three spaces are not a name, while the space inside "my vault" is allowed.
              st.cryptName = s("   ");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          },
          [](WizardState& st) {
              st.cryptName = s("my vault");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          } },
        { "crypt_create",
          [](WizardState& st) {
              // A colon ends the remote's name in an rclone path such as box:dir, so it cannot be
              // part of the name. An underscore can.
              st.cryptName = s("a:b");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          },
          [](WizardState& st) {
              st.cryptName = s("a_b");
              st.cryptSalt = s("pepper");
              st.cryptPassword = st.cryptPassword2 = s("x");
          } },
        { "browse_path", nothing, [](WizardState& st) { st.browseRemote = s("box"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The valid state starts afresh and is not built on the invalid one, so a flag set for the
        // first half cannot leak into the second.
        WizardState invalid;
        c.invalid(invalid);
        EXPECT_FALSE(isStepValid(s(c.step), invalid));
        WizardState valid;
        c.valid(valid);
        EXPECT_TRUE(isStepValid(s(c.step), valid));
    }
    // These steps ask for nothing and pass on a default state. An id that isStepValid does not
    // know passes too, so a mistyped step id would not block the wizard but let it through
    // unchecked.
    for (const char* always : { "mount_options", "mount_review", "op_options", "compare_review", "crypt_options",
                                "crypt_review", "execute", "done", "no_such_step" })
        EXPECT_TRUE(isStepValid(s(always), WizardState())) << always;
}

TEST(WizardRemoteNameTest, CharacterRules)
{
    struct Case {
        const char* name;
        bool valid;
    };
    // Spaces, dots, plus signs, at signs, underscores and dashes are allowed inside a name. A
    // space at either end is refused, and so is a dash at the start, though "x-" may end with one.
    // Slashes, colons, tabs and letters outside ASCII are refused anywhere.
    const Case cases[] = {
        { "box", true },
        { "My Box 2", true },
        { "a.b+c@d_e-", true },
        { "x-", true },
        { "", false },
        { " box", false },
        { "box ", false },
        { "-box", false },
        { "a/b", false },
        { "a:b", false },
        { "caf\xc3\xa9", false },
        { "a\tb", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(remoteNameCharsetValid(s(c.name)), c.valid) << '"' << c.name << '"';
}

TEST(WizardRemoteNameTest, ATakenNameUnlessThisSessionMadeIt)
{
    // created is the name this session last made in the configure step, if it made one, and
    // session holds all the names it has made. exists tells whether a remote of that name is
    // already there.
    struct Case {
        const char* what;
        const char* name;
        std::optional<QString> created;
        bool exists;
        bool providerChanged;
        QStringList session;
        bool taken;
    };
    // A name that does not exist is free. One that exists is taken unless this session made it,
    // and then it may be used again. The exception is the created name itself after a change of
    // provider, because that remote still belongs to the former provider. Names are compared
    // without outer spaces, so " box" and "box" are the same.
    const QList<Case> cases {
        { "free name", "box", std::nullopt, false, true, {}, false },
        { "someone else's remote", "box", std::nullopt, true, false, {}, true },
        { "made by this session", " box ", s("box"), true, false, { s("box") }, false },
        { "made by this session for another provider", "box", s(" box"), true, true, { s("box") }, true },
        { "another session remote after a provider change", "other", s("box"), true, true, { s("box"), s("other") },
          false },
        { "provider changed, nothing created", "box", std::nullopt, true, true, { s("box") }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRemoteNameTaken(s(c.name), c.created, c.exists, c.providerChanged, c.session), c.taken) << c.what;
}

TEST(WizardBookkeepingTest, ReplacedAndUnverifiedRemotes)
{
    // The common start for the cases: three remotes made in this session, of which "second" is the
    // current one.
    WizardState base;
    base.sessionCreatedRemotes = { s("first"), s("second"), s("third") };
    base.createdRemoteName = s("second");

    // previous is the name held before the rename, and replaced is the remote that may now be
    // removed, or nothing.
    struct Case {
        const char* what;
        std::function<void(WizardState&)> change;
        std::optional<QString> previous;
        std::optional<QString> replaced;
    };
    // A remote counts as replaced only if this session made it, its name differs from the new one
    // and nothing still uses it. Each later case breaks one of these conditions. The answer comes
    // back trimmed, so " first " gives "first".
    const QList<Case> cases {
        { "an abandoned session remote", [](WizardState&) {}, s(" first "), s("first") },
        { "no previous name", [](WizardState&) {}, std::nullopt, std::nullopt },
        { "blank previous name", [](WizardState&) {}, s("  "), std::nullopt },
        { "same name apart from spaces", [](WizardState&) {}, s(" second"), std::nullopt },
        { "existed before the wizard", [](WizardState&) {}, s("elsewhere"), std::nullopt },
        { "still the source", [](WizardState& st) { st.srcRemote = s("first "); }, s("first"), std::nullopt },
        { "still the destination", [](WizardState& st) { st.dstRemote = s("first"); }, s("first"), std::nullopt },
        { "still the crypt source", [](WizardState& st) { st.cryptSourceRemote = s("first"); }, s("first"),
          std::nullopt },
        { "used by a stored result", [](WizardState& st) { st.persistedRemotes = { s("first") }; }, s("first"),
          std::nullopt },
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so the uses set by one case do not protect a remote in
        // the next.
        WizardState st = base;
        c.change(st);
        EXPECT_EQ(remoteReplacedByRename(st, s("second"), c.previous), c.replaced) << c.what;
    }

    // Closing removes what this session made and nothing retains, in order.
    WizardState st = base;
    // "second" is kept because it is the current created remote, which leaves "first" and "third"
    // in the order they were made.
    EXPECT_EQ(unverifiedAttemptedRemotes(st), (QStringList { s("first"), s("third") }));
    // Now "third" is kept as the mount remote, its leading space ignored, and "first" by the
    // stored result. With "second" still current, nothing is left to remove.
    st.mountRemote = s(" third");
    st.persistedRemotes = { s("first") };
    EXPECT_TRUE(unverifiedAttemptedRemotes(st).isEmpty());
    // A remote chosen for a task but not created by the session is never among them.
    WizardState foreign;
    foreign.browseRemote = s("old");
    EXPECT_TRUE(unverifiedAttemptedRemotes(foreign).isEmpty());
    // Having been made in this session does not keep a remote. Of the three, only the current one
    // is retained.
    EXPECT_EQ(retainedRemotes(base), (QStringList { s("second") }));
}

TEST(WizardStateTest, CopyKeepsAbsentValuesAndClearsOnlyTheClearableOnes)
{
    WizardState st;
    EXPECT_EQ(st.cacheMode, s("writes"));
    EXPECT_EQ(st.filenameEncryption, s("standard"));
    EXPECT_TRUE(st.encryptFolderNames && st.encryptFileContents);

    // A change holds only what is to be altered: a field left alone keeps its old value, and a
    // field with a value replaces it. copyWith returns the new record, so the result is assigned
    // back below.
    WizardStateChange set;
    set.task = WizardTask::crypt;
    set.providerBaseName = s("sftp");
    set.errorMessage = s("boom");
    set.dryRun = WizardDryRunResult { {}, 1, 0, 0, 10 };
    st = st.copyWith(set);
    EXPECT_EQ(st.task, WizardTask::crypt);

    // An empty change is the same record.
    EXPECT_EQ(st.copyWith({}), st);

    // WizardClear empties a field. It is needed because leaving the field out of the change means
    // keep, so absence cannot also mean remove. The task and the provider are not mentioned here
    // and survive.
    WizardStateChange clear;
    clear.errorMessage = WizardClear {};
    clear.dryRun = WizardClear {};
    const WizardState cleared = st.copyWith(clear);
    EXPECT_FALSE(cleared.errorMessage);
    EXPECT_FALSE(cleared.dryRun);
    EXPECT_EQ(cleared.task, WizardTask::crypt);
    EXPECT_EQ(cleared.providerBaseName, s("sftp"));

    const WizardCheck failed { s("connect"), WizardCheckStatus::failed, s("refused") };
    // A new status without an error text keeps the old text, so a check that runs again still
    // carries "refused" until another text is given.
    EXPECT_EQ(failed.copyWith(WizardCheckStatus::running).error, s("refused"));
    EXPECT_EQ(failed.copyWith(WizardCheckStatus::failed, s("other")).error, s("other"));
}

TEST(WizardStepBodyTest, KnownStepsHaveTheirViewAndOthersThePlaceholder)
{
    struct Case {
        const char* id;
        WizardStepView view;
    };
    // The ids and the view names do not always agree, as with configure and configureRemote or
    // op_options and operationOptions, so each pair is written out.
    const Case cases[] = {
        { "welcome", WizardStepView::welcome },        { "provider", WizardStepView::provider },
        { "configure", WizardStepView::configureRemote }, { "verify", WizardStepView::verify },
        { "source", WizardStepView::source },          { "dest", WizardStepView::dest },
        { "op_options", WizardStepView::operationOptions }, { "dryrun", WizardStepView::dryrun },
        { "compare_review", WizardStepView::compareReview }, { "browse_path", WizardStepView::browsePath },
        { "mount_path", WizardStepView::mountPath },   { "mount_point", WizardStepView::mountPoint },
        { "mount_options", WizardStepView::mountOptions }, { "mount_review", WizardStepView::mountReview },
        { "crypt_source", WizardStepView::cryptSource }, { "crypt_create", WizardStepView::cryptCreate },
        { "crypt_options", WizardStepView::cryptOptions }, { "crypt_review", WizardStepView::cryptReview },
        { "execute", WizardStepView::execute },        { "done", WizardStepView::done },
    };
    for (const Case& c : cases) {
        const WizardStepBody body = wizardStepBody(s(c.id));
        EXPECT_EQ(body.view, c.view) << c.id;
        EXPECT_FALSE(body.isPlaceholder()) << c.id;
        // A time limit is present for execute and absent for the other views in the table.
        EXPECT_EQ(body.stageTimeLimit.has_value(), body.view == WizardStepView::execute) << c.id;
    }
    EXPECT_EQ(wizardStepBody(s("execute")).stageTimeLimit, std::chrono::seconds(60));
    // An unknown id gives a placeholder that shows the id itself, so the wizard still has
    // something to display for it.
    const WizardStepBody other = wizardStepBody(s("photos_pick"));
    EXPECT_TRUE(other.isPlaceholder());
    EXPECT_EQ(other.placeholderText(), s("photos_pick"));
    // Ids are matched with their case, so "Welcome" is not the welcome step.
    EXPECT_TRUE(wizardStepBody(s("Welcome")).isPlaceholder());
}

} // namespace
