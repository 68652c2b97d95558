#pragma once

namespace cirrodesk::test {

// Puts back, after every test, each hook the test replaced by assignment or
// installed (through a piece of the production wiring), so that nothing of
// one test's hooks outlives it. The test mains call it once.
void restoreHookReplacementsAfterEachTest();

} // namespace cirrodesk::test
