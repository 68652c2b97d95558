#include "ui/components/busy_indicator.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// An indicator turns only while it can be seen: one made on a page that is
// not in front, or in a window that is hidden, keeps no timer running.
TEST(BusyIndicatorTest, TurnsOnlyWhileShown)
{
    QStackedWidget stack;
    auto* content = new QWidget;
    auto* waiting = new QWidget;
    auto* indicator = new BusyIndicator(36, waiting);
    (new QVBoxLayout(waiting))->addWidget(indicator);
    stack.addWidget(content);
    stack.addWidget(waiting);
    EXPECT_FALSE(indicator->isTurning()) << "made, nothing shown";

    stack.show();
    EXPECT_FALSE(indicator->isTurning()) << "its page is behind another";

    stack.setCurrentWidget(waiting);
    EXPECT_TRUE(indicator->isTurning()) << "its page in front";

    stack.hide();
    EXPECT_FALSE(indicator->isTurning()) << "the window hidden";

    stack.show();
    EXPECT_TRUE(indicator->isTurning()) << "the window shown again";

    stack.setCurrentWidget(content);
    EXPECT_FALSE(indicator->isTurning()) << "another page in front";

    indicator->hide();
    stack.setCurrentWidget(waiting);
    EXPECT_FALSE(indicator->isTurning()) << "hidden itself";
}

} // namespace
} // namespace cirrodesk::test
