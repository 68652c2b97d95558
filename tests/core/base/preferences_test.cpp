#include "base/preferences.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "base/secure_storage.h"

#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>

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

// Another process (here: a write that goes around this store) added a key
// after this store last read the file: a clear removes it too, since the
// application reset relies on a clear leaving nothing behind.
TEST_F(PreferencesTest, AClearAlsoRemovesKeysAnotherProcessWroteSinceTheLastRead)
{
    Preferences store(path);
    ASSERT_TRUE(store.setInt(QStringLiteral("a"), 1));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("tovir.nextNotificationId=1000\n");
    }
    EXPECT_TRUE(store.clear());
    EXPECT_TRUE(store.getKeys().isEmpty()) << store.getKeys().join(u' ').toStdString();
    Preferences fresh(path);
    EXPECT_TRUE(fresh.getKeys().isEmpty()) << fresh.getKeys().join(u' ').toStdString();
}

// A write rewrites the whole file and waits for the disk. An entry set to
// the value it holds leaves the file as it is (the same file, not a new one
// put in its place), as does the removal of a missing entry; a value another
// process wrote since this store last read the file is still replaced.
TEST_F(PreferencesTest, AnEntrySetToTheValueItHoldsLeavesTheFileAsItIs)
{
    Preferences store(path);
    const auto fileIdentity = [this] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> sets = {
        { "text", [&] { return store.setString(QStringLiteral("t"), QStringLiteral("x")); } },
        { "text starting with @", [&] { return store.setString(QStringLiteral("at"), QStringLiteral("@x")); } },
        { "truth value", [&] { return store.setBool(QStringLiteral("b"), true); } },
        { "whole number", [&] { return store.setInt(QStringLiteral("i"), -7); } },
        { "number", [&] { return store.setDouble(QStringLiteral("d"), 0.1); } },
        { "list", [&] { return store.setStringList(QStringLiteral("l"), { QStringLiteral("a"), QStringLiteral("b, c") }); } },
    };
    for (const auto& [what, set] : sets) {
        ASSERT_TRUE(set()) << what;
        const ino_t written = fileIdentity();
        ASSERT_NE(written, ino_t(0)) << what;
        EXPECT_TRUE(set()) << what;
        EXPECT_EQ(fileIdentity(), written) << what << ": the file was written again for the value it held";
    }
    const ino_t before = fileIdentity();
    EXPECT_TRUE(store.remove(QStringLiteral("never-set")));
    EXPECT_EQ(fileIdentity(), before) << "the file was written for the removal of a missing entry";

    {
        // Another process writes the entry around this store.
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nt=written by another window\n");
        ASSERT_TRUE(file.commit());
    }
    EXPECT_TRUE(store.setString(QStringLiteral("t"), QStringLiteral("x")));
    EXPECT_EQ(Preferences(path).getString(QStringLiteral("t")), QStringLiteral("x"));
    EXPECT_TRUE(store.remove(QStringLiteral("t")));
    EXPECT_FALSE(Preferences(path).containsKey(QStringLiteral("t")));
}

TEST_F(PreferencesTest, ProcessInstanceFollowsTheConfigFolder)
{
    Preferences::resetInstance();
    EXPECT_EQ(Preferences::instance().filePath(), environment.configHome() + QStringLiteral("/Cirrodesk/preferences.ini"));
    Preferences::instance().setBool(QStringLiteral("x"), true);
    EXPECT_TRUE(QFile::exists(Preferences::instance().filePath()));
    Preferences::resetInstance();
}

// ---- a file that cannot be read ------------------------------------------

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

int logRecordsNaming(const QString& text)
{
    int count = 0;
    for (const AppLogRecord& record : Global::appLogger().history())
        count += record.message.contains(text) ? 1 : 0;
    return count;
}

// Foreign contents with nothing readable are kept aside under a dated name,
// untouched; the store starts empty, takes writes again (the encrypted store
// can set itself up over it) and none of the garbage comes back on the next
// start. Only the start that moved it says so.
TEST_F(PreferencesTest, AFileWithNothingReadableIsKeptAsideAndTheStoreStartsEmpty)
{
    QRandomGenerator random(0x5eed);
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    const QList<std::pair<const char*, QByteArray>> damaged {
        { "random bytes", noise },
        { "a text that is not preferences", "Dear diary,\ntoday the settings were lost.\n" },
    };
    const QRegularExpression keptName(QStringLiteral("^preferences\\.ini\\.damaged-\\d{8}-\\d{6}-\\d{3}\\.bak$"));
    const QString folder = QFileInfo(path).absolutePath();
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        writeFile(path, bytes);

        QString kept;
        {
            Preferences store(path);
            ASSERT_TRUE(store.keptDamagedFile().has_value());
            kept = *store.keptDamagedFile();
            EXPECT_TRUE(keptName.match(QFileInfo(kept).fileName()).hasMatch()) << kept.toStdString();
            EXPECT_EQ(QFileInfo(kept).absolutePath(), folder);
            EXPECT_EQ(readAll(kept), bytes);
            EXPECT_EQ(logRecordsNaming(kept), 1);
            EXPECT_TRUE(store.getKeys().isEmpty());
            EXPECT_TRUE(store.setString(QStringLiteral("tovir.theme"), QStringLiteral("light")));
            SecureSharedPreferences secure(store);
            EXPECT_TRUE(secure.setString(QStringLiteral("token"), QStringLiteral("t0k3n")));
        }
        Preferences reopened(path);
        EXPECT_FALSE(reopened.keptDamagedFile().has_value());
        EXPECT_EQ(reopened.getString(QStringLiteral("tovir.theme")), QStringLiteral("light"));
        QStringList keys = reopened.getKeys();
        keys.sort();
        EXPECT_EQ(keys, (QStringList { QStringLiteral("secure_device_id"), QStringLiteral("secure_salt"),
                                       QStringLiteral("secure_token"), QStringLiteral("tovir.theme") }));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("*.bak") }, QDir::Files), QStringList { QFileInfo(kept).fileName() });
        EXPECT_EQ(logRecordsNaming(kept), 1);
    }
}

// Another window may read the file at any moment, and the settings store of
// each window writes under its lock file: the salvage waits for that lock,
// leaves the damaged file in place until then, and puts the readable entries
// in its place in one step, so a reader finds the damaged file or the mended
// one, whole, and never no file or a part of one.
TEST_F(PreferencesTest, TheSalvageWaitsForTheStoresLockAndReplacesTheFileInOneStep)
{
    const QByteArray damaged = "[General]\ntovir.theme=dark\nthis is no entry\ntovir.language=de\n";
    const QByteArray mended = "[General]\ntovir.theme=dark\ntovir.language=de\n";
    writeFile(path, damaged);
    {
        QLockFile held(path + QStringLiteral(".lock"));
        ASSERT_TRUE(held.tryLock(0));
        QFuture<std::optional<QString>> opening = QtConcurrent::run([this] { return Preferences(path).keptDamagedFile(); });
        EXPECT_FALSE(QTest::qWaitFor([&] { return opening.isFinished() || readAll(path) != damaged; }, 1500));
        EXPECT_EQ(readAll(path), damaged);
        held.unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opening.isFinished(); }, 10000));
        const std::optional<QString> kept = opening.result();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(readAll(*kept), damaged);
    }
    EXPECT_EQ(readAll(path), mended);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A reader that keeps looking while the file is salvaged again and again.
    std::atomic<bool> stop = false;
    QFuture<QList<QByteArray>> reading = QtConcurrent::run([this, &stop, damaged, mended] {
        QList<QByteArray> odd;
        while (!stop) {
            QFile file(path);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
            if (bytes != damaged && bytes != mended && !odd.contains(bytes))
                odd.append(bytes);
        }
        return odd;
    });
    auto stopReading = qScopeGuard([&] {
        stop = true;
        reading.waitForFinished();
    });
    for (int round = 0; round < 40; ++round) {
        // Put back in one step too: only the store's own writes are looked at.
        QSaveFile again(path);
        ASSERT_TRUE(again.open(QIODevice::WriteOnly));
        again.write(damaged);
        ASSERT_TRUE(again.commit());
        Preferences store(path);
        ASSERT_TRUE(store.keptDamagedFile().has_value());
        EXPECT_EQ(store.getString(QStringLiteral("tovir.language")), QStringLiteral("de"));
        // The next round's copy gets a name of its own within the same millisecond.
        QFile::remove(*store.keptDamagedFile());
    }
    stopReading.dismiss();
    stop = true;
    EXPECT_EQ(reading.result(), QList<QByteArray>());
}

// The salvage shuts out the other windows' writes by the lock the settings
// store takes around each of its own: that lock is the installed Qt's, found
// beside the file, and a store's write waits for it.
TEST_F(PreferencesTest, AStoresWriteWaitsForTheLockTheSalvageTakes)
{
    {
        Preferences writer(path);
        ASSERT_TRUE(writer.setString(QStringLiteral("tovir.theme"), QStringLiteral("dark")));
    }
    const QByteArray before = readAll(path);
    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    QFuture<bool> writing = QtConcurrent::run([this] {
        Preferences writer(path);
        return writer.setString(QStringLiteral("tovir.language"), QStringLiteral("de"));
    });
    // Quiet period: a write that does not wait for the lock ends in this time.
    EXPECT_FALSE(QTest::qWaitFor([&] { return writing.isFinished(); }, 1000));
    EXPECT_EQ(readAll(path), before);
    held.unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writing.isFinished(); }, 10000));
    EXPECT_TRUE(writing.result());
    EXPECT_EQ(Preferences(path).getString(QStringLiteral("tovir.language")), QStringLiteral("de"));
}

// ---- a damaged file: what can be read stays ------------------------------

// The bytes of the line holding key's entry, its line end included.
std::pair<qsizetype, qsizetype> lineOf(const QByteArray& bytes, const QByteArray& key)
{
    const qsizetype start = bytes.startsWith(key + '=') ? 0 : bytes.indexOf('\n' + key + '=') + 1;
    return { start, bytes.indexOf('\n', start) + 1 };
}

// A file as the stores write it, with settings of every type, a section of
// its own and encrypted values, damaged in the ways a file gets damaged: cut
// short (by a full disk, a copy that stopped), a value that lost its middle,
// bytes that are not the store's own. The file is kept aside once, as it
// was; every entry whose line is intact stays, with its value; the ones lost
// are named; the next start finds nothing damaged.
struct Damage {
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
    QStringList lostKeys; // the entries named as lost (the random tail: not checked)
    bool lostUnnamed;     // what followed a cut is lost without a name
    bool checkLostKeys = true;
};

class DamagedPreferencesFile : public PreferencesTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedPreferencesFile, KeepsItAsideOnceAndStartsWithEveryReadableEntry)
{
    const Damage& damage = GetParam();
    const QString intactPath = environment.root() + QStringLiteral("/intact/preferences.ini");
    {
        Preferences writer(intactPath);
        SecureSharedPreferences secure(writer);
        writer.setInt(QStringLiteral("serverPort"), 5590);
        writer.setString(QStringLiteral("selectedConnection"), QStringLiteral("local"));
        writer.setString(QStringLiteral("tovir.theme"), QStringLiteral("dark"));
        writer.setString(QStringLiteral("tovir.language"), QStringLiteral("de"));
        writer.setBool(QStringLiteral("tovir.launchAtLogin"), true);
        writer.setInt(QStringLiteral("tovir.maxTransfers"), 4);
        writer.setDouble(QStringLiteral("tovir.bandwidth"), 1.5);
        writer.setStringList(QStringLiteral("tovir.excludedFilters"), { QStringLiteral("*.tmp"), QStringLiteral("cache") });
        writer.setString(QStringLiteral("Window/geometry"), QStringLiteral("800x600"));
        ASSERT_TRUE(secure.setString(QStringLiteral("connections"), QStringLiteral("[{\"name\":\"nas\"}]")));
        ASSERT_TRUE(secure.setString(QStringLiteral("token"), QStringLiteral("t0k3n")));
        ASSERT_TRUE(secure.setString(QStringLiteral("tovir.smtpPassword"), QStringLiteral("s3cret")));
    }
    const QByteArray intact = readAll(intactPath);
    const QByteArray bytes = damage.apply(intact);
    ASSERT_NE(bytes, intact);
    writeFile(path, bytes);

    QSettings before(intactPath, QSettings::IniFormat);
    const QStringList allKeys = before.allKeys();
    // An entry stays when its line (and its section's header) is still
    // there, whole, and it is not one of those named as lost.
    const auto stays = [&](const QString& key) {
        if (damage.lostKeys.contains(key))
            return false;
        const QByteArray header = key.contains(u'/') ? "\n[" + key.section(u'/', 0, 0).toUtf8() + "]\n" : "[General]\n";
        const qsizetype sectionStart = intact.indexOf(header);
        const auto [start, end] = lineOf(intact.mid(sectionStart + 1), key.section(u'/', -1).toUtf8());
        const QByteArray line = intact.mid(sectionStart + 1 + start, end - start);
        const qsizetype headerAt = bytes.indexOf(header);
        return headerAt >= 0 && bytes.indexOf('\n' + line, headerAt) >= 0;
    };

    const QString folder = QFileInfo(path).absolutePath();
    QString kept;
    {
        Preferences store(path);
        SecureSharedPreferences secure(store);
        ASSERT_TRUE(store.keptDamagedFile().has_value());
        kept = *store.keptDamagedFile();
        EXPECT_EQ(readAll(kept), bytes);
        EXPECT_EQ(logRecordsNaming(kept), 1);
        if (damage.checkLostKeys) {
            EXPECT_EQ(store.lostKeys(), damage.lostKeys);
        }
        EXPECT_EQ(store.lostUnnamedEntries(), damage.lostUnnamed);

        QSettings after(path, QSettings::IniFormat);
        QStringList expected;
        for (const QString& key : allKeys) {
            if (stays(key))
                expected.append(key);
        }
        QStringList found = after.allKeys();
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
        for (const QString& key : expected)
            EXPECT_EQ(after.value(key), before.value(key)) << key.toStdString();
        if (stays(QStringLiteral("secure_token"))) {
            EXPECT_EQ(secure.getString(QStringLiteral("token")), QStringLiteral("t0k3n"));
        }
        QStringList lostSecrets;
        for (const QString& key : damage.lostKeys) {
            if (key.startsWith(QStringLiteral("secure_")))
                lostSecrets.append(key.mid(7));
        }
        if (damage.checkLostKeys) {
            EXPECT_EQ(secure.lostKeys(), lostSecrets);
        }
    }
    Preferences reopened(path);
    SecureSharedPreferences secure(reopened);
    EXPECT_FALSE(reopened.keptDamagedFile().has_value());
    EXPECT_TRUE(reopened.lostKeys().isEmpty());
    EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("*.bak") }, QDir::Files), QStringList { QFileInfo(kept).fileName() });
    EXPECT_EQ(logRecordsNaming(kept), 1);
}

// The keys of a file's entries in the order its lines hold them.
QStringList entryKeysInFileOrder(const QByteArray& bytes)
{
    QStringList keys;
    QString section;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            const QString name = line.mid(1, line.indexOf(u']') - 1);
            section = name == QLatin1String("General") ? QString() : name + u'/';
        } else if (line.indexOf(u'=') > 0) {
            keys.append(section + line.left(line.indexOf(u'=')));
        }
    }
    return keys;
}

// A file cut short inside any of its lines may have lost exactly the entries
// from that line on, whatever order the settings store gave its sections
// and keys. An entry that was never stored is told by the one the store
// writes after it (in the file written with it).
TEST_F(PreferencesTest, AFileCutShortMayHaveLostTheEntriesFromTheCutOnAndNoOthers)
{
    const QString wholePath = environment.root() + QStringLiteral("/whole/preferences.ini");
    // Sections made, and keys set, out of the order of their names.
    const QStringList stored { QStringLiteral("zeta/b"), QStringLiteral("tovir.theme"), QStringLiteral("alpha/x"),
                               QStringLiteral("Window/geometry"), QStringLiteral("serverPort"), QStringLiteral("zeta/a"),
                               QStringLiteral("secure_tovir.appLockEnabled"), QStringLiteral("alpha/c") };
    const QStringList neverStored { QStringLiteral("aaa"), QStringLiteral("tovir.m"), QStringLiteral("zzz"),
                                    QStringLiteral("alpha/b"), QStringLiteral("beta/c"), QStringLiteral("zeta/c"),
                                    QStringLiteral("Window/a") };
    {
        Preferences writer(wholePath);
        for (const QString& key : stored)
            ASSERT_TRUE(writer.setString(key, QStringLiteral("value of ") + key));
    }
    const QByteArray whole = readAll(wholePath);
    const QStringList order = entryKeysInFileOrder(whole);
    ASSERT_EQ(QSet<QString>(order.begin(), order.end()), QSet<QString>(stored.begin(), stored.end())) << whole.constData();
    // The key that follows each never stored one in the file written with it.
    QHash<QString, QString> followedBy;
    for (const QString& key : neverStored) {
        const QString withKeyPath = environment.root() + QStringLiteral("/with/") + QString::number(followedBy.size()) + QStringLiteral(".ini");
        writeFile(withKeyPath, whole);
        {
            Preferences writer(withKeyPath);
            ASSERT_TRUE(writer.setString(key, QStringLiteral("value")));
        }
        const QStringList withKey = entryKeysInFileOrder(readAll(withKeyPath));
        const qsizetype at = withKey.indexOf(key);
        ASSERT_GE(at, 0);
        followedBy.insert(key, at + 1 < withKey.size() ? withKey.at(at + 1) : QString());
    }

    const QList<QByteArray> lines = whole.split('\n');
    qsizetype lineStart = 0;
    int entriesBefore = 0;
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) {
            lineStart += line.size() + 1;
            continue;
        }
        SCOPED_TRACE("cut inside: " + line.toStdString());
        writeFile(path, whole.left(lineStart + line.size() / 2 + 1));
        {
            Preferences store(path);
            // The entries from the one cut on.
            const QStringList lost = order.mid(entriesBefore);
            for (const QString& key : stored)
                EXPECT_EQ(store.mayHaveLost(key), lost.contains(key)) << key.toStdString();
            // A key never stored had its place before the one that follows
            // it: before an entry read whole, it was not lost; after the
            // cut line, it may have been. (Before the entry cut short, as
            // much of that key as is left tells.)
            const bool cutInsideAnEntry = !line.startsWith('[');
            for (const QString& key : neverStored) {
                const QString next = followedBy.value(key);
                const qsizetype nextAt = next.isEmpty() ? order.size() : order.indexOf(next);
                if (nextAt < entriesBefore) {
                    EXPECT_FALSE(store.mayHaveLost(key)) << key.toStdString();
                } else if (nextAt > entriesBefore || !cutInsideAnEntry) {
                    EXPECT_TRUE(store.mayHaveLost(key)) << key.toStdString();
                }
            }
        }
        for (const QString& leftOver : QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral("*.bak") }, QDir::Files))
            QFile::remove(QFileInfo(path).absolutePath() + u'/' + leftOver);
        if (!line.startsWith('['))
            ++entriesBefore;
        lineStart += line.size() + 1;
    }
    EXPECT_EQ(entriesBefore, order.size());
}

QByteArray cutInsideLineOf(const QByteArray& bytes, const QByteArray& key)
{
    const auto [start, end] = lineOf(bytes, key);
    return bytes.left(start + key.size() + 1 + (end - start - key.size() - 2) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    CutPoints, DamagedPreferencesFile,
    ::testing::Values(
        Damage { "CutInsideASectionHeader",
                 [](const QByteArray& bytes) { return bytes.left(bytes.indexOf("[Window]") + 5); }, {}, true },
        Damage { "CutInsideAValue", [](const QByteArray& bytes) { return cutInsideLineOf(bytes, "tovir.language"); },
                 { QStringLiteral("tovir.language") }, true },
        Damage { "CutInsideAnEncryptedValue",
                 [](const QByteArray& bytes) { return cutInsideLineOf(bytes, "secure_token"); },
                 { QStringLiteral("secure_token") }, true },
        Damage { "CutInsideAKey",
                 [](const QByteArray& bytes) { return bytes.left(lineOf(bytes, "tovir.theme").first + 8); },
                 { QStringLiteral("tovir.th") }, true },
        // The line is whole but the value lost its middle: only the
        // encrypted store can tell, since it no longer decrypts.
        Damage { "AnEncryptedValueThatLostItsMiddle",
                 [](const QByteArray& bytes) {
                     const auto [start, end] = lineOf(bytes, "secure_token");
                     const qsizetype valueStart = start + QByteArray("secure_token=").size();
                     const qsizetype length = end - 1 - valueStart;
                     return bytes.left(valueStart + length / 3) + bytes.mid(valueStart + 2 * length / 3);
                 },
                 { QStringLiteral("secure_token") }, false },
        Damage { "ANulByteInsideAValue",
                 [](const QByteArray& bytes) {
                     QByteArray damaged = bytes;
                     damaged[lineOf(bytes, "tovir.theme").first + 13] = '\0';
                     return damaged;
                 },
                 { QStringLiteral("tovir.theme") }, false },
        // An editor saved it with a byte order mark, which the store's own
        // reading cannot take: only the mark is left out.
        Damage { "AByteOrderMarkBeforeTheFirstLine", [](const QByteArray& bytes) { return "\xEF\xBB\xBF" + bytes; },
                 {}, false },
        // A value of a serialised type, which the store never writes and
        // whose reading may ask for any amount of memory (the length below
        // asks for gigabytes), also when an escape spells its "@" or it is
        // one element of a list.
        Damage { "AValueOfASerialisedType",
                 [](const QByteArray& bytes) {
                     const auto [start, end] = lineOf(bytes, "tovir.theme");
                     return bytes.left(start) + "tovir.theme=@Variant(\\0\\0\\0\\t7f\\0\\0\\0\\x18QString)\n"
                         + bytes.mid(end);
                 },
                 { QStringLiteral("tovir.theme") }, false },
        Damage { "AnEscapedSerialisedValueInAList",
                 [](const QByteArray& bytes) {
                     const auto [start, end] = lineOf(bytes, "tovir.language");
                     return bytes.left(start) + "tovir.language=de, \\x40Variant(\\0\\0\\0\\n)\n" + bytes.mid(end);
                 },
                 { QStringLiteral("tovir.language") }, false },
        Damage { "RandomBytesAfterValidLines",
                 [](const QByteArray& bytes) {
                     QRandomGenerator random(0xd1ce);
                     QByteArray noise(512, Qt::Uninitialized);
                     for (char& byte : noise)
                         byte = char(random.bounded(256));
                     return bytes + noise;
                 },
                 {}, true, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A file edited by hand that still reads (a line gone, a comment, blank lines,
// nothing at all) is the user's own and stays where it is.
TEST_F(PreferencesTest, AHandEditedFileThatStillReadsStaysInPlace)
{
    const QList<QByteArray> edited { "[General]\n; moved to the new laptop\n\ntovir.theme=dark\n",
                                     "[General]\ntovir.theme=dark\nmail=me@example.com\ntag=@@s:@home\nlist=a, b@c\n",
                                     "[General]\r\ntovir.theme=dark\r\n", "" };
    for (const QByteArray& bytes : edited) {
        SCOPED_TRACE(bytes.constData());
        writeFile(path, bytes);
        Preferences store(path);
        EXPECT_FALSE(store.keptDamagedFile().has_value());
        EXPECT_EQ(store.getString(QStringLiteral("tovir.theme")),
                  bytes.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("dark")));
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral("*.bak") }, QDir::Files).isEmpty());
    }
}

} // namespace
