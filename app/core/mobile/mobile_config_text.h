#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace cirrodesk {

struct ProviderItem;

// The rclone configuration text that goes to the phone: the embedded daemon's
// own rclone.conf, or the remotes of the daemon's config/dump, with the
// options the phone needs filled in.

// One remote of a configuration; options keep their order and never hold "type".
struct IniSection {
    QString name;
    QString type;
    QList<QPair<QString, QString>> options;
};

// A generation failure whose message is shown as it is.
class MobileConfigError : public std::runtime_error {
public:
    explicit MobileConfigError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

struct MobileConfigText {
    QString ini;
    // The file on disk was encrypted and the text was rebuilt from the daemon.
    bool configWasEncrypted = false;
};

bool isEncryptedConf(const QString& text);
// Typed sections of the text, in order; untyped sections, comments and keys
// outside a section are dropped.
QList<IniSection> parseIniSections(const QString& text);
// The rclone.conf form of the sections. A name, key or value holding a line
// break would start a line of its own, so it fails with MobileConfigError
// naming the remote.
QString serializeIniSections(const QList<IniSection>& sections);
// Adds each section's missing necessary options of the catalogue with the
// backend's default text; true when one was added.
bool augmentNecessaryOptions(QList<IniSection>& sections, const QHash<QString, ProviderItem>& providers);
// The remotes of a config/dump answer: objects with a non-empty "type".
QList<IniSection> sectionsFromDump(const nlohmann::ordered_json& dump);

// Reads the configuration of the selected connection: the file only for the
// embedded daemon (from the path it reports), the dump for any other
// connection and for an encrypted file. Throws MobileConfigError.
QCoro::Task<MobileConfigText> readRcloneConfForMobile();

} // namespace cirrodesk
