// The main of the start-up tests: as the widget tests' main, but nothing is
// installed ahead of the tests, so they see what the production wiring
// installs and nothing else.
#include "support/widget_test_main.h"

int main(int argc, char** argv)
{
    return cirrodesk::test::runWidgetTestMain(argc, argv, cirrodesk::test::RcClientContextSetup::leftToTheTests);
}
