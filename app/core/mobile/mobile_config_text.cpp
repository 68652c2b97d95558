/*
 * Produces the rclone configuration text that is sent to a mobile device. readRcloneConfForMobile
 * prefers the embedded daemon's own file; when that is not available or is encrypted, the text is
 * rebuilt from the daemon's configuration dump. Both ways meet in a list of IniSection values,
 * which augmentNecessaryOptions completes with provider defaults and serializeIniSections writes
 * out. Problems the user must see leave as MobileConfigError, while failing to get the provider
 * list only means that no defaults are added.
 */
#include "mobile/mobile_config_text.h"

#include "base/text.h"
#include "connections/compat_dns.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "rc/provider_item.h"
#include "remotes/remote_provider_info.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace cirrodesk {

namespace {

// A repeated key keeps its first position and takes the last value: a=1, b=2, a=3 becomes a=3,
// b=2.
void mobileIniSetOption(QList<QPair<QString, QString>>& options, const QString& key, const QString& value)
{
    for (auto& pair : options) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    options.append({ key, value });
}

bool mobileIniHasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

QCoro::Task<QHash<QString, ProviderItem>> mobileFetchProviders()
{
    QHash<QString, ProviderItem> providers;
    for (const nlohmann::ordered_json& entry : co_await API::fetchProviders()) {
        // One malformed entry is skipped so that it does not cost the others; only a list with no
        // usable entry at all is treated as a failure.
        try {
            ProviderItem item = ProviderItem::fromJson(entry);
            providers.insert(item.name, std::move(item));
        } catch (const std::exception&) {
        }
    }
    if (providers.isEmpty())
        throw std::runtime_error("no providers");
    co_return providers;
}

// The caller passes the two error texts, so an encrypted file gets its own wording for the same
// failures.
QCoro::Task<QString> mobileReconstructConfFromDump(QString noRemotesText, QString unreadableText)
{
    nlohmann::ordered_json dump;
    try {
        dump = co_await API::fetchConfigDump();
    } catch (const std::exception&) {
        throw MobileConfigError(unreadableText);
    }
    QList<IniSection> sections = sectionsFromDump(dump);
    if (sections.isEmpty())
        throw MobileConfigError(noRemotesText);
    // The defaults are an addition: without the provider list the sections go out just as the dump
    // gave them.
    try {
        augmentNecessaryOptions(sections, co_await mobileFetchProviders());
    } catch (const std::exception&) {
    }
    co_return serializeIniSections(sections);
}

} // namespace

// Only the first text after leading white space counts; the same words further down do not make
// the file encrypted.
bool isEncryptedConf(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return QStringView(text).mid(i).startsWith(u"# Encrypted rclone configuration File");
}

QList<IniSection> parseIniSections(const QString& text)
{
    QList<IniSection> result;
    std::optional<QString> name;
    QList<QPair<QString, QString>> values;
    // Finishes the section being read. The type moves out of the options into its own field, and a
    // section without a type, or with an empty one, is dropped. Resetting name and values keeps
    // options from leaking into the next section.
    auto close = [&] {
        if (!name)
            return;
        IniSection section { *name, {}, {} };
        for (const auto& [key, value] : values) {
            if (key == u"type")
                section.type = value;
            else
                section.options.append({ key, value });
        }
        if (!section.type.isEmpty())
            result.append(section);
        name.reset();
        values.clear();
    };
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            close();
            name = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // Only the first equals sign splits, so "token = a=b" gives the value "a=b". Lines without
        // one, or ahead of the first section header, are ignored.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || !name)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!key.isEmpty())
            mobileIniSetOption(values, key, line.mid(eq + 1).trimmed());
    }
    // No header follows the last section, so it has to be closed here or it would be lost.
    close();
    return result;
}

// Each block ends in a line break and the blocks are joined by another, which leaves one blank
// line between sections. A line break inside a name, key or value would read back as extra lines,
// so it is refused; simplified() puts such a name on one line for the message.
QString serializeIniSections(const QList<IniSection>& sections)
{
    QStringList blocks;
    for (const IniSection& section : sections) {
        bool broken = mobileIniHasLineBreak(section.name) || mobileIniHasLineBreak(section.type);
        QString block = u'[' + section.name + QStringLiteral("]\ntype = ") + section.type + u'\n';
        for (const auto& [key, value] : section.options) {
            broken = broken || mobileIniHasLineBreak(key) || mobileIniHasLineBreak(value);
            block += key + QStringLiteral(" = ") + value + u'\n';
        }
        if (broken)
            throw MobileConfigError(textsOf().sendToMobileErrLineBreak(section.name.simplified()));
        blocks.append(block);
    }
    return blocks.join(u'\n');
}

// Adds an option only when the catalogue calls it necessary, the section lacks it and the daemon
// reports a non-empty default. A key present with an empty value counts as present. The result
// tells the caller whether the text has to be written anew.
bool augmentNecessaryOptions(QList<IniSection>& sections, const QHash<QString, ProviderItem>& providers)
{
    bool changed = false;
    const QList<RemoteProviderInfo>& catalogue = remoteProviderInfoList();
    for (IniSection& section : sections) {
        const auto row = std::find_if(catalogue.begin(), catalogue.end(),
                                      [&](const RemoteProviderInfo& r) { return r.remoteType == section.type; });
        const auto provider = providers.constFind(section.type);
        if (row == catalogue.end() || provider == providers.constEnd())
            continue;
        for (const QString& entry : row->necessaryOptions) {
            // An entry may carry more after an equals sign: "a=b" asks for key "a", and the value
            // still comes from the provider's default.
            const QString key = entry.section(u'=', 0, 0);
            const bool present = std::any_of(section.options.begin(), section.options.end(),
                                             [&](const auto& pair) { return pair.first == key; });
            if (present)
                continue;
            const Option* option = provider->option(key);
            if (option && !option->defaultStr.isEmpty()) {
                section.options.append({ key, option->defaultStr });
                changed = true;
            }
        }
    }
    return changed;
}

// A dump that is not an object gives an empty list, which the caller reports as having no remotes.
// Values without a type are skipped, but a null option stays, as an empty string.
QList<IniSection> sectionsFromDump(const nlohmann::ordered_json& dump)
{
    QList<IniSection> sections;
    if (!dump.is_object())
        return sections;
    for (const auto& [name, value] : dump.items()) {
        if (!value.is_object() || !value.contains("type"))
            continue;
        IniSection section { QString::fromStdString(name), jsonText(value["type"], JsonNull::asEmpty), {} };
        if (section.type.isEmpty())
            continue;
        for (const auto& [key, option] : value.items()) {
            if (key != "type")
                section.options.append({ QString::fromStdString(key), jsonText(option, JsonNull::asEmpty) });
        }
        sections.append(section);
    }
    return sections;
}

QCoro::Task<MobileConfigText> readRcloneConfForMobile()
{
    const AppLocalizations& l = textsOf();
    const QString noRemotes = l.sendToMobileErrNoRemotes();
    const QString unreadable = l.sendToMobileErrConfigUnreadable();
    const QString encryptedNoRemotes = l.sendToMobileErrEncryptedNoRemotes();
    const QString encryptedUnreadable = l.sendToMobileErrEncryptedUnreadable();

    // Only the embedded daemon's file is this machine's to read: another
    // connection's daemon could name any local file as its configuration.
    QString path;
    if (CompatDns::embeddedSelected()) {
        try {
            path = co_await API::getConfigPath();
        } catch (const std::exception&) {
            path.clear();
        }
    }
    // The awaited text goes into a variable of its own first: GCC destroys a
    // co_await result inside a braced initialiser too early.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QString rebuilt = co_await mobileReconstructConfFromDump(noRemotes, unreadable);
        co_return MobileConfigText { std::move(rebuilt), false };
    }

    QFile file(path);
    // A file that exists but cannot be opened is reported to the user; the dump does not step in
    // here.
    if (!file.open(QIODevice::ReadOnly))
        throw MobileConfigError(file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // The decoder puts replacement characters where bytes are invalid, so without this check
    // damaged values would be sent on unnoticed.
    if (decoder.hasError())
        throw MobileConfigError(QStringLiteral("The rclone config is not UTF-8 text: ") + path);
    if (isEncryptedConf(text)) {
        QString rebuilt = co_await mobileReconstructConfFromDump(encryptedNoRemotes, encryptedUnreadable);
        co_return MobileConfigText { std::move(rebuilt), true };
    }

    QHash<QString, ProviderItem> providers;
    try {
        providers = co_await mobileFetchProviders();
    } catch (const std::exception&) {
        // The file's own text is usable without the defaults, so it goes out as read.
        co_return MobileConfigText { text, false };
    }
    QList<IniSection> sections = parseIniSections(text);
    // With nothing added, the original text is returned, comments and layout included. Writing the
    // sections anew would drop comments and sections without a type, so that happens only when a
    // default was added.
    if (!augmentNecessaryOptions(sections, providers))
        co_return MobileConfigText { text, false };
    co_return MobileConfigText { serializeIniSections(sections), false };
}

} // namespace cirrodesk
