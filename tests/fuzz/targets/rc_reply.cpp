// The daemon's answers: one reply as every command family reads it (the body
// decoded once, rclone's error text), then the readers of the families'
// answers. The first byte picks the HTTP status, the rest is the body.
#include "fuzz_support.h"

#include "rc/api_config.h"
#include "rc/connection_info.h"
#include "rc/disk_usage.h"
#include "rc/file_item.h"
#include "rc/job_status.h"
#include "rc/provider_item.h"
#include "rc/rc_reply.h"
#include "rc/rclone_options_info.h"
#include "rc/remote_about.h"
#include "rc/remote_fs_info.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"

#include <stdexcept>

using namespace cirrodesk;

namespace {

// The readers throw on a value of the wrong shape; their callers turn that
// into the call's failure.
template<typename Read>
void readLeniently(Read read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int kStatuses[] = {200, 200, 200, 400, 404, 500, 0, 403};
    RcResponse response;
    response.command = QStringLiteral("core/stats");
    response.statusCode = kStatuses[data[0] % 8];
    response.body = fuzz::inputBytes(data + 1, size - 1);
    const RcReply reply = RcReply::of(response);
    (void)reply.failureText(QStringLiteral("failed"));
    readLeniently([&] { (void)API::parseBackendCommandResult(reply); });
    readLeniently([&] { (void)ConnectionInfo::fromJsonText(QString::fromUtf8(response.body)); });
    if (!reply.isJson())
        return 0;
    const nlohmann::ordered_json& answer = reply.answer;
    readLeniently([&] { (void)ConnectionInfo::fromJson(answer); });
    readLeniently([&] { (void)DiskUsage::fromJson(answer); });
    readLeniently([&] { (void)FileItem::fromJson(answer); });
    readLeniently([&] { (void)JobStatus::fromJson(answer); });
    readLeniently([&] { (void)ProviderItem::fromJson(answer); });
    readLeniently([&] { (void)RcloneConfigCreateResponse::fromJson(answer); });
    readLeniently([&] { (void)RcloneOptionsInfo::fromJson(answer); });
    readLeniently([&] { (void)RemoteAbout::fromJson(answer); });
    readLeniently([&] { (void)RemoteFsInfo::fromJson(answer); });
    readLeniently([&] { (void)StatsItem::fromJson(answer); });
    readLeniently([&] { (void)TransferringItem::fromJson(answer); });
    readLeniently([&] { (void)TransferredItem::fromJson(answer); });
    return 0;
}
