#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

namespace cirrodesk::test {

// A test binary can stand in as a helper process of its own tests: started
// with the environment variable CIRRODESK_TEST_CHILD set to a registered
// name, its main runs that entry (with the application object made and the
// command-line arguments without the program path) instead of the tests.
inline constexpr const char* kChildMainVariable = "CIRRODESK_TEST_CHILD";

using ChildMain = std::function<int(const QStringList& arguments)>;

// Registers an entry; use at namespace scope, with a name of its own (test
// files are compiled together in batches):
// const ChildMainRegistration myChildRegistration("name", &entry);
struct ChildMainRegistration {
    ChildMainRegistration(const char* name, ChildMain main);
};

// A line for the parent test to read on the child's standard output, at once.
inline void reportToParent(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Called by the test main: the exit code of the requested entry, or nullopt
// when the binary runs its tests.
std::optional<int> runChildMainIfRequested();

} // namespace cirrodesk::test
