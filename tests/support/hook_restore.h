#pragma once

namespace cirrodesk::test {

// Puts back, after every test, each hook the test replaced by assignment, so
// that no replacement outlives its test. The test mains call it once.
void restoreHookReplacementsAfterEachTest();

} // namespace cirrodesk::test
