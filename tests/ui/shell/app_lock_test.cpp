// The app lock against the real encrypted store and real (offscreen) windows:
// the stored password, the password dialog, the window guard's prompts and
// the show gate.

#include "lifecycle/app_lock.h"
#include "lifecycle/window_visibility.h"
#include "base/global.h"
#include "platform/app_window.h"
#include "lifecycle/app_lock_password.h"
#include "ui/components/dialogs.h"
#include "ui/components/widget_prompts.h"
#include "ui/shell/widget_app_window.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/shell/app_lock_dialog.h"
#include "ui/shell/app_lock_guard.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

// The mixed case and the inner space let the tests try near misses, such as "open sesame" and
// "Open Sesame ", that a lenient comparison would accept.
const QString kPassword = QStringLiteral("Open Sesame");

// Runs each test on fresh stores, with the lock's outward hooks replaced by recorders: broadcasts
// are counted, waits between attempts are noted, and presented dialogs are collected. Tests turn
// the lock on, make a window, and then answer the dialogs that turn up in the list. Anything that
// holds a pointer to the fixture or its window has to be undone in TearDown.
class AppLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetPrompts::install();
        WidgetAppWindow::install();
        // The singletons outlive a test, so they are dropped before each one; otherwise a password
        // or lock state held in memory by the previous test would be seen here.
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        AppLock::resetForTests();
        // Takes the place of telling the other windows, so that a test can check how often they
        // would have been told.
        AppLock::broadcastLock = [this] { ++broadcasts; };
        // Keeps the many hashes and checks in these tests short; TearDown puts back 600000.
        AppLockPassword::iterations = 1000;
        AppLockAttempts::failures = 0;
        // Notes the failure count each check asks with and returns the test's own wait, 0 ms
        // unless a test sets one. The real schedule goes up to 30 seconds and has its own table
        // test below.
        AppLockAttempts::delayFor = [this](int failures) {
            waitsAsked.append(failures);
            return waitPerCheck;
        };
        // The replacement only calls show(), which returns at once, so the test body keeps control
        // and can fill in and press the dialog itself. The saved function goes back in TearDown
        // because the replacement captures this fixture.
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            dialogs.append(dialog);
            dialog->show();
        };
    }

    void TearDown() override
    {
        DialogPresenter::present = savedPresent;
        // Entries whose dialog has already deleted itself are null by now, and deleting null does
        // nothing.
        for (const QPointer<QDialog>& dialog : std::as_const(dialogs))
            delete dialog.data();
        // The registered window is a raw pointer to the one the fixture owns, so it is withdrawn
        // before window.reset() destroys that widget.
        AppWindow::setWindow(nullptr);
        AppWindow::setBackend(nullptr);
        UserPrompts::install(nullptr);
        window.reset();
        // The test's version captures this fixture and must not stay installed after the fixture
        // is gone.
        AppLockAttempts::delayFor = &AppLockAttempts::delayAfter;
        AppLockAttempts::failures = 0;
        AppLockPassword::iterations = 600000;
        AppLock::resetForTests();
        Global::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    // Fetched anew on each call, because several tests reset the instance midway and a reference
    // kept from before would not be the current store.
    SecureSharedPreferences& store() { return SecureSharedPreferences::instance(); }

    // The lock has two sides and both are set: the password and the switch in the encrypted store,
    // which a later start reads, and the flag AppLock holds in memory. A failed ASSERT here
    // returns from this helper only, not from the test that called it.
    void turnLockOn(const QString& password = kPassword)
    {
        ASSERT_TRUE(AppLockPassword::store(store(), password) || password.isEmpty());
        ASSERT_TRUE(store().setBool(AppLockPassword::kEnabledKey, true));
        AppLock::instance().setEnabled(true);
    }

    // The fixture keeps ownership and AppWindow gets only the raw pointer. A second call would
    // destroy the earlier window, so a test calls this once.
    QWidget& makeWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(500, 400);
        window->show();
        AppWindow::setWindow(window.get());
        return *window;
    }

    // Password dialogs on screen at this moment. Other kinds of dialog, hidden ones and ones
    // already deleted (for which the cast of a null pointer gives null) are left out, so the
    // result can be shorter than the list of everything presented.
    QList<AppLockPasswordDialog*> openDialogs() const
    {
        QList<AppLockPasswordDialog*> open;
        for (const QPointer<QDialog>& dialog : dialogs) {
            if (auto* lock = qobject_cast<AppLockPasswordDialog*>(dialog.data()); lock && lock->isVisible())
                open.append(lock);
        }
        return open;
    }

    // The click only starts the check, which finishes later in the event loop; callers wait for
    // the dialog to stop being busy, to hide or to go away before they look at the result.
    static void enter(AppLockPasswordDialog* dialog, const QString& text)
    {
        dialog->passwordField()->setText(text);
        dialog->unlockButton()->click();
    }

    // Being a member, it is constructed before SetUp touches the stores, and as the first one
    // declared it is destroyed last.
    TempEnvironment env;
    std::unique_ptr<QWidget> window;
    std::function<void(QDialog*)> savedPresent;
    // Every dialog presented during the test, never pruned. Its size therefore counts prompts ever
    // made, including those since closed, while openDialogs() tells what is visible now.
    QList<QPointer<QDialog>> dialogs;
    // The failure counts passed to delayFor, in the order of the checks.
    QList<int> waitsAsked;
    std::chrono::milliseconds waitPerCheck { 0 };
    int broadcasts = 0;
};

// ---- the stored password --------------------------------------------------

struct EntryCase {
    const char* name;
    const char* entry;
    bool accepted;
};

// Runs each entry against both forms a stored password can have: the bool chooses the hash or the
// plain text, so two forms times six entries give twelve tests.
class StoredPassword : public AppLockTest, public ::testing::WithParamInterface<std::tuple<bool, EntryCase>> {};

TEST_P(StoredPassword, OnlyTheExactPasswordUnlocks)
{
    const auto& [hashed, c] = GetParam();
    const QString stored = hashed ? AppLockPassword::hash(kPassword) : kPassword;
    // Confirms that the two forms are told apart, since matches() is given nothing else that says
    // which one it has.
    EXPECT_EQ(AppLockPassword::isHashed(stored), hashed);
    EXPECT_EQ(AppLockPassword::matches(stored, QString::fromUtf8(c.entry)), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StoredPassword,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(EntryCase { "Exact", "Open Sesame", true },
                                         EntryCase { "OtherCase", "open sesame", false },
                                         EntryCase { "TrailingBlank", "Open Sesame ", false },
                                         EntryCase { "LeadingBlank", " Open Sesame", false },
                                         EntryCase { "Empty", "", false },
                                         EntryCase { "Prefix", "Open", false })),
    [](const auto& info) {
        // Gives names such as HashedExact and PlainTrailingBlank. GoogleTest requires them to be
        // unique and made of plain characters, so a new case needs a name without blanks or
        // punctuation.
        return std::string(std::get<0>(info.param) ? "Hashed" : "Plain") + std::get<1>(info.param).name;
    });

TEST_F(AppLockTest, StoresOnlyASaltedHashAndMovesAPlainValueOnTheFirstUnlock)
{
    ASSERT_TRUE(AppLockPassword::store(store(), kPassword));
    const QString first = AppLockPassword::storedValue(store());
    EXPECT_TRUE(first.startsWith(AppLockPassword::kHashPrefix));
    EXPECT_FALSE(first.contains(kPassword));
    ASSERT_TRUE(AppLockPassword::store(store(), kPassword));
    EXPECT_NE(AppLockPassword::storedValue(store()), first); // a new salt

    // A value an earlier version stored as it was typed.
    ASSERT_TRUE(store().setString(AppLockPassword::kPasswordKey, kPassword));
    // A refused entry must leave the plain value as it is; only the correct password may replace
    // it with a hash, otherwise a wrong entry could become the password.
    EXPECT_FALSE(awaitTask(AppLockPassword::verify(store(), QStringLiteral("open sesame"))));
    EXPECT_EQ(AppLockPassword::storedValue(store()), kPassword);
    EXPECT_TRUE(awaitTask(AppLockPassword::verify(store(), kPassword)));
    const QString migrated = AppLockPassword::storedValue(store());
    EXPECT_TRUE(AppLockPassword::isHashed(migrated));
    // The value is a hash by now, so this goes through the other form of the comparison. The
    // trailing blank after it shows that the move did not loosen the match.
    EXPECT_TRUE(awaitTask(AppLockPassword::verify(store(), kPassword)));
    EXPECT_FALSE(awaitTask(AppLockPassword::verify(store(), QStringLiteral("Open Sesame "))));
}

// An enabled lock whose password is missing, empty or cannot be read does not
// open with an empty entry (or any other).
TEST_F(AppLockTest, ALockWithoutAUsableStoredPasswordNeverOpens)
{
    // Two states are tried: first the switch is on and there is no password entry at all, then the
    // entry exists and holds an empty string. In both, an empty entry equals what is stored, and
    // that equality must not count as a match.
    ASSERT_TRUE(store().setBool(AppLockPassword::kEnabledKey, true));
    EXPECT_FALSE(AppLockPassword::matches(QString(), QString()));
    EXPECT_FALSE(awaitTask(AppLockPassword::verify(store(), QString())));
    ASSERT_TRUE(store().setString(AppLockPassword::kPasswordKey, QString()));
    EXPECT_FALSE(awaitTask(AppLockPassword::verify(store(), QString())));
    EXPECT_FALSE(awaitTask(AppLockPassword::verify(store(), QStringLiteral("anything"))));
}

TEST_F(AppLockTest, LockIsOnAtStartWheneverTheSwitchIsOn)
{
    // Goes through the four states in turn: no switch gives false, switch without password true,
    // switch with password true, and switch off again false although the password is still stored.
    // The switch decides, not the password.
    EXPECT_FALSE(AppLockPassword::lockOnAtStart(store()));
    ASSERT_TRUE(store().setBool(AppLockPassword::kEnabledKey, true));
    EXPECT_TRUE(AppLockPassword::lockOnAtStart(store())); // no password yet: still locked
    ASSERT_TRUE(AppLockPassword::store(store(), kPassword));
    EXPECT_TRUE(AppLockPassword::lockOnAtStart(store()));
    ASSERT_TRUE(store().setBool(AppLockPassword::kEnabledKey, false));
    EXPECT_FALSE(AppLockPassword::lockOnAtStart(store()));
}

// The preferences file edited by hand or damaged between two starts: the
// lock holds as long as its switch is on, even when the password it needs is
// gone or cannot be read (then no entry opens it, only a reset); a switch
// lost to the damage (its value no longer decrypts, the file was cut short
// inside it, the store's salt is gone) holds it too, on every later start.
struct FileEdit {
    const char* name;
    const char* key;     // the entry of the line edited; null: none
    const char* newLine; // its replacement; null: the line is deleted
    bool cutInside;      // the file ends halfway through that line instead
    bool locked;
    // Has a meaning only when locked is true: the test then unlocks with the password, or else
    // expects it to be refused like the empty entry.
    bool passwordKept;   // the password still opens it
};

class EditedPreferencesFile : public AppLockTest, public ::testing::WithParamInterface<FileEdit> {};

// Sets up a locked store, edits its file while no store instance is alive, and then acts out later
// starts: two reads of the switch, followed by startLocked with a real window and dialog.
TEST_P(EditedPreferencesFile, TheLockHoldsWhileItsSwitchIsOn)
{
    const FileEdit& edit = GetParam();
    turnLockOn();
    const QString path = Preferences::instance().filePath();
    // Both instances go before the file is touched, so that the checks below read the edited file
    // and not values in memory. The flag in AppLock is cleared as well, so a lock seen later can
    // only come from the file.
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();
    AppLock::instance().setEnabled(false);

    if (edit.key) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        // Secret entries stand in the file under their key with "secure_" in front. The closing
        // '=' keeps a longer key that begins the same way from matching.
        const QByteArray prefix = QByteArray("secure_") + edit.key + '=';
        int edited = 0;
        // Goes backwards because removing a line or cutting the list shifts only positions that
        // have already been visited.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (!lines[i].startsWith(prefix))
                continue;
            ++edited;
            if (edit.cutInside) {
                // Keeps the prefix and the first half of the value: a value of 40 characters keeps
                // 20. The resize then drops all later lines, and the join adds no final line
                // break, as in a file whose writing stopped there.
                lines[i].truncate(prefix.size() + (lines[i].size() - prefix.size()) / 2);
                lines.resize(i + 1);
            } else if (edit.newLine) {
                lines[i] = edit.newLine;
            } else {
                lines.removeAt(i);
            }
        }
        // Without a match the file would be written back unchanged, and the case would test no
        // damage at all.
        ASSERT_EQ(edited, 1) << prefix.constData();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
    }

    EXPECT_EQ(AppLockPassword::lockOnAtStart(store()), edit.locked);
    // The next start finds the same, damage or not.
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();
    EXPECT_EQ(AppLockPassword::lockOnAtStart(store()), edit.locked);
    QWidget& w = makeWindow();
    new AppLockGuard(&w);
    bool started = false;
    // The captures live in the lambda object and not in the coroutine, so start has to stay a
    // named local that outlives the suspended task; calling a temporary lambda would leave the
    // references dangling.
    auto start = [&]() -> QCoro::Task<void> {
        co_await AppLock::startLocked(SecureSharedPreferences::instance());
        started = true;
    };
    QCoro::Task<void> task = start();
    if (!edit.locked) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
        EXPECT_TRUE(dialogs.isEmpty());
        EXPECT_FALSE(Global::appLocked().value());
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 5000));
    EXPECT_TRUE(Global::appLocked().value());
    // The dialog deletes itself once the password is accepted.
    QPointer<AppLockPasswordDialog> dialog = openDialogs().first();
    const bool passwordKept = edit.passwordKept;
    // The empty entry comes first and must be refused in every case. The real password follows,
    // and where it still works the loop ends before the checks, because the dialog may be gone by
    // then.
    for (const QString& entry : { QString(), kPassword }) {
        enter(dialog, entry);
        // Three ways for a check to end: the dialog has deleted itself, it is idle again after a
        // refusal, or it is hidden after being accepted. The null test has to come first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isBusy() || !dialog->isVisible(); }, 5000));
        if (passwordKept && entry == kPassword)
            break;
        EXPECT_EQ(dialog->errorText(), QStringLiteral("Incorrect password")) << entry.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(started);
        EXPECT_TRUE(Global::appLocked().value());
    }
    // Without its password only a reset ends the lock (it leaves the app
    // unlocked); the start then goes on.
    if (!passwordKept)
        Global::appLocked().set(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
}

// A switch line removed as a whole reads as a lock that is off, while a switch that is present but
// damaged counts as on. The cut inside the switch also loses the password, because
// "tovir.appLockEnabled" sorts before "tovir.appLockPassword" and everything after the cut is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditedPreferencesFile,
    ::testing::Values(FileEdit { "NoEdit", nullptr, nullptr, false, true, true },
                      FileEdit { "PasswordLineDeleted", "tovir.appLockPassword", nullptr, false, true, false },
                      FileEdit { "PasswordValueDamaged", "tovir.appLockPassword",
                                 "secure_tovir.appLockPassword=bm39KYXjd1JvsxQiHUEvvAYd", false, true, false },
                      FileEdit { "SwitchLineDeleted", "tovir.appLockEnabled", nullptr, false, false, true },
                      FileEdit { "SwitchValueDamaged", "tovir.appLockEnabled",
                                 "secure_tovir.appLockEnabled=bm39KYXjd1JvsxQiHUEvvAYd", false, true, true },
                      FileEdit { "FileCutInsideTheSwitch", "tovir.appLockEnabled", nullptr, true, true, false },
                      FileEdit { "SaltLineDeleted", "salt", nullptr, false, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A preferences file cut short anywhere once the lock was on starts locked,
// also when the cut came before the lock's own lines (the store writes its
// entries in order of their keys, so everything after the cut is gone); a
// file cut after the place of the lock's lines shows whether they were
// there, and one that never had the lock stays unlocked.
struct FileCut {
    const char* name;
    bool lockWasOn;
    const char* cutLine; // the file ends halfway through the first line that starts with it
    bool locked;
};

class CutPreferencesFile : public AppLockTest, public ::testing::WithParamInterface<FileCut> {};

// Unlike the test above, this one cuts at lines that need not belong to the lock, and it stops at
// lockOnAtStart() without opening a window.
TEST_P(CutPreferencesFile, StartsLockedWhenTheLockMayHaveBeenOn)
{
    const FileCut& cut = GetParam();
    if (cut.lockWasOn)
        turnLockOn();
    // Entries after the lock's place: another secret and a setting.
    ASSERT_TRUE(store().setString(QStringLiteral("tovir.smtpPassword"), QStringLiteral("mail secret")));
    // A plain setting has no "secure_" in front, so in key order it follows all the secrets: the
    // lock's entries, then smtpPassword, then quitOnClose.
    ASSERT_TRUE(Preferences::instance().setBool(QStringLiteral("tovir.quitOnClose"), true));
    const QString path = Preferences::instance().filePath();
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();
    AppLock::instance().setEnabled(false);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Searching with a line break in front finds the text only at the start of a line, and the
    // added 1 steps over that break. The first line of the file has no break before it and is
    // tested separately.
    const qsizetype line = whole.startsWith(cut.cutLine) ? 0 : whole.indexOf(QByteArray("\n") + cut.cutLine) + 1;
    ASSERT_GT(line + 1, 0) << cut.cutLine << " not in:\n" << whole.constData();
    const qsizetype end = whole.indexOf('\n', line);
    // At least two characters are needed, so that half of the line is neither nothing nor the
    // whole.
    ASSERT_GT(end, line + 1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // For "[General]" at position 0 the line is 9 characters long and 9 / 2 = 4 remain, so the
    // file ends as "[Gen".
    file.write(whole.left(line + (end - line) / 2));
    file.close();

    EXPECT_EQ(AppLockPassword::lockOnAtStart(store()), cut.locked);
    // The next start finds the same.
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();
    EXPECT_EQ(AppLockPassword::lockOnAtStart(store()), cut.locked);
}

// The cases that never had the lock are cut only after the place of its lines; the table sets no
// expectation for such a file cut earlier.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutPreferencesFile,
    ::testing::Values(FileCut { "LockOnCutInsideTheHeader", true, "[General]", true },
                      FileCut { "LockOnCutInsideTheDeviceIdentifier", true, "secure_device_id=", true },
                      FileCut { "LockOnCutInsideTheSalt", true, "secure_salt=", true },
                      FileCut { "LockOnCutInsideThePassword", true, "secure_tovir.appLockPassword=", true },
                      FileCut { "LockOnCutInsideALaterSecret", true, "secure_tovir.smtpPassword=", true },
                      FileCut { "LockOnCutInsideALaterSetting", true, "tovir.quitOnClose=", true },
                      FileCut { "NeverOnCutInsideALaterSecret", false, "secure_tovir.smtpPassword=", false },
                      FileCut { "NeverOnCutInsideALaterSetting", false, "tovir.quitOnClose=", false }),
    [](const auto& info) { return std::string(info.param.name); });

// Calls delayAfter directly, so it needs no fixture and no replaced hook. The first failure costs
// nothing, the second 1 second, and each further one doubles that: the seventh would give 32
// seconds and is held at 30. The entry for 50 shows that the cap still holds far beyond that
// point.
TEST(AppLockAttemptsTest, TheWaitGrowsWithFailuresUpToItsCap)
{
    const QList<std::pair<int, long long>> table { { 0, 0 }, { 1, 0 }, { 2, 1000 }, { 3, 2000 },
                                                   { 4, 4000 }, { 7, 30000 }, { 50, 30000 } };
    for (const auto& [failures, millis] : table)
        EXPECT_EQ(AppLockAttempts::delayAfter(failures).count(), millis) << failures;
}

// ---- the password dialog ------------------------------------------------

TEST_F(AppLockTest, DialogRefusesAWrongPasswordStaysOpenAndWaitsLongerEachTime)
{
    turnLockOn();
    // Long enough for the checks right after the click to find the dialog still busy.
    waitPerCheck = 150ms;
    AppLockPasswordDialog dialog;
    dialog.show();
    for (const QString& wrong : { QStringLiteral("open sesame"), QStringLiteral("Open Sesame "), QString() }) {
        enter(&dialog, wrong);
        // While the check runs nothing can be pressed.
        EXPECT_TRUE(dialog.isBusy());
        EXPECT_FALSE(dialog.unlockButton()->isEnabled());
        EXPECT_FALSE(dialog.exitButton()->isEnabled());
        EXPECT_FALSE(dialog.resetButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isBusy(); }, 5000));
        EXPECT_EQ(dialog.errorText(), QStringLiteral("Incorrect password"));
        EXPECT_TRUE(dialog.isVisible());
    }
    // Each check asks with the failures counted before it: 0 for the first entry, 1 for the one
    // with the trailing blank, 2 for the empty one.
    EXPECT_EQ(waitsAsked, (QList<int> { 0, 1, 2 }));

    // Escape and the window's close do not get past it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // By default either of these rejects a QDialog and hides it, which here would uncover the app
    // without a password.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());

    enter(&dialog, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A success clears the count, so the next lock starts again without a wait.
    EXPECT_EQ(AppLockAttempts::failures, 0);
}

// ---- the window guard and the show gate ---------------------------------

TEST_F(AppLockTest, StartLockedWaitsForThePasswordBeforeGoingOn)
{
    turnLockOn();
    QWidget& w = makeWindow();
    // Hidden on purpose: the checks below expect the start to bring the window up by itself, with
    // the cover over its content, before any password has been entered.
    w.hide();
    new AppLockGuard(&w);
    bool started = false;
    auto start = [&]() -> QCoro::Task<void> {
        co_await AppLock::startLocked(SecureSharedPreferences::instance());
        started = true;
    };
    QCoro::Task<void> task = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 5000));
    EXPECT_TRUE(Global::appLocked().value());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.findChild<AppLockCover*>()->isVisible());
    EXPECT_FALSE(started);
    enter(openDialogs().first(), kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
    EXPECT_FALSE(Global::appLocked().value());
    EXPECT_FALSE(w.findChild<AppLockCover*>()->isVisible());
}

TEST_F(AppLockTest, TwoMinimiseAndRestoreCyclesShowOneDialog)
{
    turnLockOn();
    QWidget& w = makeWindow();
    new AppLockGuard(&w);
    QTest::qWait(20); // quiet period: a guard alone asks for nothing
    EXPECT_TRUE(dialogs.isEmpty());

    for (int cycle = 0; cycle < 2; ++cycle) {
        w.setWindowState(Qt::WindowMinimized);
        // Checked before any events are processed: the lock has to be on as soon as the window is
        // minimised, not only when it comes back.
        EXPECT_TRUE(Global::appLocked().value());
        QApplication::processEvents(); // what the minimise queued runs before the restore
        w.setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openDialogs().isEmpty(); }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openDialogs().isEmpty(); }, 5000));
    // Counts every dialog ever presented, so a second one that was opened and closed again during
    // the cycles would show up as well.
    EXPECT_EQ(dialogs.size(), 1);
    // The other windows were told once.
    EXPECT_EQ(broadcasts, 1);
    ASSERT_EQ(openDialogs().size(), 1);
    enter(openDialogs().first(), kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Global::appLocked().value(); }, 5000));
    w.activateWindow();
    QTest::qWait(50); // quiet period: the unlocked window asks no more
    EXPECT_EQ(dialogs.size(), 1);
}

TEST_F(AppLockTest, ShowingAWindowHiddenToTheTrayAsksForThePasswordFirst)
{
    turnLockOn();
    QWidget& w = makeWindow();
    new AppLockGuard(&w);
    // Marks the tray warning as already given, so that it does not come between the close and the
    // checks.
    ASSERT_TRUE(Preferences::instance().setBool(WindowVisibility::kTrayAlreadyWarnedKey, true));

    // The window is only hidden and the widget stays alive, which is why w can still be used
    // afterwards.
    awaitTask(WindowVisibility::closeWindow(false));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(AppLock::instance().unlockRequired());

    bool shown = false;
    auto show = [&]() -> QCoro::Task<void> {
        co_await WindowVisibility::showMainWindow();
        shown = true;
    };
    QCoro::Task<void> task = show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 5000));
    // The coroutine is still suspended in the gate while the dialog is open, so nothing after the
    // showing has run yet.
    EXPECT_FALSE(shown);
    enter(openDialogs().first(), kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(AppLock::instance().unlockRequired());

    // Unlocked: the next showing passes straight through.
    awaitTask(WindowVisibility::showMainWindow());
    EXPECT_EQ(dialogs.size(), 1);
}

TEST_F(AppLockTest, ExitThatIsCancelledAsksAgainAndAnExitThatGoesThroughEndsThePrompt)
{
    turnLockOn();
    QWidget& w = makeWindow();
    auto* guard = new AppLockGuard(&w);
    // One answer for each press of Exit: the first is cancelled, the second goes through. A third
    // call would read past the end of the list.
    QList<bool> exitAnswers { false, true };
    int exits = 0;
    AppLock::exitFromLock = [&]() -> QCoro::Task<bool> { co_return exitAnswers[exits++]; };

    // Empty until the prompt returns, which keeps "still asking" apart from an answer of false.
    std::optional<bool> answer;
    auto prompt = [&]() -> QCoro::Task<void> { answer = co_await guard->promptForPassword(); };
    QCoro::Task<void> task = prompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 5000));
    openDialogs().first()->exitButton()->click();
    // Two presented and one visible means that the cancelled exit closed the first dialog and the
    // guard put up a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 2 && openDialogs().size() == 1; }, 5000));
    openDialogs().first()->exitButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(exits, 2);
    // Ending the prompt by leaving is not an unlock, so the lock stays on.
    EXPECT_TRUE(Global::appLocked().value());
}

} // namespace
