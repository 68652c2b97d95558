#pragma once

#include <initializer_list>

namespace cirrodesk {

// Whether the one library loaded in this process whose path holds
// `pathPart` (a plugin, typically) resolves each of `symbols`, looked up
// from it and then from the libraries it needs, into the very loaded object
// that holds `ours` (an address in the program's own copy of those
// functions): then the library and the program call one copy of them, and
// a handle one made is good for the other. False when no such library is
// loaded, when more than one is, or when a symbol resolves elsewhere or not
// at all.
bool loadedLibraryResolvesInto(const char* pathPart, std::initializer_list<const char*> symbols, const void* ours);

} // namespace cirrodesk
