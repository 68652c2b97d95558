/*
 * Checks how a crypt remote is matched to the storage it encrypts and how stored names are turned
 * back into readable ones. The remotes are built in memory, and their "remote" option names the
 * storage, from which computeCryptContext tells whether a folder is a decrypted view, encrypted
 * storage or neither. Name decoding goes through a resolver that the tests replace with lambdas
 * recording each call, so both the result and the number of requests can be checked.
 */
#include "file_ops/crypt_link.h"
#include "file_ops/crypt_name_resolver.h"
#include "file_ops/crypt_pairing_provider.h"
#include "file_ops/crypt_row_decoration.h"
#include "support/await_task.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

RemoteItem linkCryptRemote(const char* name, nlohmann::ordered_json options)
{
    RemoteItem::Fields fields;
    fields.options = std::make_shared<const nlohmann::ordered_json>(std::move(options));
    return RemoteItem(s(name), s("crypt"), std::move(fields));
}

// Checks the view on the way and returns the name of the crypt remote in charge, or nothing if
// there is none. It uses EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
std::optional<QString> cryptOwner(const QList<RemoteItem>& remotes, const char* remote, const char* path,
                                  CryptView expected)
{
    const CryptContext context = computeCryptContext(remotes, s(remote), s(path));
    EXPECT_EQ(context.view, expected) << remote << " " << path;
    return context.cryptRemote ? std::optional<QString>(context.cryptRemote->remoteName) : std::nullopt;
}

// Wraps a ready answer in a task, so the resolver lambdas below can stay plain functions. The
// answer is taken by value and lives in the coroutine's frame.
QCoro::Task<std::optional<QStringList>> cryptAnswer(std::optional<QStringList> answer)
{
    co_return answer;
}

} // namespace

TEST(CryptLink, ContextsOfCryptRemotesAndTheirStorage)
{
    // vault's storage lies inside outer's on the same drive, whole covers all of box, and broken
    // names no storage. box itself is not in the list, yet its folders are still recognised.
    const QList<RemoteItem> remotes { RemoteItem(s("drive"), s("drive")),
                                      linkCryptRemote("vault", { { "remote", "drive:backup/secret" } }),
                                      linkCryptRemote("outer", { { "remote", "drive:backup" } }),
                                      linkCryptRemote("whole", { { "remote", "box:" } }),
                                      linkCryptRemote("broken", nlohmann::ordered_json::object()) };
    EXPECT_EQ(cryptOwner(remotes, "vault", "any/where", CryptView::decrypted), s("vault"));
    // The type alone makes a remote a decrypted view. Without a "remote" option only the target is
    // absent.
    EXPECT_EQ(cryptOwner(remotes, "broken", "", CryptView::decrypted), s("broken"));
    EXPECT_FALSE(computeCryptContext(remotes, s("broken"), QString()).target.has_value());
    // The innermost storage wins.
    EXPECT_EQ(cryptOwner(remotes, "drive", "backup/secret", CryptView::encrypted), s("vault"));
    // A trailing colon on the remote, and spaces and slashes around the path, do not count: this
    // is drive with backup/secret/a.
    EXPECT_EQ(cryptOwner(remotes, "drive:", " /backup/secret/a/ ", CryptView::encrypted), s("vault"));
    // Folders are compared by whole segments. "secretive" merely begins like "secret", so vault
    // does not apply and outer, which holds all of backup, does.
    EXPECT_EQ(cryptOwner(remotes, "drive", "backup/secretive", CryptView::encrypted), s("outer"));
    EXPECT_EQ(cryptOwner(remotes, "drive", "backup", CryptView::encrypted), s("outer"));
    EXPECT_EQ(cryptOwner(remotes, "drive", "other", CryptView::none), std::nullopt);
    // The storage "box:" has an empty path and therefore covers every folder of box.
    EXPECT_EQ(cryptOwner(remotes, "box", "any/thing", CryptView::encrypted), s("whole"));
    EXPECT_TRUE(isCryptTargetRemote(remotes, s("box:")));
    EXPECT_FALSE(isCryptTargetRemote(remotes, s("drive2")));
}

TEST(CryptLink, TargetOptionsAreReadLeniently)
{
    struct Case {
        nlohmann::ordered_json options;
        const char* remote;
        const char* path;
        const char* filenames;
        bool directories;
    };
    // Options left out read as "standard" and true. The text "False" switches folder encryption
    // off whatever its case, as does a JSON false, but "no" leaves it on. A plain local path is
    // split into the remote "/" and the rest without outer slashes.
    const Case cases[] = {
        { { { "remote", "drive:/a/b/" } }, "drive", "a/b", "standard", true },
        { { { "remote", "drive:x" }, { "filename_encryption", "off" }, { "directory_name_encryption", "False" } },
          "drive", "x", "off", false },
        { { { "remote", "drive:x" }, { "directory_name_encryption", "no" } }, "drive", "x", "standard", true },
        { { { "remote", "drive:x" }, { "directory_name_encryption", false } }, "drive", "x", "standard", false },
        { { { "remote", "/srv/store/" } }, "/", "srv/store", "standard", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.dump());
        const std::optional<CryptTarget> target = underlyingTargetOf(linkCryptRemote("c", c.options));
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->remote, s(c.remote));
        EXPECT_EQ(target->path, s(c.path));
        EXPECT_EQ(target->filenameEncryption, s(c.filenames));
        EXPECT_EQ(target->directoryNameEncryption, c.directories);
    }
    // An empty "remote" gives no target, and neither does a remote of another type.
    EXPECT_FALSE(underlyingTargetOf(linkCryptRemote("c", { { "remote", "" } })).has_value());
    EXPECT_FALSE(underlyingTargetOf(RemoteItem(s("d"), s("drive"))).has_value());
}

TEST(CryptLink, NamesDecorationsAndPairingIds)
{
    // Has 25 characters, which is too short to pass as an encrypted name; the same text with one
    // more does.
    const QString name25 = s("0123456789abcdefghijklmno");
    EXPECT_FALSE(looksLikeEncryptedCryptName(name25));
    EXPECT_TRUE(looksLikeEncryptedCryptName(name25 + s("v")));
    // This test is looser than the one above, as length does not matter: "a1" is worth asking
    // about. "Abc" drops out for its capital and "w1" for a letter beyond v.
    const auto [candidates, others] = classifyCryptNameCandidates({ name25, s("Abc"), s("w1"), s("a1") });
    EXPECT_EQ(candidates, (QStringList { name25, s("a1") }));
    EXPECT_EQ(others, (QStringList { s("Abc"), s("w1") }));

    EXPECT_EQ(cryptRowDecoration(std::nullopt, CryptView::decrypted), (CryptRowDecoration { true, true, {}, false }));
    EXPECT_EQ(cryptRowDecoration(s("a.txt"), CryptView::encrypted),
              (CryptRowDecoration { true, false, s("a.txt"), false }));
    EXPECT_EQ(cryptRowDecoration(std::nullopt, CryptView::encrypted), (CryptRowDecoration { false, false, {}, true }));
    // Outside any crypt storage the decoration stays at its defaults, even when a name is passed.
    EXPECT_EQ(cryptRowDecoration(s("a"), CryptView::none), CryptRowDecoration {});

    // Spaces and outer slashes are removed, so the same folder written in two ways gets one id.
    EXPECT_EQ(cryptPairingId(s("vault"), s("  /a/b/ ")), s("vault|a/b"));
}

TEST(CryptNameResolver, OneBatchThenOneNameAtATime)
{
    QList<QStringList> asked;
    // Decodes "aa" and "bb"; fails the whole call when any name does not decode.
    CryptNameResolver strict = [&asked](QStringList names) {
        asked.append(names);
        QStringList out;
        for (const QString& name : names) {
            if (name != s("aa") && name != s("bb"))
                return cryptAnswer(std::nullopt);
            out.append(name.toUpper());
        }
        return cryptAnswer(out);
    };
    // Plain.txt is no candidate and is never asked about. "cc" makes the batch of three fail, so
    // each name is asked again alone, and only "cc" is lost.
    const auto map = test::awaitTask(resolveTargetNames({ s("aa"), s("Plain.txt"), s("cc"), s("bb") }, strict));
    EXPECT_EQ(asked, (QList<QStringList> { { s("aa"), s("cc"), s("bb") }, { s("aa") }, { s("cc") }, { s("bb") } }));
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(map.value(s("aa")), s("AA"));
    EXPECT_EQ(map.value(s("bb")), s("BB"));
    EXPECT_EQ(map.value(s("cc")), std::nullopt);
    // The fallback "x" is not returned, which proves that the name has an entry holding no value
    // and is not simply absent.
    EXPECT_EQ(map.value(s("Plain.txt"), s("x")), std::nullopt);

    // An answer one short is asked again name by name.
    asked.clear();
    CryptNameResolver short1 = [&asked](QStringList names) {
        asked.append(names);
        // For two names this returns one, which cannot be matched to them by position. For a
        // single name the answer is complete.
        return cryptAnswer(names.size() > 1 ? names.mid(1) : QStringList { s("p-") + names.first() });
    };
    const auto again = test::awaitTask(resolveTargetNames({ s("a1"), s("b2") }, short1));
    // One call for the batch and one for each of the two names.
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(again.value(s("b2")), s("p-b2"));

    // Nothing to decode: no call at all.
    asked.clear();
    // The name still gets its entry in the map, although the resolver is not called.
    EXPECT_EQ(test::awaitTask(resolveTargetNames({ s("X.txt") }, strict)).size(), 1);
    EXPECT_TRUE(asked.isEmpty());
}
