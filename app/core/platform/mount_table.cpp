/*
 * Parses the kernel's mount table and answers questions about its entries. Raw lines are split
 * first and unescaped field by field, so an escaped space cannot shift the columns. The resulting
 * table can then be searched for the mount that holds a path, and file system types are classed by
 * name alone. A separate helper shortens tool output to one log line.
 */
#include "platform/mount_table.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace cirrodesk {

namespace {

QString unescapeMountInfoField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash with three octal digits stands for one byte: \040 is 4 * 8 = 32, a space. A
        // backslash too near the end, or followed by other characters, is kept as it is.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (const char c : digits)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                // Together with the loop's own step this passes over all four characters of the
                // escape.
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    // Decoding waits until the bytes are complete, since one character of a name may span several
    // of them.
    return QFile::decodeName(out);
}

} // namespace

QList<MountTableEntry> parseMountInfo(const QByteArray& text)
{
    QList<MountTableEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        // In "40 25 8:17 / /media/disk rw shared:9 - ext4 /dev/sdb1 rw" the separator is field 7,
        // so the type is field 8 and the source field 9. The search for it starts at 6, after the
        // fixed fields, because the number of optional ones varies. Blank and cut-off lines are
        // skipped here.
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
            continue;
        MountTableEntry entry;
        entry.mountPoint = unescapeMountInfoField(fields.at(4));
        entry.fsType = unescapeMountInfoField(fields.at(separator + 1));
        entry.source = unescapeMountInfoField(fields.at(separator + 2));
        for (const QByteArray& option : fields.at(5).split(','))
            entry.options.append(unescapeMountInfoField(option));
        entries.append(entry);
    }
    return entries;
}

bool isFuseFileSystem(const QString& fsType)
{
    // The dot matters: "fuse.rclone" matches, while "fusectl", the kernel's control file system,
    // does not.
    return fsType == QLatin1String("fuse") || fsType == QLatin1String("fuseblk") || fsType.startsWith(QLatin1String("fuse."));
}

bool isLocalFileSystem(const QString& fsType)
{
    // Disks of this machine and the kernel's own file systems; a file system
    // served from elsewhere (NFS, SMB, 9p, a cluster) or by a process (FUSE)
    // is not among them, nor is one not known here.
    static const QSet<QString> local {
        QStringLiteral("ext2"),     QStringLiteral("ext3"),    QStringLiteral("ext4"),     QStringLiteral("xfs"),
        QStringLiteral("btrfs"),    QStringLiteral("zfs"),     QStringLiteral("f2fs"),     QStringLiteral("jfs"),
        QStringLiteral("reiserfs"), QStringLiteral("bcachefs"), QStringLiteral("nilfs2"),  QStringLiteral("vfat"),
        QStringLiteral("msdos"),    QStringLiteral("exfat"),   QStringLiteral("ntfs"),     QStringLiteral("ntfs3"),
        QStringLiteral("hfs"),      QStringLiteral("hfsplus"), QStringLiteral("iso9660"),  QStringLiteral("udf"),
        QStringLiteral("squashfs"), QStringLiteral("erofs"),   QStringLiteral("overlay"),  QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),    QStringLiteral("devtmpfs"), QStringLiteral("proc"),    QStringLiteral("sysfs"),
        QStringLiteral("devpts"),   QStringLiteral("cgroup"),  QStringLiteral("cgroup2"),  QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
    };
    return local.contains(fsType);
}

std::optional<MountTableEntry> mountHoldingPath(const QList<MountTableEntry>& table, const QString& path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    std::optional<MountTableEntry> holder;
    for (const MountTableEntry& entry : table) {
        const QString point = QDir::cleanPath(entry.mountPoint);
        // The root is tested by itself because "/" plus a slash would give "//", which no clean
        // path starts with. The added slash keeps /mnt/a from holding /mnt/ab.
        const bool holds = point == QLatin1String("/") || clean == point || clean.startsWith(point + u'/');
        // The longest mount point wins, so /mnt beats / for /mnt/x. On equal length the later
        // entry wins, as a later mount on the same point covers the earlier one.
        if (holds && (!holder || point.size() >= QDir::cleanPath(holder->mountPoint).size()))
            holder = entry;
    }
    return holder;
}

QString unmountToolOutputForLog(const QString& output)
{
    QString text = output.trimmed();
    if (text.isEmpty())
        return QStringLiteral("(empty)");
    text.replace(u'\n', QLatin1String(" | "));
    // The cut comes after the line breaks are replaced, so the result has at most 500 characters
    // plus the three dots.
    if (text.size() > 500)
        text = text.left(500) + QStringLiteral("...");
    return text;
}

} // namespace cirrodesk
