#pragma once

// How each kind of setting is read from and written to the preferences, and
// the normalisations its update applies. Internal to the settings state and
// controller.

#include "settings/settings_state.h"

#include "base/preferences.h"

#include <QColor>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <optional>

namespace cirrodesk::settings_detail {

// read<T>(preferences, key): the stored value, nullopt when missing or not a
// valid value; throws PreferenceTypeError for an entry of another type.
// stored(value): the entry written for the value (bool, qint64, QString or
// QStringList, as saveSetting takes them).

struct BoolForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        return preferences.getBool(key);
    }
    static QVariant stored(bool value) { return value; }
};

struct IntForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        const std::optional<qint64> value = preferences.getInt(key);
        if (!value)
            return std::nullopt;
        return T(std::clamp<qint64>(*value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    static QVariant stored(int value) { return qint64(value); }
};

struct TextForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        return preferences.getString(key);
    }
    static QVariant stored(const QString& value) { return value; }
};

// A text whose default when missing is looked up at load (a stored empty
// text stays empty).
struct LogFolderForm : TextForm { };

struct TextListForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        return preferences.getStringList(key);
    }
    static QVariant stored(const QStringList& value) { return value; }
};

// An enumeration by its position; a position outside the value list reads
// as missing.
struct IndexForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        const std::optional<qint64> index = preferences.getInt(key);
        const auto& values = EnumValues<T>::values;
        if (!index || *index < 0 || *index >= qint64(values.size()))
            return std::nullopt;
        return values[std::size_t(*index)];
    }
    template <typename T>
    static QVariant stored(T value)
    {
        const auto& values = EnumValues<T>::values;
        return qint64(std::find(values.begin(), values.end(), value) - values.begin());
    }
};

// An enumeration by its name, read back ignoring letter case.
struct NameForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        return enumByName(EnumValues<T>::values, preferences.getString(key));
    }
    template <typename T>
    static QVariant stored(T value) { return enumName(value); }
};

// The log level by its title ("NOTICE"), which is its name in capitals.
struct TitleForm : NameForm {
    static QVariant stored(RcloneLogLevel value) { return rcloneLogLevelTitle(value); }
};

// A colour as its 32-bit ARGB value.
struct ColourForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        const std::optional<qint64> argb = preferences.getInt(key);
        if (!argb)
            return std::nullopt;
        return QColor::fromRgba(QRgb(quint32(*argb)));
    }
    static QVariant stored(const QColor& value) { return qint64(quint32(value.rgba())); }
};

// Brightness as a flag: true for dark.
struct DarkFlagForm {
    static constexpr bool secret = false;
    template <typename T>
    static std::optional<T> read(const Preferences& preferences, const QString& key)
    {
        const std::optional<bool> dark = preferences.getBool(key);
        if (!dark)
            return std::nullopt;
        return *dark ? Brightness::dark : Brightness::light;
    }
    static QVariant stored(Brightness value) { return value == Brightness::dark; }
};

// A text kept only in the encrypted store.
struct SecretForm {
    static constexpr bool secret = true;
};
// The rclone configuration password: a secret that earlier versions also
// kept in the system's secret store.
struct ConfigSecretForm : SecretForm { };

// Computed from another field; never stored.
struct DerivedForm {
    static constexpr bool secret = false;
};

// Normalisations applied by an update before it compares.
template <typename T>
T keepValue(T value)
{
    return value;
}
inline int clampToPort(int value)
{
    return std::clamp(value, 0, 65535);
}
inline int clampToNonZeroPort(int value)
{
    return std::clamp(value, 1, 65535);
}
inline int atLeastZero(int value)
{
    return std::max(value, 0);
}
// Trimmed, without empty entries and without repeats (exact text), in order.
inline QStringList cleanRecipients(const QStringList& recipients)
{
    QStringList cleaned;
    for (const QString& recipient : recipients) {
        const QString trimmed = recipient.trimmed();
        if (!trimmed.isEmpty() && !cleaned.contains(trimmed))
            cleaned.append(trimmed);
    }
    return cleaned;
}

// Equality as the settings compare: colours by their ARGB value.
template <typename T>
bool sameValue(const T& a, const T& b)
{
    return a == b;
}
inline bool sameValue(const QColor& a, const QColor& b)
{
    return a.rgba() == b.rgba();
}

} // namespace cirrodesk::settings_detail
