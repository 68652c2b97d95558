// Windows kept inside the screen's free area with their frame, on the
// platform the tests run on (whose windows have a frame of their own): as they
// open too large, too low or above the screen, with a minimum larger than the
// area, and as they grow later.
#include "ui/components/window_fit.h"

#include "support/text.h"

#include <QApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

TEST(WindowFitTest, EveryWindowOpensAndStaysInsideTheFreeAreaWithItsFrame)
{
    installWindowFit();
    const auto removeFit = qScopeGuard([] {
        delete QCoreApplication::instance()->findChild<QObject*>(s("windowFitFilter"), Qt::FindDirectChildrenOnly);
    });
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QSize size;
        QSize minimum;
        QPoint position;
        bool dialog;
    };
    const Case cases[] = {
        { "larger than the area", area.size() + QSize(300, 200), {}, area.topLeft(), false },
        { "as high as the area, the frame not counted", area.size(), {}, area.topLeft(), false },
        { "a minimum larger than the area", QSize(400, 300), area.size() + QSize(10, 40), area.topLeft(), false },
        { "its title bar above the screen", QSize(300, 200), {}, area.topLeft() - QPoint(30, 20), false },
        { "past the lower right corner", QSize(300, 200), {}, area.bottomRight() - QPoint(100, 50), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window = c.dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        if (!c.minimum.isEmpty())
            window->setMinimumSize(c.minimum);
        window->resize(c.size);
        window->move(c.position);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NE(window->frameGeometry(), window->geometry()) << "the windows here have a frame";
        EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        // A later growth stays inside as well.
        window->resize(window->size() + QSize(500, 500));
        EXPECT_TRUE(area.contains(window->frameGeometry()));
    }
}
