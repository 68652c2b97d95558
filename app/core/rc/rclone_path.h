#pragma once

// rclone names every location by an fs string: "remote:path", a bare local
// path, or a Windows drive root such as "C:/". These helpers build, split and
// compare such strings. They are pure string functions; the few rules that
// differ by the daemon's host take the host's system as an argument.

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

// How the root of a remote is written when it is mounted.
enum class MountRootStyle {
    canonical, // "name:"
    rootOnly,  // "name:/" (for sftp/ftp, "name:" alone means the login's home folder)
};

// "MountRootStyle.canonical" / "MountRootStyle.rootOnly".
QString toString(MountRootStyle style);

// Splits a full rclone path into (fs, path). A plain local path gives itself as
// fs and, without its leading "/", as path.
std::pair<QString, QString> getFsAndPath(const QString& full);

// The POSIX parent of a path, or "" at the top ("a/b/c" -> "a/b", "a" -> "").
QString getParentPath(const QString& path);

// "/" or a three-character drive root ("C:/"). None is not local.
bool isLocalFs(const std::optional<QString>& fs);
inline bool isLocalFs(const QString& fs) { return isLocalFs(std::optional<QString>(fs)); }

// At least three characters: an ASCII letter, ":" and "/" or "\".
bool hasWindowsDrivePrefix(const QString& s);

// The (fs, remote) arguments of a single-file call. An fs that ends in ":/"
// ("name:/", the root of a remote's absolute paths) is kept as it is.
std::pair<QString, QString> getFsPath(const QString& fs, const QString& path, bool windowsHost);

// As above for the selected connection's host.
std::pair<QString, QString> getFsPath(const QString& fs, const QString& path);

// Whether the fs string and the path inside it together name the root of a
// remote or of the local file system: nothing but separators and "."
// components, or ".." components that climb back to the root or above it.
// A purge or delete aimed there would empty the whole remote.
bool namesFsRoot(const QString& fs, const QString& path);

// The joined string for a job and whether it is local.
std::pair<QString, bool> makeFsString(const QString& fs, const QString& path, bool windowsHost);
std::pair<QString, bool> makeFsString(const QString& fs, const QString& path);

QString addLeadingSlash(const QString& path);
QString removeLeadingSlash(const QString& path);

// The path relative to the folder that folderFs names.
QString removePrefix(const QString& folderFs, const QString& path);

// The name without one trailing ":".
QString deleteColonInString(const QString& name);

// Inserts the "/" after the first colon that a Dropbox Business remote needs to
// be addressed from its team root.
QString applyDropboxBusinessRoot(const QString& fs, bool isBusiness);

MountRootStyle mountRootStyleFor(const QString& backendType);

// The fs string that mounts folder of the remote name.
QString makeMountFsString(const QString& name, const QString& folder, MountRootStyle style);

// Follows alias remotes from name:folder to the fs string that the alias finally
// points at. resolve gives the alias target of a remote, or none when the remote
// is no alias. Answers none when name is no alias.
using AliasResolver = std::function<std::optional<QString>(const QString& remoteName)>;
std::optional<QString> aliasMountFs(const QString& name, const QString& folder, const AliasResolver& resolve,
                                    bool windowsHost);

// Whether two fs strings name the same mounted location (Windows forms compare
// without regard to case, POSIX forms exactly).
bool sameMountFs(const QString& a, const QString& b);

// Whether the fs that rclone lists for a mount belongs to a mount of folder on a
// local-disk remote (remoteName none or "local" for the plain local disk).
bool localMountFsMatches(const std::optional<QString>& remoteName, const QString& folder, const QString& listedFs);

// The folder for the application log: the configured one unless it is blank or
// names the default location, in which case the fallback.
QString appLogFolderFor(const QString& configured, const QString& fallback, const QString& defaultFolder);

// $HOME/Documents (the user's home folder when HOME is unset).
QString getDefaultLogFolderPath();

namespace rclone_path_detail {
// Exposed for tests.
std::optional<QString> comparableWindowsPath(const QString& s);
QString comparableMountFs(const QString& s);
std::optional<QString> absoluteLocalPath(const QString& s);
} // namespace rclone_path_detail

} // namespace cirrodesk
