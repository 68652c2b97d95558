/*
 * Sends key events to a shown line edit and checks that the shared modifier flags rise on a press
 * and fall on the release or when the application is deactivated.
 */
#include "ui/explorer/modifier_key_tracker.h"

#include "explorer/modifier_keys.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;

TEST(ModifierKeyTrackerTest, FlagsFollowTheKeysHeldAndDropWhenTheAppIsLeft)
{
    ModifierKeyTracker tracker;
    QLineEdit field;
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    auto& shift = ModifierKeys::shiftKeyDownProvider();
    auto& ctrl = ModifierKeys::ctrlKeyDownProvider();
    EXPECT_FALSE(shift.value());

    QTest::keyPress(&field, Qt::Key_Shift);
    EXPECT_TRUE(shift.value());
    QTest::keyPress(&field, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(shift.value());
    // A real release event still carries the modifier being let go, so the flag must follow the
    // key, not the event's modifiers.
    QTest::keyRelease(&field, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(shift.value()) << "the released key itself counts";

    QTest::keyPress(&field, Qt::Key_Control);
#ifdef Q_OS_MACOS
    // By default Qt reports the Command key as Key_Control on macOS.
    EXPECT_TRUE(ModifierKeys::cmdKeyDownProvider().value());
#else
    EXPECT_TRUE(ctrl.value());
#endif
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(ctrl.value());
    EXPECT_FALSE(ModifierKeys::cmdKeyDownProvider().value());
}
