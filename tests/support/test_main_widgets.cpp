// The main of the widget and runner test binaries: a QApplication on the
// offscreen platform, with the remote-control client's context installed as
// the application installs it.
#include "support/widget_test_main.h"

int main(int argc, char** argv)
{
    return cirrodesk::test::runWidgetTestMain(argc, argv, cirrodesk::test::RcClientContextSetup::preinstalled);
}
