// Showing a local item in the file manager: a folder opens, anything else is
// shown selected in its folder, and the item itself never reaches the
// desktop's opener (which would run a script or a .desktop file).
#include "platform/desktop_open.h"
#include "platform/linux_platform.h"

#include "support/temp_environment.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Records what it is asked to show and to open. Without a file manager
// service it takes the plain fallback (the folder opened with the desktop's
// handler), which openUrl records instead of opening.
class RevealRecordingPlatform : public LinuxPlatform {
public:
    bool revealInFileManager(const QString& path, bool selectItem) override
    {
        revealed.append({ path, selectItem });
        return Platform::revealInFileManager(path, selectItem);
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url.toLocalFile());
        return true;
    }
    QList<std::pair<QString, bool>> revealed;
    QStringList opened;
};

class DesktopOpenTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::setInstance(&platform); }
    void TearDown() override { Platform::setInstance(nullptr); }

    QString writeFile(const QString& name, const QByteArray& data, bool executable)
    {
        const QString path = folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    test::TempEnvironment environment;
    QString folder = environment.makeDir(s("shown"));
    RevealRecordingPlatform platform;
};

TEST_F(DesktopOpenTest, AFileIsShownSelectedInItsFolderAndNeverOpened)
{
    const QString script = writeFile(s("run.sh"), "#!/bin/sh\ntouch ran\n", true);
    const QString launcher = writeFile(s("app.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n", true);
    const QString plain = writeFile(s("notes.txt"), "text", false);
    for (const QString& path : { script, launcher, plain }) {
        platform.revealed.clear();
        platform.opened.clear();
        // As the listing passes it: the local remote "/" and the path below it.
        openInFileManager(s("/"), path.mid(1));
        ASSERT_EQ(platform.revealed.size(), 1) << path.toStdString();
        EXPECT_EQ(platform.revealed[0], std::make_pair(path, true));
        EXPECT_EQ(platform.opened, QStringList { folder }) << path.toStdString();
    }
}

TEST_F(DesktopOpenTest, AFolderOpensAsItself)
{
    const QString sub = environment.makeDir(s("shown/sub folder"));
    openInFileManager(s("/"), sub.mid(1) + u'/');
    ASSERT_EQ(platform.revealed.size(), 1);
    EXPECT_EQ(platform.revealed[0], std::make_pair(sub, false));
    EXPECT_EQ(platform.opened, QStringList { sub });
}

} // namespace
