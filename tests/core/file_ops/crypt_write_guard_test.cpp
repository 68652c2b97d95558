/*
 * Checks when a write into a folder deserves a warning because the folder is a crypt remote's
 * storage, and how a storage path is translated into the path inside that crypt remote. The
 * warning is decided from an action and the context that computeCryptContext finds for the folder.
 * The translation strips the storage's own path and hands the remaining segments to a resolver,
 * which is replaced here by one that knows two names and counts its calls.
 */
#include "file_ops/crypt_write_guard.h"
#include "support/await_task.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

RemoteItem guardCryptRemote(const char* name, nlohmann::ordered_json options)
{
    RemoteItem::Fields fields;
    fields.options = std::make_shared<const nlohmann::ordered_json>(std::move(options));
    return RemoteItem(s(name), s("crypt"), std::move(fields));
}

// "abc" and "def" decode; every other name makes the whole batch fail.
QCoro::Task<std::optional<QStringList>> guardDecode(QStringList names)
{
    // Filled in the order of names, so each answer belongs to the name at the same position.
    QStringList plain;
    for (const QString& name : names) {
        if (name == QStringLiteral("abc"))
            plain.append(QStringLiteral("Photos"));
        else if (name == QStringLiteral("def"))
            plain.append(QStringLiteral("2024"));
        else
            co_return std::nullopt;
    }
    co_return plain;
}

} // namespace

TEST(CryptWriteGuard, OnlyAStorageFolderWithItsCryptRemoteIsWarnedAbout)
{
    const QList<RemoteItem> remotes { RemoteItem(s("drive"), s("drive")),
                                      guardCryptRemote("vault", { { "remote", "drive:backup/secret" } }),
                                      guardCryptRemote("whole", { { "remote", "box:" } }),
                                      guardCryptRemote("broken", nlohmann::ordered_json::object()) };
    struct Case {
        const char* remote;
        const char* path;
        // Empty means no warning. Otherwise it holds the crypt remote's name, the storage as shown
        // to the user, and the action.
        std::optional<CryptWriteWarning> expected;
    };
    // The text names the root of the storage, not the folder opened: "/backup/secret/a/" still
    // gives "drive / backup/secret". A storage that is a whole remote shows just "box".
    const Case cases[] = {
        { "drive", "backup/secret", CryptWriteWarning { s("vault"), s("drive / backup/secret"), CryptWriteAction::paste } },
        { "drive:", "/backup/secret/a/", CryptWriteWarning { s("vault"), s("drive / backup/secret"), CryptWriteAction::paste } },
        { "box", "any/folder", CryptWriteWarning { s("whole"), s("box"), CryptWriteAction::paste } },
        { "drive", "backup", std::nullopt },  // above the storage
        { "vault", "x", std::nullopt },       // inside the crypt remote: encrypted on the way
        { "broken", "x", std::nullopt },      // a crypt remote without storage
    };
    for (const Case& c : cases) {
        const CryptContext context = computeCryptContext(remotes, s(c.remote), s(c.path));
        EXPECT_EQ(evaluateCryptWriteWarning(CryptWriteAction::paste, context), c.expected) << c.remote << " " << c.path;
    }
}

TEST(CryptWriteGuard, AStoragePathMapsToTheCryptRemoteThroughDecodedNames)
{
    int calls = 0;
    CryptNameResolver resolver = [&calls](QStringList names) {
        ++calls;
        return guardDecode(std::move(names));
    };
    CryptTarget standard { s("drive"), s("backup/secret") };
    // With the storage path and outer slashes removed, "abc" and "def" remain, which decode to
    // "Photos" and "2024".
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, standard, s("/backup/secret/abc/def/"))), s("Photos/2024"));
    EXPECT_EQ(calls, 1); // one batch for all segments
    // The storage folder itself maps to an empty path, the crypt remote's root. That is a valid
    // answer, unlike the missing value for a folder outside the storage on the next line.
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, standard, s("backup/secret"))), QString());
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, standard, s("backup/secretive/abc"))), std::nullopt);
    // A segment that does not decode gives none (the crypt remote's root).
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, standard, s("backup/secret/abc/Plain"))), std::nullopt);

    calls = 0;
    // With file name encryption off, segments are stored as they read, so they pass through
    // unchanged.
    CryptTarget plainNames { s("drive"), s("backup/secret"), s("off"), true };
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, plainNames, s("backup/secret/a/b"))), s("a/b"));
    // Names are encrypted here but folder names are not, and the segments are taken as folders, so
    // "a" needs no decoding either.
    CryptTarget plainFolders { s("drive"), s("backup/secret"), s("standard"), false };
    EXPECT_EQ(test::awaitTask(cryptPathForTargetPath(resolver, plainFolders, s("backup/secret/a"))), s("a"));
    // Neither of the two targets may cost a call to the resolver.
    EXPECT_EQ(calls, 0);
}
