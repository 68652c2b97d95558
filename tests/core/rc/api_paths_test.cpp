#include "rc/api_paths.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "rc/remote_list_access.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

// A remote list of sftp, drive, alias chains and a Dropbox Business remote.
class ApiPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLookup = RemoteListAccess::getRemoteItem.function();
        savedBusiness = RemoteListAccess::isDropboxBusiness.function();
        remotes.insert(s("box"), { s("sftp"), false, std::nullopt });
        remotes.insert(s("gd"), { s("drive"), false, std::nullopt });
        remotes.insert(s("a1"), { s("alias"), false, s("box:") });
        remotes.insert(s("a2"), { s("alias"), false, s("a1:") });
        remotes.insert(s("a3"), { s("alias"), false, s("a2:") });
        remotes.insert(s("a4"), { s("alias"), false, s("a3:") });
        remotes.insert(s("home"), { s("alias"), false, s("box:/home") });
        remotes.insert(s("drv"), { s("alias"), false, s("C:/") });
        remotes.insert(s("dbx"), { s("dropbox"), false, std::nullopt });
        RemoteListAccess::getRemoteItem = [this](const QString& name) -> std::optional<RemoteListEntry> {
            const QString key = deleteColonInString(name);
            if (!remotes.contains(key))
                return std::nullopt;
            return remotes.value(key);
        };
        RemoteListAccess::isDropboxBusiness = [](const QString& name) { return name == s("dbx"); };
    }
    void TearDown() override
    {
        RemoteListAccess::getRemoteItem = savedLookup;
        RemoteListAccess::isDropboxBusiness = savedBusiness;
    }

    QHash<QString, RemoteListEntry> remotes;
    decltype(RemoteListAccess::getRemoteItem)::Function savedLookup;
    decltype(RemoteListAccess::isDropboxBusiness)::Function savedBusiness;
};

TEST_F(ApiPathsTest, PrepareFs)
{
    EXPECT_EQ(API::prepareFs(s("/")), s("/"));
    EXPECT_EQ(API::prepareFs(s("C:/")), s("C:/"));
    EXPECT_EQ(API::prepareFs(s("gdrive")), s("gdrive:"));
    EXPECT_EQ(API::prepareFs(s("gdrive:")), s("gdrive:"));
    EXPECT_EQ(API::prepareFs(s("dbx")), s("dbx:/"));
    EXPECT_EQ(API::prepareFs(s("dbx:")), s("dbx:/"));
    EXPECT_EQ(API::prepareFs(s("loc:/")), s("loc:/"));
    EXPECT_EQ(API::_withDropboxBusinessRoot(s("dbx:Team/x")), s("dbx:/Team/x"));
    EXPECT_EQ(API::_withDropboxBusinessRoot(s("gd:Team/x")), s("gd:Team/x"));
    EXPECT_EQ(API::_withDropboxBusinessRoot(s("/Users/me")), s("/Users/me"));
}

TEST_F(ApiPathsTest, MountFsFollowsWrappersAtMostThreeHops)
{
    EXPECT_EQ(API::mountRootStyleOf(s("")), MountRootStyle::canonical);
    EXPECT_EQ(API::mountRootStyleOf(s("unknown")), MountRootStyle::canonical);
    EXPECT_EQ(API::mountRootStyleOf(s("a3")), MountRootStyle::rootOnly);
    EXPECT_EQ(API::mountRootStyleOf(s("a4")), MountRootStyle::canonical);
    EXPECT_EQ(API::mountRootStyleOf(s("home")), MountRootStyle::canonical); // a target with a folder
    EXPECT_EQ(API::mountRootStyleOf(s("drv")), MountRootStyle::canonical);

    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "box", "/", "box:/" },       { "box", "", "box:" },      { "box", "/home/me/", "box:home/me" },
        { "gd", "/", "gd:" },          { "gd", "/Docs/", "gd:Docs" }, { "a1", "/", "a1:/" },
        { "a4", "/", "a4:" },          { "dbx", "/", "dbx:/" },    { "dbx", "Team/x", "dbx:/Team/x" },
    };
    for (const auto& [name, folder, fs] : cases)
        EXPECT_EQ(API::prepareMountFs(s(name), s(folder)), s(fs)) << name << " " << folder;
}

TEST(ApiPathsHost, FileCallsFollowTheSelectedHostSystem)
{
    ConnectionController controller(nullptr, nullptr);
    ConnectionController::setInstance(&controller);
    auto windows = std::make_shared<ConnectionInfo>();
    windows->setOs(s("windows"));
    controller.setSelectedConnection(windows);
    EXPECT_EQ(getFsPath(s("C:/"), s("D:/x")), std::make_pair(s("D:/"), s("x")));
    EXPECT_EQ(makeFsString(s("C:/"), s("Users")), std::make_pair(s("C:/Users"), true));
    windows->setOs(s("linux"));
    EXPECT_EQ(getFsPath(s("C:/"), s("D:/x")), std::make_pair(s("C:/"), s("D:/x")));
    ConnectionController::setInstance(nullptr);
}

} // namespace
