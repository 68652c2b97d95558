/*
 * Checks how the upload concurrency set for a job is written into rclone's fs texts and config
 * entries, and which concurrency counts when flags, remote options and backend defaults compete.
 * The rewriting tests look remotes up in a small fixed table that the fixture installs before each
 * test. A rewritten fs carries the parameter right after the remote name, as in
 * "media,upload_concurrency=8:photos", and directory entries on that remote follow it. The last
 * test passes its own lookups and goes on to the notes the editor shows about multi-thread
 * streams.
 */
#include "jobs/job_upload_concurrency.h"
#include "rc/remote_list_access.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

// A loaded remote list: media and other are s3, pics an alias of media:photos,
// deep an alias of pics:, box a drive remote.
class UploadConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoteListAccess::getRemoteItem = [](const QString& name) -> std::optional<RemoteListEntry> {
            // The type of "other" is written "S3" in capitals on purpose: it must still be
            // recognized, as the bisync case below shows.
            static const QMap<QString, RemoteListEntry> remotes {
                { s("media"), { s("s3"), false, std::nullopt } },
                { s("other"), { s("S3"), false, std::nullopt } },
                { s("pics"), { s("alias"), false, s("media:photos") } },
                { s("deep"), { s("alias"), false, s("pics:") } },
                { s("box"), { s("drive"), false, std::nullopt } },
            };
            // An unknown name yields no entry instead of a default one, and its fs then stays as
            // written.
            if (!remotes.contains(name))
                return std::nullopt;
            return remotes.value(name);
        };
    }
    // Parses flag text into a config map, so a test can write its entries as on a command line.
    static CustomFlagMap flags(const char* text) { return flagTokensToConfigMap(splitCustomFlagsString(s(text))); }
};

TEST_F(UploadConcurrencyTest, FsTextsOnChunkUploadRemotesGetTheParameter)
{
    struct Case {
        const char* src;
        const char* dst;
        bool bisync;
        const char* newSrc;
        const char* newDst;
    };
    // Without bisync a source changes only if it names the destination's remote: media:a does,
    // other:a does not. With bisync both ends are written to, so both change. An alias is resolved
    // one level: pics:2024 becomes photos/2024 on media, and pics:../up climbs out of photos to
    // up. An alias of an alias, a remote that already has parameters, and an on-the-fly ":s3:"
    // remote stay as they are.
    const Case cases[] = {
        { "/home/me", "media:photos", false, "/home/me", "media,upload_concurrency=8:photos" },
        { "media:a", "media:b", false, "media,upload_concurrency=8:a", "media,upload_concurrency=8:b" },
        { "other:a", "media:b", false, "other:a", "media,upload_concurrency=8:b" },
        { "other:a", "media:b", true, "other,upload_concurrency=8:a", "media,upload_concurrency=8:b" },
        { "/x", "pics:2024", false, "/x", "media,upload_concurrency=8:photos/2024" },
        { "/x", "pics:", false, "/x", "media,upload_concurrency=8:photos" },
        { "/x", "pics:../up", false, "/x", "media,upload_concurrency=8:up" },
        { "/x", "deep:2024", false, "/x", "deep:2024" },
        { "/x", "media,region=x:photos", false, "/x", "media,region=x:photos" },
        { "/x", ":s3:bucket", false, "/x", ":s3:bucket" },
        { "/x", "box:a", false, "/x", "box:a" },
        { "/x", "unknown:a", false, "/x", "unknown:a" },
        { "C:\\data", "media:a", true, "C:\\data", "media,upload_concurrency=8:a" },
    };
    for (const Case& c : cases) {
        // Mind the argument order: the destination comes before the source here, the reverse of
        // the Case fields.
        const JobUploadConcurrencyRequest request
            = applyJobUploadConcurrency(c.bisync, 8, s(c.dst), CustomFlagMap(), s(c.src));
        EXPECT_EQ(request.srcFs, s(c.newSrc)) << c.src << " " << c.dst;
        EXPECT_EQ(request.dstFs, s(c.newDst)) << c.src << " " << c.dst;
        const bool srcChanged = request.srcFs != s(c.src);
        const bool dstChanged = request.dstFs != s(c.dst);
        // requestFs exists just when at least one side changed, and it is filled only for the side
        // that did.
        ASSERT_EQ(request.requestFs.has_value(), srcChanged || dstChanged) << c.dst;
        if (request.requestFs) {
            EXPECT_EQ(request.requestFs->srcFs.has_value(), srcChanged);
            EXPECT_EQ(request.requestFs->dstFs.has_value(), dstChanged);
        }
    }
    // Without a concurrency even an s3 destination passes through unchanged and no change is
    // recorded.
    const JobUploadConcurrencyRequest none = applyJobUploadConcurrency(false, std::nullopt, s("media:a"), {}, s("/x"));
    EXPECT_EQ(none.dstFs, s("media:a"));
    EXPECT_FALSE(none.requestFs);
    EXPECT_TRUE(none.changes.isEmpty());
    // A value with a comma or quote would break the connection string, so it is quoted and inner
    // quotes are doubled: a,"b becomes "a,""b".
    EXPECT_EQ(withConnectionStringParameters(s("media:a"), { { s("k"), s("a,\"b") } }), s("media,k=\"a,\"\"b\":a"));
}

TEST_F(UploadConcurrencyTest, BackupAndCompareEntriesOnRewrittenRemotesFollowAndTheChangesAreLogged)
{
    // copy-dest is given twice, so one entry holds two values that have to be judged separately.
    const CustomFlagMap config
        = flags("--backup-dir media:bak --compare-dest other:c --copy-dest media:x --copy-dest box:y --checksum");
    const JobUploadConcurrencyRequest request
        = jobUploadConcurrencyRequest(s("/src"), s("media:photos"), 8, config, false);
    EXPECT_EQ(request.config.find(s("backup-dir"))->values.first().toText(), s("media,upload_concurrency=8:bak"));
    // other: is an s3 remote too, but it is not the one being rewritten, so its entry stays.
    EXPECT_EQ(request.config.find(s("compare-dest"))->values.first().toText(), s("other:c"));
    const CustomFlag* copyDest = request.config.find(s("copy-dest"));
    ASSERT_EQ(copyDest->values.size(), 2);
    // Only the value on media changes; the one on box keeps its text and its position.
    EXPECT_EQ(copyDest->values.at(0).toText(), s("media,upload_concurrency=8:x"));
    EXPECT_EQ(copyDest->values.at(1).toText(), s("box:y"));
    EXPECT_EQ(request.config.names(), config.names()) << "entries keep their place";
    EXPECT_EQ(config.find(s("backup-dir"))->values.first().toText(), s("media:bak")) << "the caller's map stays";
    // The destination is logged first, ahead of the directory entries.
    EXPECT_EQ(request.changes.first(), s("dstFs=media,upload_concurrency=8:photos"));
    EXPECT_FALSE(appLogMessages()
                     .filter(s("runJob: upload concurrency 8 -> dstFs=media,upload_concurrency=8:photos, backup-dir="))
                     .isEmpty());
}

TEST_F(UploadConcurrencyTest, EffectiveConcurrencyAndTheEditorsNotes)
{
    // Only b2 is described here, so the 4 expected for s3 does not come from this list.
    const QList<Json> providers { Json::parse(
        R"({"Name": "b2", "Options": [{"Name": "upload_concurrency", "Default": 6, "DefaultStr": "6"}]})") };
    // Arguments in order of precedence: global flags, the remote's own option, then the backend
    // type whose default applies.
    const auto value = [&](const char* global, std::optional<QString> own, const char* type) {
        return backendUploadConcurrency(s(global), providers, own, s(type));
    };
    // The global flag's 10 wins over the remote's own 6. Without the flag 6 counts, and without
    // either the default 4.
    EXPECT_EQ(value("--s3-upload-concurrency 10", s("6"), "s3"), (BackendUploadConcurrency { 10, s("s3-upload-concurrency"), false }));
    EXPECT_EQ(value("", s("6"), "s3")->count, 6);
    EXPECT_EQ(value("", std::nullopt, "s3")->count, 4);
    EXPECT_EQ(value("", std::nullopt, "b2")->count, 6) << "rclone's own default";
    // The flag prefix is not always the type name: this backend uses "oos".
    EXPECT_EQ(value("", std::nullopt, "oracleobjectstorage")->flagName, s("oos-upload-concurrency"));
    EXPECT_FALSE(value("", std::nullopt, "drive"));

    const RemoteTypeLookup type = [](const QString& name) -> std::optional<QString> {
        return name == s("box") ? s("drive") : s("s3");
    };
    std::optional<QString> own = s("6");
    // Captures own by reference, so the reset() further down changes what this lookup returns.
    const RemoteUploadConcurrencyLookup option = [&own](const QString&) { return own; };
    using Source = UploadConcurrencySource;
    // The empty name and the drive remote have no upload concurrency and are passed over; media
    // supplies the answer.
    EXPECT_EQ(uploadConcurrencyFieldDefault(s("--s3-upload-concurrency=10"), {}, { s(""), s("box"), s("media") }, type, option),
              std::make_pair(Source::globalFlags, 10));
    EXPECT_EQ(uploadConcurrencyFieldDefault(s(""), {}, { s("media") }, type, option), std::make_pair(Source::remote, 6));
    own.reset();
    EXPECT_EQ(uploadConcurrencyFieldDefault(s(""), {}, { s("media") }, type, option), std::make_pair(Source::backendDefault, 4));
    EXPECT_FALSE(uploadConcurrencyFieldDefault(s(""), {}, { s("box") }, type, option));

    // Three names give two entries: the empty one is dropped, while box stays without a value. own
    // was reset, so media stands at the default 4.
    const UploadTargets targets = uploadTargetsConcurrency(s(""), {}, { s("media"), s(""), s("box") }, type, option);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_FALSE(targets.at(1).second);
    const auto kinds = [](const QList<MultiThreadStreamsNote>& notes) {
        QList<MultiThreadStreamsNoteKind> out;
        for (const MultiThreadStreamsNote& note : notes)
            out.append(note.kind);
        return out;
    };
    EXPECT_EQ(kinds(multiThreadStreamsNotes(1, targets)), QList { MultiThreadStreamsNoteKind::multiThreadOff });
    // With the backend at 4, four streams still produce the note, so an equal number counts; 8
    // streams or an unset number produce none.
    EXPECT_EQ(kinds(multiThreadStreamsNotes(4, targets)), QList { MultiThreadStreamsNoteKind::belowBackend });
    EXPECT_TRUE(multiThreadStreamsNotes(8, targets).isEmpty());
    EXPECT_TRUE(multiThreadStreamsNotes(std::nullopt, targets).isEmpty());
    // The job's 16 replaces the count only where there is one, so box gains nothing. The third
    // field, now true, marks a value that came from the job.
    const UploadTargets job = withJobUploadConcurrency(targets, 16);
    EXPECT_EQ(job.at(0).second, (BackendUploadConcurrency { 16, s("s3-upload-concurrency"), true }));
    EXPECT_FALSE(job.at(1).second);
    // Zero works like no job value and leaves the targets as they were.
    EXPECT_EQ(withJobUploadConcurrency(targets, 0), targets);
    EXPECT_EQ(toString(*job.at(0).second), s("BackendUploadConcurrency(16, --s3-upload-concurrency, job field)"));
    // Equal values must have equal hashes, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(*job.at(0).second), qHash(BackendUploadConcurrency { 16, s("s3-upload-concurrency"), true }));
}

} // namespace
} // namespace cirrodesk::test
