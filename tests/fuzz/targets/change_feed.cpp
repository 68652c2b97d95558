// The photo service's change feed: one answer read as the incremental sync
// reads it.
#include "fuzz_support.h"

#include "photo_library/photos_service.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        (void)readChangeFeedAnswer(fuzz::inputBytes(data, size), QStringLiteral("token-1"));
    } catch (const std::exception&) {
        // The sync reports it as a failed read and keeps its token.
    }
    return 0;
}
