// Which copy of a function a loaded library calls, found from the loader's
// own records in this test process: Qt's core library, which the test links,
// and a path no loaded library has.
#include "platform/loaded_library.h"

#include <QtGlobal>

#include <initializer_list>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

int functionOfThisTest()
{
    return 7;
}

TEST(LoadedLibraryTest, TellsWhetherALoadedLibraryResolvesItsSymbolsIntoTheObjectGiven)
{
    const void* qtCore = reinterpret_cast<const void*>(&qVersion);
    const void* thisProgram = reinterpret_cast<const void*>(&functionOfThisTest);
    const struct {
        const char* name;
        const char* pathPart;
        std::initializer_list<const char*> symbols;
        const void* ours;
        bool resolves;
    } cases[] = {
        { "its own functions, in its own object", "libQt6Core.so", { "qVersion", "qDetectCpuFeatures" }, qtCore, true },
        { "its own functions, in another object", "libQt6Core.so", { "qVersion" }, thisProgram, false },
        { "one symbol it does not have", "libQt6Core.so", { "qVersion", "no_such_symbol_anywhere" }, qtCore, false },
        { "no library of that path", "no-such-library-loaded", { "qVersion" }, qtCore, false },
        { "a path part more than one library holds", "lib", { "qVersion" }, qtCore, false },
        { "an address in no loaded object", "libQt6Core.so", { "qVersion" }, nullptr, false },
    };
    EXPECT_EQ(functionOfThisTest(), 7);
    for (const auto& c : cases)
        EXPECT_EQ(loadedLibraryResolvesInto(c.pathPart, c.symbols, c.ours), c.resolves) << c.name;
}

} // namespace
