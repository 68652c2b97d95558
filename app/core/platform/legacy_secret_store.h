#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// The operating system's own secret store, where earlier versions kept the
// rclone configuration password. Read once at load to move that password
// into the encrypted preferences; nothing new is ever written here.
//
// Failures are thrown as std::runtime_error with a text that never holds the
// secret itself.
class LegacySecretStore {
public:
    virtual ~LegacySecretStore();

    // The process-wide source: the system's own unless a test installed one.
    static LegacySecretStore& instance();
    // Installs a replacement (not owned); nullptr restores the system's own.
    static void setInstance(LegacySecretStore* store);

    // The entry of the key; nullopt when there is none (an empty entry is
    // an entry).
    virtual std::optional<QString> read(const QString& key) = 0;
    // Deletes the entry of the key; a missing entry is no failure.
    virtual void remove(const QString& key) = 0;
};

// Linux keeps no such entries from earlier versions: every key answers
// "no entry" and removal has nothing to do.
class NoLegacySecretStore : public LegacySecretStore {
public:
    std::optional<QString> read(const QString& key) override;
    void remove(const QString& key) override;
};

} // namespace cirrodesk
