#include "base/preferences.h"
#include "base/preferences_file_salvage.h"
#include "base/private_file.h"
#include "base/secure_storage.h"

#include "base/console_line.h"
#include "base/dprint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>

namespace cirrodesk {

namespace {

std::unique_ptr<Preferences>& processPreferences()
{
    static std::unique_ptr<Preferences> store;
    return store;
}

// Type markers keep the stored type of entries that INI would otherwise turn
// into plain text: "@b:" bool, "@i:" integer, "@d:" double, "@l:" list. Plain
// text that itself starts with "@" is written as "@s:" + text.
const QString kBool = QStringLiteral("@b:");
const QString kInt = QStringLiteral("@i:");
const QString kDouble = QStringLiteral("@d:");
const QString kList = QStringLiteral("@l:");
const QString kString = QStringLiteral("@s:");

// The section headers and keys of an INI text, line for line, without the
// values: where the settings store writes a key does not depend on them.
QByteArray iniLayoutOf(const QByteArray& text)
{
    QByteArray layout;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype equals = line.indexOf('=');
        if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith(';') || equals < 0)
            layout += line;
        else
            layout += line.left(equals + 1);
        layout += '\n';
    }
    return layout;
}

// Whether an INI layout holds `key`, or the settings store, writing the
// layout's entries together with that key, writes one of them after it.
// Asked of the store itself on a scratch copy: the order of its sections and
// keys is its own, and the file was written in it. False when it cannot be
// found.
bool iniKeyStandsAmongEntries(const QByteArray& layout, const QString& key)
{
    const QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString path = folder.filePath(QStringLiteral("layout.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(layout) != layout.size())
            return false;
    }
    const QByteArray mark = QByteArrayLiteral("cirrodesk-place-of-the-key");
    {
        QSettings scratch(path, QSettings::IniFormat);
        if (scratch.contains(key))
            return true;
        scratch.setValue(key, QString::fromLatin1(mark));
        scratch.sync();
        if (scratch.status() != QSettings::NoError)
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool afterKey = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!afterKey) {
            afterKey = trimmed.endsWith('=' + mark);
            continue;
        }
        if (!trimmed.isEmpty() && !trimmed.startsWith('[') && !trimmed.startsWith(';'))
            return true;
    }
    return false;
}

QString typeError(const QString& key, const char* type)
{
    return QStringLiteral("Preference \"%1\" is not a %2").arg(key, QLatin1String(type));
}

} // namespace

Preferences::Preferences(const QString& filePath)
    : _filePath(filePath)
{
    ensurePrivateFile();
    openSalvagingDamage();
}

void Preferences::openSalvagingDamage()
{
    QByteArray bytes;
    {
        QFile file(_filePath);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (salvagePreferencesFile(bytes).damaged) {
        // Written back as it is, the damage would stay in the file for good
        // (garbage read as entries, a value cut short taken for the whole):
        // the file is kept aside as it was and the store goes on with the
        // lines that still read. Looked at again under the store's lock:
        // another window may have mended it meanwhile.
        QLockFile lock(lockFilePath());
        lock.lock();
        {
            QFile file(_filePath);
            bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        const PreferencesFileSalvage salvage = salvagePreferencesFile(bytes);
        if (salvage.damaged) {
            _lostKeys = salvage.lostKeys;
            _lostUnnamedEntries = salvage.lostUnnamedEntries;
            // The entry cut short marks the place of the cut: as far as its
            // key goes, it stands among the entries read.
            if (salvage.cutShort)
                _cutFileLayout = iniLayoutOf(salvage.text)
                    + (salvage.cutEntryKey.isEmpty() ? QByteArray() : salvage.cutEntryKey + "=\n");
            if (keepDamagedFile())
                replaceFileLocked(salvage.text);
        }
    }
    _settings = std::make_unique<QSettings>(_filePath, QSettings::IniFormat);
    // Sections are parsed when first read: reading every key finds what the
    // store's own reading refuses anywhere in the file.
    const QStringList keys = _settings->allKeys();
    if (_settings->status() != QSettings::FormatError)
        return;
    // What the line check let through and the store still cannot read: it
    // starts empty, as the last resort.
    for (const QString& key : keys) {
        if (!_lostKeys.contains(key))
            _lostKeys.append(key);
    }
    _lostUnnamedEntries = true;
    _settings.reset();
    {
        QLockFile lock(lockFilePath());
        lock.lock();
        if (_keptDamagedFile || keepDamagedFile())
            replaceFileLocked({});
    }
    ensurePrivateFile();
    _settings = std::make_unique<QSettings>(_filePath, QSettings::IniFormat);
}

QString Preferences::lockFilePath() const
{
    // The lock the settings store itself takes around each of its writes.
    return _filePath + QStringLiteral(".lock");
}

bool Preferences::replaceFileLocked(const QByteArray& text)
{
    // In one step: a reader finds the old file or the new one, whole, and a
    // write cut short by a crash leaves the old one in place.
    QSaveFile file(_filePath);
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(text) == text.size()
        && file.commit();
    if (!written)
        appLogError(QStringLiteral("The readable entries of the damaged preferences file could not be written back to '%1': ")
                        .arg(_filePath)
                    + file.errorString());
    return written;
}

bool Preferences::mayHaveLost(const QString& key) const
{
    if (_lostKeys.contains(key))
        return true;
    if (!_cutFileLayout)
        return false;
    // Every entry the file held before the cut was read, so an entry the
    // store writes ahead of one of them was not in the file at all.
    return !iniKeyStandsAmongEntries(*_cutFileLayout, key);
}

std::optional<QString> Preferences::keepDamagedFile()
{
    const QString kept = _filePath + QStringLiteral(".damaged-%1.bak")
                                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    const bool done = QFile::copy(_filePath, kept);
    QString line;
    if (done) {
        _keptDamagedFile = kept;
        QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        line = QStringLiteral("The preferences file '%1' is damaged; it was kept as '%2' and every entry that can "
                              "still be read is used")
                   .arg(_filePath, kept);
    } else {
        line = QStringLiteral("The preferences file '%1' is damaged, and it could not be kept aside").arg(_filePath);
    }
    if (!_lostKeys.isEmpty())
        line += QStringLiteral(" (lost: %1)").arg(_lostKeys.join(QStringLiteral(", ")));
    writeConsoleLine(QStringLiteral("Cirrodesk: ") + line);
    appLogError(line);
    if (!done)
        return std::nullopt;
    return kept;
}

bool Preferences::dropDamagedEntries(const QStringList& keys)
{
    if (keys.isEmpty())
        return true;
    for (const QString& key : keys) {
        if (!_lostKeys.contains(key))
            _lostKeys.append(key);
    }
    if (_keptDamagedFile) {
        const QString line = QStringLiteral("Damaged entries of the preferences file '%1' were removed too: %2")
                                 .arg(_filePath, keys.join(QStringLiteral(", ")));
        writeConsoleLine(QStringLiteral("Cirrodesk: ") + line);
        appLogError(line);
    } else {
        _settings->sync();
        keepDamagedFile();
    }
    for (const QString& key : keys)
        _settings->remove(key);
    return commit();
}

Preferences::~Preferences() = default;

Preferences& Preferences::instance()
{
    auto& store = processPreferences();
    if (!store)
        store = std::make_unique<Preferences>(defaultFilePath());
    return *store;
}

void Preferences::resetInstance()
{
    // The process-wide secure store reads and writes through this store:
    // it goes with it rather than keep a reference to a closed one.
    SecureSharedPreferences::resetInstance();
    processPreferences().reset();
}

QString Preferences::defaultFilePath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/Cirrodesk/preferences.ini");
}

void Preferences::ensurePrivateFile() const
{
    // Created readable by its owner only before anything is written; the
    // atomic rewrites keep the permissions of the existing file.
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    createPrivateFileIfAbsent(_filePath);
    QFile::setPermissions(_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool Preferences::commit()
{
    ensurePrivateFile();
    _settings->sync();
    return _settings->status() == QSettings::NoError;
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    if (!_settings->contains(key))
        return std::nullopt;
    const QVariant value = _settings->value(key);
    if (value.typeId() == QMetaType::QStringList)
        throw PreferenceTypeError(typeError(key, "text").toStdString());
    const QString text = value.toString();
    if (text.startsWith(kString))
        return text.mid(kString.size());
    if (text.startsWith(u'@'))
        throw PreferenceTypeError(typeError(key, "text").toStdString());
    return text;
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    if (!_settings->contains(key))
        return std::nullopt;
    const QString text = _settings->value(key).toString();
    if (text == kBool + QStringLiteral("true"))
        return true;
    if (text == kBool + QStringLiteral("false"))
        return false;
    throw PreferenceTypeError(typeError(key, "boolean").toStdString());
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    if (!_settings->contains(key))
        return std::nullopt;
    const QString text = _settings->value(key).toString();
    bool ok = false;
    const qint64 value = text.startsWith(kInt) ? text.mid(kInt.size()).toLongLong(&ok) : 0;
    if (!ok)
        throw PreferenceTypeError(typeError(key, "integer").toStdString());
    return value;
}

std::optional<double> Preferences::getDouble(const QString& key) const
{
    if (!_settings->contains(key))
        return std::nullopt;
    const QString text = _settings->value(key).toString();
    bool ok = false;
    double value = 0;
    if (text.startsWith(kDouble))
        value = text.mid(kDouble.size()).toDouble(&ok);
    else if (text.startsWith(kInt))
        value = double(text.mid(kInt.size()).toLongLong(&ok));
    if (!ok)
        throw PreferenceTypeError(typeError(key, "number").toStdString());
    return value;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const
{
    if (!_settings->contains(key))
        return std::nullopt;
    const QVariant value = _settings->value(key);
    QStringList items = value.toStringList();
    if (items.isEmpty() || !items.first().startsWith(kList))
        throw PreferenceTypeError(typeError(key, "list of texts").toStdString());
    items.removeFirst();
    return items;
}

bool Preferences::store(const QString& key, const QVariant& stored)
{
    // A write rewrites the whole file and waits until the disk has it, which
    // takes seconds while other programs write a lot; the interface sets many
    // entries again to the value they hold (the selected tab on every click).
    // The file is read again first, as every write does (another window may
    // have changed the entry since), and an entry that holds the value
    // already is left as it is.
    _settings->sync();
    if (_settings->status() == QSettings::NoError && _settings->contains(key) && _settings->value(key) == stored)
        return true;
    _settings->setValue(key, stored);
    return commit();
}

bool Preferences::setString(const QString& key, const QString& value)
{
    return store(key, value.startsWith(u'@') ? kString + value : value);
}

bool Preferences::setBool(const QString& key, bool value)
{
    return store(key, kBool + (value ? QStringLiteral("true") : QStringLiteral("false")));
}

bool Preferences::setInt(const QString& key, qint64 value)
{
    return store(key, kInt + QString::number(value));
}

bool Preferences::setDouble(const QString& key, double value)
{
    if (!std::isfinite(value))
        return false;
    return store(key, kDouble + QString::number(value, 'g', 17));
}

bool Preferences::setStringList(const QString& key, const QStringList& value)
{
    // The marker as first item also keeps one-item and empty lists lists.
    QStringList stored { kList };
    stored += value;
    return store(key, stored);
}

bool Preferences::remove(const QString& key)
{
    _settings->sync();
    if (_settings->status() == QSettings::NoError && !_settings->contains(key))
        return true;
    _settings->remove(key);
    return commit();
}

bool Preferences::containsKey(const QString& key) const
{
    return _settings->contains(key);
}

QStringList Preferences::getKeys() const
{
    return _settings->allKeys();
}

bool Preferences::clear()
{
    // A clear removes the keys of the file as this store last read it: a key
    // another window wrote since would survive. So the file is read first,
    // and read again after the write, until nothing is left (another window
    // may write in between; a few rounds settle it).
    for (int round = 0; round < 3; ++round) {
        _settings->sync();
        _settings->clear();
        if (!commit())
            return false;
        _settings->sync();
        if (_settings->allKeys().isEmpty())
            return true;
    }
    return _settings->allKeys().isEmpty();
}

void Preferences::reload()
{
    _settings->sync();
}

} // namespace cirrodesk
