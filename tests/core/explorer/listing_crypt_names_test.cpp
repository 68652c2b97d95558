// Crypt names of listings against a real daemon: a crypt remote over a folder
// of the fixture's "local" alias, listed on both sides.
#include "explorer/explorer_list_view_state.h"
#include "explorer/folder_listing.h"
#include "explorer/listing_crypt_names.h"
#include "file_ops/crypt_pairing_provider.h"
#include "rc/api_config.h"
#include "rc/file_item.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Sets up two crypt remotes and a list that knows them. The remote list and the pairing notifier
// are reached through global instances, so SetUp and TearDown must put both back in order around
// every test.
class ListingCryptNamesTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        // Comes first because the lines below already use the daemon.
        test::ApiDaemonTest::SetUp();
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s("plain")));
        createCrypt("vault", "local:store", "standard");
        createCrypt("blur", "local:blurred", "obfuscate");
        // Has to follow createCrypt, since the list can only hold remotes that exist when it is
        // fetched.
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
        // A selection left by an earlier test would otherwise mark rows in this one.
        CryptPairingNotifier::instance().clear();
    }
    void TearDown() override
    {
        CryptPairingNotifier::instance().clear();
        // The global pointer refers to a member of this fixture and must be cleared before the
        // member is destroyed.
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    void createCrypt(const char* name, const char* remote, const char* filenames)
    {
        const auto result = daemon.call(s("config/create"),
                                        { { "name", name },
                                          { "type", "crypt" },
                                          { "parameters",
                                            { { "remote", remote },
                                              { "password", "not-a-real-secret" },
                                              { "filename_encryption", filenames } } },
                                          { "opt", { { "nonInteractive", true }, { "obscure", true } } } });
        ASSERT_TRUE(result.ok()) << result.body.dump();
    }
    // Writes a file through a crypt remote (or any remote).
    void put(const char* fs, const char* path)
    {
        // The last path segment is the staging name: docs/inner.txt is first written as
        // plain/inner.txt and then copied by the daemon to its full path, so the crypt encrypts it
        // on the way.
        const QString name = s(path).section(QLatin1Char('/'), -1);
        QFile file(daemon.localRoot() + s("/plain/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        // Closing writes out the buffered data before the daemon reads the file.
        file.close();
        const auto result = daemon.call(s("operations/copyfile"), { { "srcFs", "local:" },
                                                                    { "srcRemote", ("plain/" + name).toStdString() },
                                                                    { "dstFs", fs },
                                                                    { "dstRemote", path } });
        ASSERT_TRUE(result.ok()) << result.body.dump();
    }
    static FileItem cryptFolder(const QString& remote, const QString& path)
    {
        FileItem item;
        item.isDir = true;
        item.remote = remote;
        item.path = path;
        item.size = -1;
        return item;
    }
    // A listing whose crypt names are resolved (the names changed after the
    // listing ended).
    struct Side {
        // Declared before names, which holds a plain pointer to it; members are destroyed in
        // reverse order, so names goes first. Being on the heap, the state keeps its address when
        // a Side is moved.
        std::unique_ptr<ExplorerListViewState> state;
        std::unique_ptr<ListingCryptNames> names;
        // Gives a copy of the first row with that name, or nullopt. Tests dereference the result
        // directly, so the row must be there.
        std::optional<FileItem> row(const QString& name) const
        {
            for (const FileItem& item : state->children()) {
                if (item.name == name)
                    return item;
            }
            return std::nullopt;
        }
    };
    Side open(const QString& remote, const QString& path)
    {
        Side side;
        side.state = std::make_unique<ExplorerListViewState>(RemoteItem(remote, s("x")), cryptFolder(remote, path));
        side.names = std::make_unique<ListingCryptNames>(side.state.get());
        // The spy is connected before loading starts, so a signal sent early is not missed.
        QSignalSpy resolved(side.names.get(), &ListingCryptNames::resolved);
        side.state->loadListChildren();
        // Runs the event loop for up to 20 seconds until the listing has ended and names were
        // resolved at least once. EXPECT is used because ASSERT cannot return from a function with
        // a result.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !side.state->isLoading() && resolved.count() > 0; }, 20000));
        return side;
    }
    // Returns an empty string if the call fails or does not give exactly one name, so a test can
    // check for failure with isEmpty.
    static QString encode(const char* cryptRemote, const QString& name)
    {
        const auto answer = test::awaitTask(API::cryptEncode(s(cryptRemote), { name }));
        return answer && answer->size() == 1 ? answer->first() : QString();
    }

    FetchRemoteList list;
};

} // namespace

TEST_F(ListingCryptNamesTest, TheStorageFolderShowsPlainNamesAndTheirPairs)
{
    put("vault:", "a.txt");
    put("vault:", "docs/inner.txt");
    // Copied straight into the storage folder, past the crypt, so its name is not an encrypted one
    // and must be shown as the odd one out.
    put("local:", "store/direct.txt");
    const QString encA = encode("vault", s("a.txt"));
    const QString encDocs = encode("vault", s("docs"));
    ASSERT_FALSE(encA.isEmpty());

    Side storage = open(s("local"), s("store"));
    EXPECT_TRUE(storage.names->showDecryptedNames());
    EXPECT_EQ(storage.names->view(), CryptView::encrypted);
    ASSERT_TRUE(storage.row(encA));
    EXPECT_EQ(storage.names->decoration(*storage.row(encA)), (CryptRowDecoration { true, false, s("a.txt"), false }));
    EXPECT_EQ(storage.names->decoration(*storage.row(encDocs)).plainName, s("docs"));
    EXPECT_EQ(storage.names->decoration(*storage.row(s("direct.txt"))), (CryptRowDecoration { false, false, {}, true }));
    // The id joins the crypt's name and the storage path with a bar. Both sides must arrive at the
    // same text, as that is what links two separate listings.
    EXPECT_EQ(storage.names->pairingId(), s("vault|store"));

    Side crypt = open(s("vault"), QString());
    EXPECT_EQ(crypt.names->view(), CryptView::decrypted);
    // The plain name is empty here, because the row already carries it as its own name.
    EXPECT_EQ(crypt.names->decoration(*crypt.row(s("a.txt"))), (CryptRowDecoration { true, true, {}, false }));
    EXPECT_EQ(crypt.names->pairingName(s("a.txt")), encA);
    EXPECT_EQ(crypt.names->pairingId(), s("vault|store"));

    // Selecting a.txt in the crypt remote marks its stored counterpart; two
    // selected items clear the mark.
    crypt.names->updatePairing({ *crypt.row(s("a.txt")) });
    EXPECT_TRUE(storage.names->isPaired(*storage.row(encA)));
    EXPECT_FALSE(storage.names->isPaired(*storage.row(s("direct.txt"))));
    EXPECT_FALSE(crypt.names->isPaired(*crypt.row(s("docs"))));
    // The side where the selection was made marks its own row too.
    EXPECT_TRUE(crypt.names->isPaired(*crypt.row(s("a.txt"))));
    crypt.names->updatePairing({ *crypt.row(s("a.txt")), *crypt.row(s("docs")) });
    EXPECT_FALSE(storage.names->isPaired(*storage.row(encA)));

    // A sub-folder: the crypt side encrypts its path to find the same pair.
    Side innerCrypt = open(s("vault"), s("docs"));
    Side innerStorage = open(s("local"), s("store/") + encDocs);
    // The id holds the stored, encrypted folder name, so the crypt side has to translate docs
    // while the storage side has it in its path.
    EXPECT_EQ(innerCrypt.names->pairingId(), s("vault|store/") + encDocs);
    EXPECT_EQ(innerStorage.names->pairingId(), innerCrypt.names->pairingId());
    // The other direction: a selection in storage marks the crypt row. The bare file name is
    // enough to encode, since a crypt encrypts each path segment on its own.
    innerStorage.names->updatePairing({ *innerStorage.row(encode("vault", s("inner.txt"))) });
    EXPECT_TRUE(innerCrypt.names->isPaired(*innerCrypt.row(s("inner.txt"))));
}

TEST_F(ListingCryptNamesTest, ObfuscatedNamesAndPlainFoldersAreLeftAlone)
{
    put("blur:", "b.txt");
    Side obfuscated = open(s("local"), s("blurred"));
    EXPECT_FALSE(obfuscated.names->showDecryptedNames());
    EXPECT_EQ(obfuscated.names->view(), CryptView::none);
    // The special row comes first and b.txt second, so index 1 below is the stored file.
    ASSERT_EQ(obfuscated.state->children().size(), 2);
    EXPECT_EQ(obfuscated.names->decoration(obfuscated.state->children().at(1)), CryptRowDecoration {});
    // The folder still belongs to a crypt and has a pairing id, even though its names are not
    // decrypted.
    EXPECT_EQ(obfuscated.names->pairingId(), s("blur|blurred"));

    Side plain = open(s("local"), s("plain"));
    EXPECT_EQ(plain.names->view(), CryptView::none);
    // No crypt remote stores anything under plain, so there is nothing to pair it with.
    EXPECT_FALSE(plain.names->pairingId().has_value());
    EXPECT_TRUE(plain.names->decryptedNames().isEmpty());
}
