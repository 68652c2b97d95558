/*
 * Asks glibc to return free heap memory, with no spare padding kept at the top.
 */
#include "platform/memory_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cirrodesk {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace cirrodesk
