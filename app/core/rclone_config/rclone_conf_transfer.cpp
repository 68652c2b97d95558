/*
 * Turns rclone.conf text into a JSON map of remotes and back, and finds, drops or masks the secret
 * options in such maps. Parsing and writing share the trimming and unquoting rules: the writer
 * refuses whatever the parser would give back altered, so a change to one side needs the same
 * change on the other. Secrets are recognised by the per-backend sets that secretKeysFromProviders
 * builds together with a check by option name; redaction for logs goes by name alone. The
 * functions keep no state between calls.
 */
#include "rclone_config/rclone_conf_transfer.h"
#include "base/text.h"
#include "base/json_read.h"

#include "base/secret_scrubber.h"

#include "base/dprint.h"

#include <QRegularExpression>
#include <QUrl>


#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// rclone takes the quotes off a value in back quotes or in three double
// quotes; anything else, double quotes included, is the value as it stands.
std::optional<QString> unquotedRcloneConfValue(const QString& value)
{
    // With fewer than two characters a lone back quote would serve as both opening and closing
    // quote.
    if (value.size() >= 2 && value.front() == u'`' && value.back() == u'`')
        return value.mid(1, value.size() - 2);
    const QString triple = QStringLiteral("\"\"\"");
    // Six characters keep the two triples from overlapping: five double quotes in a row stay as
    // they are, six give an empty value.
    if (value.size() >= 6 && value.startsWith(triple) && value.endsWith(triple))
        return value.mid(3, value.size() - 6);
    return std::nullopt;
}

// Whether reading "key = value" gives back value unchanged.
bool readsBackUnchanged(const QString& value)
{
    return trimRcloneConfWhiteSpace(value) == value && !unquotedRcloneConfValue(value);
}

// Parsing splits the text at line feeds, so the rest of a broken value would be read as a line of
// its own.
bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

EncryptedRcloneConfException::EncryptedRcloneConfException()
    : std::runtime_error("EncryptedRcloneConfException")
{
}

InvalidRcloneConfException::InvalidRcloneConfException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

bool isRcloneConfWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    // U+FEFF is in the set so that a byte order mark before the first header is trimmed with that
    // line. U+200B lies just past the U+2000 to U+200A range and is kept.
    return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
        || u == 0xFEFF;
}

QString trimRcloneConfWhiteSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isRcloneConfWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isRcloneConfWhiteSpace(text[end - 1]))
        --end;
    // For text of white space only, begin has reached end, the second loop did not run, and the
    // result is empty.
    return text.mid(begin, end - begin);
}

QString rcloneConfValueText(const nlohmann::ordered_json& value)
{
    return jsonText(value, JsonNull::asEmpty);
}

RemoteConfiguration parseRcloneConf(const QString& text)
{
    // The marker is looked for in the whole text before any line is parsed, so it counts wherever
    // it stands, in a comment or a value too.
    if (text.contains(QLatin1String("RCLONE_ENCRYPT_V0:")))
        throw EncryptedRcloneConfException();
    // The match reaches to the last bracket of the line, so "[a]b]" names "a]b"; "[]" is no header
    // because at least one character is needed.
    static const QRegularExpression header(QStringLiteral("^\\[(.+)\\]$"));

    RemoteConfiguration sections = RemoteConfiguration::object();
    std::optional<std::string> current;
    const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = trimRcloneConfWhiteSpace(raw);
        // The line is already trimmed, so indented comments are skipped as well.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const auto match = header.match(line);
        if (match.hasMatch()) {
            current = trimRcloneConfWhiteSpace(match.captured(1)).toStdString();
            // A repeated header continues the earlier section instead of emptying it; a key given
            // again there overwrites the earlier value.
            if (!sections.contains(*current))
                sections[*current] = nlohmann::ordered_json::object();
            continue;
        }
        // Only the first equals sign splits the line, so "token = a=b" gives the value "a=b".
        // Lines before the first header, without an equals sign or starting with one are ignored.
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        const QString key = trimRcloneConfWhiteSpace(line.left(equals));
        QString value = trimRcloneConfWhiteSpace(line.mid(equals + 1));
        // Quotes come off after the trimming, so white space inside them survives: a back-quoted "
        // a " keeps both spaces.
        if (const std::optional<QString> unquoted = unquotedRcloneConfValue(value))
            value = *unquoted;
        sections[*current][key.toStdString()] = value.toStdString();
    }

    // Sections are filtered only after all lines are read, because "type" may stand anywhere in
    // its section or in a later repetition of it.
    RemoteConfiguration remotes = RemoteConfiguration::object();
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        const auto type = it.value().find("type");
        if (type == it.value().end() || rcloneConfValueText(*type).isEmpty())
            continue;
        remotes[it.key()] = it.value();
    }
    if (remotes.empty())
        throw InvalidRcloneConfException(QStringLiteral("no remote with a type"));
    return remotes;
}

// The text is built in a local variable and any refused name or value throws, so a caller never
// gets a partly written configuration.
QString writeRcloneConf(const RemoteConfiguration& remotes)
{
    if (!remotes.is_object())
        return QString();
    QStringList names;
    for (auto it = remotes.begin(); it != remotes.end(); ++it)
        names.append(QString::fromStdString(it.key()));
    // Names compare by UTF-16 code unit, so upper case comes before lower case: "B" sorts before
    // "a".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a < b; });

    QString text;
    for (const QString& name : names) {
        if (name.isEmpty() || trimRcloneConfWhiteSpace(name) != name || hasLineBreak(name))
            throw RcloneConfWriteException(
                (QStringLiteral("The remote name \"%1\" cannot be written to rclone.conf as it is.").arg(name)).toStdString());
        const nlohmann::ordered_json& options = remotes.at(name.toStdString());
        // Appends one option after checking that parsing gives it back. The key "a=b" with value
        // "c" would return as key "a" with value "b = c"; a leading "#" or ";" would make the line
        // a comment, and a leading "[" could make it a header.
        auto line = [&](const QString& key, const QString& value) {
            if (key.isEmpty() || trimRcloneConfWhiteSpace(key) != key || hasLineBreak(key) || key.contains(u'=')
                || key.startsWith(u'#') || key.startsWith(u';') || key.startsWith(u'['))
                throw RcloneConfWriteException((
                    QStringLiteral("The option name \"%1\" of remote %2 cannot be written to rclone.conf.").arg(key, name)).toStdString());
            if (hasLineBreak(value))
                throw RcloneConfWriteException((
                    QStringLiteral("The value of %1 of remote %2 holds a line break, which rclone.conf cannot hold.")
                        .arg(key, name)).toStdString());
            // An empty value passes: "key = " is trimmed to "key =" and reads back as empty.
            if (!readsBackUnchanged(value))
                throw RcloneConfWriteException((
                    QStringLiteral("The value of %1 of remote %2 begins or ends with white space or is wrapped in quotes; "
                                   "rclone.conf cannot hold it unchanged.")
                        .arg(key, name)).toStdString());
            text += key + QStringLiteral(" = ") + value + u'\n';
        };
        text += u'[' + name + QStringLiteral("]\n");
        // A remote whose value is not a map is written as a bare header.
        if (options.is_object()) {
            if (const auto type = options.find("type"); type != options.end())
                line(QStringLiteral("type"), rcloneConfValueText(*type));
            for (auto it = options.begin(); it != options.end(); ++it) {
                if (it.key() != "type")
                    line(QString::fromStdString(it.key()), rcloneConfValueText(it.value()));
            }
        }
        text += u'\n';
    }
    return text;
}

bool isConfigDecryptError(const QString& text)
{
    return text.contains(QLatin1String("unable to decrypt configuration"));
}

bool isSecretKey(const QString& type, const QString& optionName, const SecretKeysByType& secretKeysByType)
{
    // value() gives an empty set for an unknown type and adds nothing to the hash, so the check by
    // name then decides alone.
    return secretKeysByType.value(type).contains(optionName) || isSecretOptionName(optionName);
}

RemoteConfiguration withoutSecrets(const RemoteConfiguration& remotes, const SecretKeysByType& secretKeysByType)
{
    RemoteConfiguration result = RemoteConfiguration::object();
    if (!remotes.is_object())
        return result;
    for (auto remote = remotes.begin(); remote != remotes.end(); ++remote) {
        nlohmann::ordered_json options = nlohmann::ordered_json::object();
        if (remote.value().is_object()) {
            // The type is looked up before the loop because it selects the backend's set of
            // secrets, whatever the order of the options.
            const auto typeEntry = remote.value().find("type");
            const QString type = typeEntry == remote.value().end() ? QString() : rcloneConfValueText(*typeEntry);
            for (auto it = remote.value().begin(); it != remote.value().end(); ++it) {
                if (isSecretKey(type, QString::fromStdString(it.key()), secretKeysByType))
                    continue;
                options[it.key()] = rcloneConfValueText(it.value()).toStdString();
            }
        }
        // A remote left without options stays in the result as an empty map, so no remote name is
        // lost.
        result[remote.key()] = std::move(options);
    }
    return result;
}

nlohmann::ordered_json redactSecretsForLog(const nlohmann::ordered_json& options, const QString& type)
{
    if (options.is_null() || !options.is_object())
        return options;
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (auto it = options.begin(); it != options.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        const nlohmann::ordered_json& value = it.value();
        // The name is checked before the value's kind, so a map under a secret name is masked as a
        // whole and not searched.
        if (isSecretName(name)) {
            // A null or empty secret is kept as it is, which lets the log show that it was not
            // set.
            const bool present = !value.is_null() && !rcloneConfValueText(value).isEmpty();
            result[it.key()] = present ? nlohmann::ordered_json("<redacted>") : value;
        } else if (value.is_object()) {
            result[it.key()] = redactSecretsForLog(value, type);
        } else {
            result[it.key()] = value;
        }
    }
    return result;
}

SecretKeysByType secretKeysFromProviders(const nlohmann::ordered_json& answer)
{
    SecretKeysByType keys;
    if (!answer.is_object())
        return keys;
    const auto providers = answer.find("providers");
    if (providers == answer.end() || !providers->is_array())
        return keys;
    for (const auto& provider : *providers) {
        if (!provider.is_object())
            continue;
        auto text = [&](const char* field) { return jsonread::lenient::text(provider, field).value_or(QString()); };
        // This key has to equal the "type" value of a remote, since isSecretKey looks the set up
        // by that type.
        const QString key = text("Prefix").isEmpty() ? text("Name") : text("Prefix");
        const auto options = provider.find("Options");
        if (options == provider.end() || !options->is_array())
            continue;
        for (const auto& option : *options) {
            if (!option.is_object())
                continue;
            const auto isPassword = option.find("IsPassword");
            const auto name = option.find("Name");
            // get<bool>() throws on another kind of value, so the kind is checked first. A backend
            // without password options gets no entry.
            if (isPassword != option.end() && isPassword->is_boolean() && isPassword->get<bool>() && name != option.end()
                && name->is_string())
                keys[key].insert(QString::fromStdString(name->get<std::string>()));
        }
    }
    return keys;
}

QString freeRemoteName(const QString& name, const QSet<QString>& taken)
{
    if (!taken.contains(name))
        return name;
    // With "s3" and "s3-2" taken, the name "s3" gives "s3-3". The result is not added to taken; a
    // caller naming several remotes must do that between calls.
    for (int n = 2;; ++n) {
        const QString candidate = name + u'-' + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace cirrodesk
