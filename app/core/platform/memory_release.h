#pragma once

namespace cirrodesk {

// Hands memory the allocator holds free back to the system, where the C
// library can (glibc); elsewhere nothing. Freed small blocks otherwise stay
// part of the process: after tens of megabytes went through them (the pieces
// of a large answer), that is memory held for nothing.
void releaseFreedMemory();

} // namespace cirrodesk
