#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace cirrodesk {

// An entry holds a value of another type than the one asked for.
class PreferenceTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's preferences store: typed key-value entries in one file
// (INI under the XDG config folder on Linux), shared by every window process
// and readable by its owner only. Writes reach the file at once, so another
// window process sees them on its next read.
class Preferences {
public:
    explicit Preferences(const QString& filePath);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The process-wide store at defaultFilePath(), opened on first use.
    static Preferences& instance();
    // Closes the process-wide store, and the process-wide secure store over
    // it; the next instance() opens the file at the then current
    // defaultFilePath() (tests use it after changing XDG folders).
    static void resetInstance();
    // $XDG_CONFIG_HOME/Cirrodesk/preferences.ini (~/.config when unset).
    static QString defaultFilePath();

    QString filePath() const { return _filePath; }
    // A damaged file (a line the store never writes, a NUL byte, a file cut
    // short; see salvagePreferencesFile) is kept aside once as
    // "<file>.damaged-<date and time>.bak" when the store opens, and the
    // store starts with every entry that can still be read; the standard
    // error and the application log say so. The path it was kept at, when
    // this store did that.
    std::optional<QString> keptDamagedFile() const { return _keptDamagedFile; }
    // The keys of the entries lost in the damage, as far as they could be
    // read (a key cut short as far as it goes), in the order they were found.
    const QStringList& lostKeys() const { return _lostKeys; }
    // The damage may also have taken entries whose keys it left no trace of
    // (a file cut short loses what followed).
    bool lostUnnamedEntries() const { return _lostUnnamedEntries; }
    // Whether the entry may have been lost to the damage: its key is among
    // the lost, or the file was cut short and the entry's place in it (where
    // the settings store writes that key among the entries read before the
    // cut) comes after all of them.
    bool mayHaveLost(const QString& key) const;
    // Entries whose values turned out to be damaged (an encrypted value that
    // no longer decrypts): the file as it is now is kept aside, unless this
    // store kept one already, the entries are removed and they count as lost.
    // Answers whether the file took the removal.
    bool dropDamagedEntries(const QStringList& keys);

    // Getters answer nullopt for a missing entry and throw PreferenceTypeError
    // when the entry cannot be read as the asked type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Setters and removals answer whether the file took the change.
    bool setString(const QString& key, const QString& value);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    bool containsKey(const QString& key) const;
    QStringList getKeys() const;
    // Removes every entry.
    bool clear();
    // Re-reads the file (picks up what other processes wrote).
    void reload();

private:
    bool commit();
    // Sets the entry to its stored form and writes the file, unless the file
    // holds that already.
    bool store(const QString& key, const QVariant& stored);
    void ensurePrivateFile() const;
    void openSalvagingDamage();
    // Copies the file aside under a dated name; the kept path.
    std::optional<QString> keepDamagedFile();
    QString lockFilePath() const;
    // Puts text in place of the file in one step, readable by its owner
    // only; the caller holds the lock at lockFilePath().
    bool replaceFileLocked(const QByteArray& text);

    QString _filePath;
    std::optional<QString> _keptDamagedFile;
    QStringList _lostKeys;
    bool _lostUnnamedEntries = false;
    // A file cut short: the entries read before the cut, as that file held
    // them (section headers and keys; the values left out), and the key of
    // the one cut short as far as it goes.
    std::optional<QByteArray> _cutFileLayout;
    std::unique_ptr<QSettings> _settings;
};

} // namespace cirrodesk
