#include "base/preferences.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    test::TempEnvironment environment;
    QString path = environment.root() + QStringLiteral("/prefs/preferences.ini");
};

TEST_F(PreferencesTest, EveryTypeSurvivesAFreshInstanceOnTheSameFile)
{
    {
        Preferences writer(path);
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.name"), QStringLiteral("a=b; \"c\", d\n\te")));
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.at"), QStringLiteral("@b:true")));
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.empty"), QString()));
        EXPECT_TRUE(writer.setBool(QStringLiteral("tovir.flag"), true));
        EXPECT_TRUE(writer.setInt(QStringLiteral("serverPort"), 5583));
        EXPECT_TRUE(writer.setInt(QStringLiteral("big"), -9007199254740993LL));
        EXPECT_TRUE(writer.setDouble(QStringLiteral("ratio"), 0.1));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("one"), { QStringLiteral("only, item") }));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("none"), {}));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("tabs_0"), { QStringLiteral("x"), QStringLiteral("@y") }));
    }
    Preferences reader(path);
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.name")), QStringLiteral("a=b; \"c\", d\n\te"));
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.at")), QStringLiteral("@b:true"));
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.empty")), QString());
    EXPECT_EQ(reader.getBool(QStringLiteral("tovir.flag")), true);
    EXPECT_EQ(reader.getInt(QStringLiteral("serverPort")), 5583);
    EXPECT_EQ(reader.getInt(QStringLiteral("big")), -9007199254740993LL);
    EXPECT_EQ(reader.getDouble(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(reader.getDouble(QStringLiteral("serverPort")), 5583.0);
    EXPECT_EQ(reader.getStringList(QStringLiteral("one")), QStringList { QStringLiteral("only, item") });
    EXPECT_EQ(reader.getStringList(QStringLiteral("none")), QStringList {});
    EXPECT_EQ(reader.getStringList(QStringLiteral("tabs_0")), (QStringList { QStringLiteral("x"), QStringLiteral("@y") }));
    EXPECT_EQ(reader.getString(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(reader.getBool(QStringLiteral("missing")), std::nullopt);
}

TEST_F(PreferencesTest, ReadingAnotherTypeThrows)
{
    Preferences store(path);
    store.setBool(QStringLiteral("b"), false);
    store.setString(QStringLiteral("s"), QStringLiteral("12"));
    store.setStringList(QStringLiteral("l"), { QStringLiteral("a") });
    EXPECT_THROW(store.getString(QStringLiteral("b")), PreferenceTypeError);
    EXPECT_THROW(store.getInt(QStringLiteral("s")), PreferenceTypeError);
    EXPECT_THROW(store.getBool(QStringLiteral("s")), PreferenceTypeError);
    EXPECT_THROW(store.getString(QStringLiteral("l")), PreferenceTypeError);
    EXPECT_THROW(store.getStringList(QStringLiteral("s")), PreferenceTypeError);
}

TEST_F(PreferencesTest, FileIsPrivateAndChangesReachOtherInstances)
{
    Preferences first(path);
    Preferences second(path);
    first.setString(QStringLiteral("secure_salt"), QStringLiteral("abc"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    second.reload();
    EXPECT_EQ(second.getString(QStringLiteral("secure_salt")), QStringLiteral("abc"));
    EXPECT_TRUE(second.getKeys().contains(QStringLiteral("secure_salt")));

    second.remove(QStringLiteral("secure_salt"));
    first.reload();
    EXPECT_FALSE(first.containsKey(QStringLiteral("secure_salt")));

    first.setInt(QStringLiteral("a"), 1);
    first.setInt(QStringLiteral("b"), 2);
    EXPECT_TRUE(first.clear());
    EXPECT_TRUE(first.getKeys().isEmpty());
}

TEST_F(PreferencesTest, ProcessInstanceFollowsTheConfigFolder)
{
    Preferences::resetInstance();
    EXPECT_EQ(Preferences::instance().filePath(), environment.configHome() + QStringLiteral("/Cirrodesk/preferences.ini"));
    Preferences::instance().setBool(QStringLiteral("x"), true);
    EXPECT_TRUE(QFile::exists(Preferences::instance().filePath()));
    Preferences::resetInstance();
}

} // namespace
