/*
 * Keeps launch at login as a desktop entry whose presence and content are the only record of the
 * setting; nothing is cached between calls. Enabling builds the text from the executable's path
 * and replaces the file, disabling deletes it, and the query reads it back line by line. An
 * argument passes through two layers on its way into the Exec line, first the quoting and then the
 * string escapes, and a reader undoes them in the reverse order.
 */
#include "platform/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cirrodesk {

namespace {

const QString kEntryName = QStringLiteral("cirrodesk.desktop");

QString configHome()
{
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the entry's place does not
    // depend on the working directory.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Characters that make an argument need quoting in an Exec key.
bool needsQuoting(const QString& argument)
{
    // An empty argument has to be written as "" or it would vanish from the joined line.
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

QString quoteArgument(const QString& argument)
{
    if (!needsQuoting(argument))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Inside double quotes these four still need a backslash; the other reserved characters
        // are covered by the quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// The escapes of a desktop-entry string value, and %% for a literal percent
// sign (Exec keys treat % as the start of a field code).
QString escapeStringValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        case '%': escaped += QStringLiteral("%%"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString XdgAutostart::entryPath()
{
    return configHome() + QStringLiteral("/autostart/") + kEntryName;
}

QString XdgAutostart::execValue(const QStringList& commandLine)
{
    QStringList quoted;
    quoted.reserve(commandLine.size());
    for (const QString& argument : commandLine)
        quoted << quoteArgument(argument);
    // Escaping comes last because it must double the backslashes that quoting added: /opt/a $b
    // becomes "/opt/a \$b" and then "/opt/a \\$b".
    return escapeStringValue(quoted.join(u' '));
}

QString XdgAutostart::entryText(const QString& executablePath)
{
    const QString absolute = QFileInfo(executablePath).absoluteFilePath();
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Cirrodesk\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue({ absolute }));
}

bool XdgAutostart::isEnabled()
{
    const QString path = entryPath();
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // An entry the user switched off in the desktop's own settings stays on disk
    // with Hidden=true or X-GNOME-Autostart-enabled=false.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.compare(QStringLiteral("Hidden=true"), Qt::CaseInsensitive) == 0)
            return false;
        if (line.compare(QStringLiteral("X-GNOME-Autostart-enabled=false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool XdgAutostart::setEnabled(bool enabled, const QString& executablePath)
{
    const QString path = entryPath();
    if (!enabled) {
        // Nothing to remove counts as success, so disabling twice gives true both times.
        if (!QFileInfo::exists(path))
            return true;
        return QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The result of write needs no check here: QSaveFile remembers a write error, and commit then
    // returns false and leaves the old entry in place.
    file.write(entryText(executablePath).toUtf8());
    return file.commit();
}

} // namespace cirrodesk
