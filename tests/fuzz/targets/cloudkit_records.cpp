// The photo service's record answers: the answer mapped as every CloudKit
// call maps it (the first byte picks the status), then its records paired
// into photos as a page of the library is read.
#include "fuzz_support.h"

#include "photo_library/cloudkit_client.h"
#include "photo_library/record_parser.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int kStatuses[] = {200, 200, 200, 401, 403, 421, 500, 503};
    const QByteArray body = fuzz::inputBytes(data + 1, size - 1);
    try {
        const auto mapped = CloudKitClient::mapResult(kStatuses[data[0] % 8], body);
        if (!mapped.isSuccess())
            return 0;
        const nlohmann::ordered_json& answer = mapped.value();
        const auto records = answer.find("records");
        if (records == answer.end())
            return 0;
        (void)RecordParser::parsePage(*records);
        (void)RecordParser::parseAssets(*records);
    } catch (const std::exception&) {
        // A body that is no JSON object or a record of the wrong shape fails
        // the call that read it.
    }
    return 0;
}
