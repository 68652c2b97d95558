// The drag guard, the shared drop target and the floating drag feedback.
#include "ui/explorer/drag_feedback.h"
#include "ui/explorer/modifier_key_tracker.h"
#include "ui/explorer/file_drag_guard.h"

#include "base/dprint.h"
#include "base/global.h"
#include "explorer/drag_target.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Takes the name from the last part of the path: "a/x" gives "x", and the empty path of a remote's
// root gives an empty name. displayName stays unset without an argument.
FileItem feedbackFolder(const char* remote, const char* path, const char* displayName = nullptr)
{
    FileItem item;
    item.isDir = true;
    item.remote = s(remote);
    item.path = s(path);
    item.name = item.path.section(QLatin1Char('/'), -1);
    if (displayName)
        item.displayName = s(displayName);
    return item;
}

// Counts over all messages collected so far, so callers compare with a count taken beforehand and
// not with zero.
int countLogLines(const QString& start)
{
    int count = 0;
    for (const QString& line : test::appLogMessages())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// Qt on macOS reports the physical Control key as Key_Meta, hence the two key codes. The event
// goes to the application object itself, so no window needs the focus.
void feedbackControlKey(bool down)
{
#ifdef Q_OS_MACOS
    const int key = Qt::Key_Meta;
#else
    const int key = Qt::Key_Control;
#endif
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(qApp, &event);
}

} // namespace

TEST(FileDragGuardTest, ADragInterruptedByLeavingTheAppIsNotDropped)
{
    // One guard is shared by the whole process, so each start() below is matched by an end().
    FileDragGuard& guard = FileDragGuard::instance();
    EXPECT_TRUE(guard.dropAllowed()); // outside any drag
    // Starting counts, as the log may already hold the same lines.
    const int infos = countLogLines(s("File drag interrupted (window inactive)"));
    const int warnings = countLogLines(s("Ignoring the drop of a file drag interrupted by window inactive"));

    guard.start();
    // Staying active is no interruption, so the drop remains allowed.
    guard.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(guard.dropAllowed());
    guard.onApplicationStateChanged(Qt::ApplicationInactive);
    guard.onApplicationStateChanged(Qt::ApplicationHidden); // the first reason stays
    EXPECT_EQ(guard.interruptionReason(), s("window inactive"));
    // This one refused question accounts for the one warning counted below.
    EXPECT_FALSE(guard.dropAllowed());
    EXPECT_EQ(countLogLines(s("File drag interrupted (window inactive); its drop will be ignored (#634).")), infos + 1);
    EXPECT_EQ(countLogLines(s("Ignoring the drop of a file drag interrupted by window inactive (#634).")), warnings + 1);
    guard.end();

    // The next drag is honoured again, and state changes after a drag are
    // not held against it.
    guard.onApplicationStateChanged(Qt::ApplicationSuspended);
    guard.start();
    EXPECT_TRUE(guard.dropAllowed());
    guard.end();
    EXPECT_FALSE(guard.interruptionReason().has_value());
}

TEST(DragFeedbackTest, ItFollowsTheTargetAndTheControlKey)
{
    DragTargetNotifier& target = DragTargetNotifier::instance();
    // The notifier is shared too; clearing it keeps a target left by another test out of the first
    // checks.
    target.set(std::nullopt);
    // The window's key handler keeps the Control flag the feedback follows.
    ModifierKeyTracker tracker;
    const FileItem dragged = feedbackFolder("drive", "a/x");
    DragFeedback feedback(dragged, feedbackFolder("drive", "a"), false);
    feedback.show();
    // No target has been set since the feedback was made, so it still names the folder given to
    // the constructor. Clearing the target later on reads as "Cannot drop here" instead.
    EXPECT_EQ(feedback.actionText(), s("Move to"));
    EXPECT_EQ(feedback.targetText(), s("a"));

    // Within one remote a plain drag moves and Control turns it into a copy.
    feedbackControlKey(true);
    EXPECT_EQ(feedback.actionText(), s("Copy to"));
    feedbackControlKey(false);
    EXPECT_EQ(feedback.actionText(), s("Move to"));

    // Another remote turns the default round: from drive to box a plain drag copies and Control
    // moves. The display name is preferred to the last part of the path.
    target.set(feedbackFolder("box", "b", "Backups"));
    EXPECT_EQ(feedback.actionText(), s("Copy to"));
    EXPECT_EQ(feedback.targetText(), s("Backups"));
    feedbackControlKey(true);
    EXPECT_EQ(feedback.actionText(), s("Move to"));
    // Released again, or the flag would stay set and turn later actions round.
    feedbackControlKey(false);

    target.set(std::nullopt);
    EXPECT_EQ(feedback.actionText(), s("Cannot drop here"));
    EXPECT_EQ(feedback.targetText(), QString());
    target.set(feedbackFolder("box", ""));
    EXPECT_EQ(feedback.targetText(), s("box")); // a remote's root goes by the remote's name
    // repaint() paints at once, so the painting code runs within the test too.
    feedback.repaint();
    target.set(std::nullopt);
}
