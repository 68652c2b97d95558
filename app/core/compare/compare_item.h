#pragma once

// The rows of a folder comparison: the compact entry kept of each listed file
// or folder, one row pairing a left and a right entry, and how the row
// compares.

#include <QList>
#include <QString>
#include <QTypeInfo>

#include <optional>
#include <stdexcept>

namespace cirrodesk {

struct FileItem;

// Declared in this order on purpose: views sort and count by it.
enum class FileComparisonType { copyToRight, none, copyToLeft, equal, notEqual };

// One listed entry as a comparison keeps it.
struct CompactFileItem {
    QString ID;
    // The entry's name; for an entry that heads a folder row, its path
    // relative to the compared folder ("a/b").
    QString Name;
    bool IsDir = false;
    qint64 Size = 0;
    QString ModTime; // kept, never compared
    QString Path;    // from the remote's root, as rclone lists it
    QString ParentPath; // the folder that was listed to find the entry
    std::optional<QString> Hash;

    bool operator==(const CompactFileItem&) const = default;

    // ParentPath is the listed folder; Hash the first value of the entry's
    // hash map (none when absent or empty); ID the path when rclone gave none.
    static CompactFileItem fromFileItem(const FileItem& item, const QString& parentPath);
};

// One row of a comparison.
struct CompareItem {
    CompareItem(std::optional<CompactFileItem> left, std::optional<CompactFileItem> right, bool isDir = false);

    // Made once per row, never reused in the process: selection, copies and
    // deletions refer to a row by it, not by its position in a list.
    quint64 id = 0;
    std::optional<CompactFileItem> left;
    std::optional<CompactFileItem> right;
    bool isDir = false;
    FileComparisonType type = FileComparisonType::none;
    bool isVisible = true;
    bool hasError = false;

    // The type of a new row: copyToRight / copyToLeft for a file on one side,
    // equal when name, size and hash (two absent hashes match) agree,
    // notEqual otherwise, none for a folder row. Times never count.
    static FileComparisonType typeOf(const std::optional<CompactFileItem>& left,
                                     const std::optional<CompactFileItem>& right, bool isDir);
};

} // namespace cirrodesk

// Neither row type points into itself: a growing list of a hundred thousand
// rows moves them as plain memory instead of one by one.
Q_DECLARE_TYPEINFO(cirrodesk::CompactFileItem, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(cirrodesk::CompareItem, Q_RELOCATABLE_TYPE);

namespace cirrodesk {

// A batch of rows is kept when any of its rows passes: a file row always, a
// folder row only when its listing failed.
bool keepCompareBatch(const CompareItem& row);

// A folder that could not be listed.
class FolderListingException : public std::runtime_error {
public:
    FolderListingException(QString remote, QString path, std::optional<QString> reason);

    QString remote;
    QString path;
    std::optional<QString> reason;

    // "remote:path", or "remote:" for the root.
    QString location() const;
    // "FolderListingException(<location>, <reason>)".
    QString toString() const;
};

// The path of an entry relative to the compared folder `base`, cut by whole
// segments: both sides are read without leading, trailing or repeated "/"
// (rclone lists local paths without the leading "/" the user typed), and the
// base counts only when all its segments begin the path ("photos" never
// cuts "photos2020/x"). A path outside the base comes back normalised whole.
QString compareRelativePath(const QString& path, const QString& base);

} // namespace cirrodesk
