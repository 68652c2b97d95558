// The sign-in page that lists the account's trusted phone numbers.
#include "fuzz_support.h"

#include "photo_library/trusted_phone_parser.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parseTrustedPhoneNumbers(fuzz::inputText(data, size));
    return 0;
}
