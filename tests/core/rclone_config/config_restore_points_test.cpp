#include "rclone_config/config_restore_points.h"
#include "support/text.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

std::chrono::system_clock::time_point utc(qint64 msSinceEpoch)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(msSinceEpoch));
}

class ConfigRestorePointsTest : public ::testing::Test {
protected:
    void SetUp() override { savedNow = ConfigRestorePoints::now.function(); }
    void TearDown() override { ConfigRestorePoints::now = savedNow; }

    // The clock moves on by `step` at every save, from `start`.
    void clockFrom(qint64 startMs, qint64 stepMs)
    {
        auto next = std::make_shared<qint64>(startMs);
        ConfigRestorePoints::now = [next, stepMs] {
            const auto at = utc(*next);
            *next += stepMs;
            return at;
        };
    }
    QStringList storeEntries() const
    {
        return secure.getKeys().filter(QRegularExpression(s("^remoteRestorePoint\\.")));
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    QString folder = environment.root() + s("/support/remote_restore_points");
    ConfigRestorePoints store { std::make_shared<SecureStorageRestorePointSecrets>(&secure), folder };
    std::function<std::chrono::system_clock::time_point()> savedNow;
};

TEST_F(ConfigRestorePointsTest, ElevenSavesKeepTheNewestTenAndNoSecretInTheFiles)
{
    clockFrom(1'700'000'000'000, 1000);
    for (int i = 0; i < 11; ++i) {
        const json before { { "r" + std::to_string(i), { { "type", "s3" }, { "secret_access_key", "sk-" + std::to_string(i) } } },
                            { "gone", nullptr } };
        store.save(before, s("import-%1.conf").arg(i));
    }

    EXPECT_EQ(files().size(), 10);
    EXPECT_EQ(storeEntries().size(), 10);
    const QList<ConfigRestorePoint> points = store.list();
    ASSERT_EQ(points.size(), 10);
    EXPECT_EQ(points.first().source, s("import-10.conf"));
    EXPECT_EQ(points.last().source, s("import-1.conf"));
    for (const QString& name : files()) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("sk-")) << name.toStdString();
    }

    const json remotes = points.first().readRemotes();
    EXPECT_EQ(remotes, json::parse(R"({"r10": {"type": "s3", "secret_access_key": "sk-10"}, "gone": null})"));

    // Without its store entry (the encrypted store was reset) a point cannot be undone.
    ASSERT_TRUE(secure.remove(points.first().secretKey));
    try {
        points.first().readRemotes();
        FAIL() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Bad state: restore point data for import-10.conf is missing");
    }
    points.at(1).discard();
    EXPECT_EQ(store.list().size(), 9);
    EXPECT_EQ(storeEntries().size(), 8);
}

TEST_F(ConfigRestorePointsTest, OrderFollowsUtcAcrossADaylightSavingChange)
{
    // In Berlin the clocks go back from 03:00 CEST to 02:00 CET on 2026-10-25:
    // the second point is 20 minutes later but reads earlier on the wall clock.
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const qint64 first = QDateTime(QDate(2026, 10, 25), QTime(0, 50), Qt::UTC).toMSecsSinceEpoch();
    const qint64 second = QDateTime(QDate(2026, 10, 25), QTime(1, 10, 0, 250), Qt::UTC).toMSecsSinceEpoch();
    ConfigRestorePoints keepOne(std::make_shared<SecureStorageRestorePointSecrets>(&secure), folder, 1);
    ConfigRestorePoints::now = [first] { return utc(first); };
    keepOne.save(json::object(), s("older.conf"));
    ConfigRestorePoints::now = [second] { return utc(second) + std::chrono::microseconds(7); };
    const ConfigRestorePoint newest = keepOne.save(json::object(), s("newer.conf"));

    const QList<ConfigRestorePoint> points = keepOne.list();
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();

    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first().source, s("newer.conf"));
    EXPECT_EQ(points.first().createdAtUs, second * 1000 + 7);
    EXPECT_EQ(newest.secretKey, s("remoteRestorePoint.2026-10-25T01-10-00-250007Z"));
    EXPECT_EQ(files(), QStringList { s("restore_2026-10-25T01-10-00-250007Z.json") });
    QFile file(newest.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(json::parse(file.readAll().toStdString())["createdAt"], "2026-10-25T02:10:00.250007+01:00");
}

TEST_F(ConfigRestorePointsTest, StrayAndBrokenFilesAreSkipped)
{
    clockFrom(1'700'000'000'000, 1000);
    store.save(json { { "a", nullptr } }, s("good.conf"));
    const auto write = [this](const char* name, const QByteArray& content) {
        QFile file(folder + u'/' + s(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("notes.json", R"({"secretKey": "x", "createdAt": "2020-01-01T00:00:00.000"})");
    write("restore_broken.json", "{not json");
    write("restore_nokey.json", R"({"createdAt": "2020-01-01T00:00:00.000", "source": "x"})");
    write("restore_badtime.json", R"({"secretKey": "k", "createdAt": "yesterday"})");
    // An older file without a zone is read as local time; no source is "".
    write("restore_old.json", R"({"secretKey": "k2", "createdAt": "2020-01-01T00:00:00.000"})");

    const QList<ConfigRestorePoint> points = store.list();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].source, s("good.conf"));
    EXPECT_EQ(points[1].secretKey, s("k2"));
    EXPECT_EQ(points[1].source, QString());
    EXPECT_EQ(points[1].createdAt, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime));
}

TEST_F(ConfigRestorePointsTest, NoStoreNoRestorePoint)
{
    const auto savedStore = SecureStorageRestorePointSecrets::processStore.function();
    SecureStorageRestorePointSecrets::processStore = [] { return static_cast<SecureSharedPreferences*>(nullptr); };
    ConfigRestorePoints notReady(std::make_shared<SecureStorageRestorePointSecrets>(), folder);
    try {
        notReady.save(json { { "a", nullptr } }, s("x.conf"));
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Bad state: secure storage is not ready");
    }
    SecureStorageRestorePointSecrets::processStore = savedStore;
    EXPECT_TRUE(files().isEmpty());
}

TEST(ConfigRestorePlan, BringsSavedRemotesBackAndLeavesOthers)
{
    const json saved = json::parse(R"({
        "added": null,
        "replaced": {"type": "alias", "remote": "/old"},
        "deleted": {"type": "memory"},
        "unchanged": {"type": "memory", "n": "1"},
        "never": null
    })");
    const json current = json::parse(R"({
        "added": {"type": "memory"},
        "replaced": {"type": "alias", "remote": "/new"},
        "unchanged": {"n": 1, "type": "memory"},
        "bystander": {"type": "memory"}
    })");
    const QList<ConfigOp> expected {
        ConfigOp::remove(s("added")),
        ConfigOp::create(s("deleted"), saved["deleted"]),
        ConfigOp::remove(s("replaced")),
        ConfigOp::create(s("replaced"), saved["replaced"]),
    };
    EXPECT_EQ(planRestore(saved, current), expected);
    EXPECT_TRUE(planRestore(json { { "unchanged", saved["unchanged"] } }, current).isEmpty());

    const QList<ConfigOp> plan { ConfigOp::remove(s("replaced")), ConfigOp::create(s("replaced"), json::object()),
                                 ConfigOp::create(s("fresh"), json::object()) };
    EXPECT_EQ(touchedBefore(plan, current),
              json::parse(R"({"replaced": {"type": "alias", "remote": "/new"}, "fresh": null})"));
}

} // namespace
