/*
 * Compares load addresses to tell whether a loaded library and the program share one copy of some
 * functions. A walk over the loaded objects collects the matching paths, and a single match is
 * reopened for symbol lookups. The object base behind each symbol must then equal the base behind
 * the caller's own address.
 */
#include "platform/loaded_library.h"

#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace cirrodesk {

namespace {

// The base address of the loaded object that holds `address`.
const void* loadedObjectHolding(const void* address)
{
    Dl_info info {};
    if (!address || dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

struct LoadedLibrarySearch {
    const char* pathPart;
    std::vector<std::string> paths;
};

int collectLoadedLibrary(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<LoadedLibrarySearch*>(data);
    if (info->dlpi_name && std::strstr(info->dlpi_name, search->pathPart))
        search->paths.emplace_back(info->dlpi_name);
    // Zero keeps the walk going, so a second match is collected too and the caller can see the
    // ambiguity.
    return 0;
}

} // namespace

bool loadedLibraryResolvesInto(const char* pathPart, std::initializer_list<const char*> symbols, const void* ours)
{
    const void* object = loadedObjectHolding(ours);
    if (!object)
        return false;
    LoadedLibrarySearch search { pathPart, {} };
    dl_iterate_phdr(collectLoadedLibrary, &search);
    if (search.paths.size() != 1)
        return false;
    // Already loaded: this takes a reference only, and loads nothing.
    void* library = dlopen(search.paths.front().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    bool same = true;
    // A symbol that is not found gives a null base, which cannot equal the non-null object, so the
    // result is false.
    for (const char* symbol : symbols)
        same = same && loadedObjectHolding(dlsym(library, symbol)) == object;
    dlclose(library);
    return same;
}

} // namespace cirrodesk
