#pragma once

// The "update existing files only" mode of a copy folder step: the files
// already at the destination are listed, written one per line to a list file
// in a private temporary folder, and the copy is sent with that file as its
// raw file list (the daemon's global filters switched off for the request),
// so that only files the destination already holds are brought up to date.
// rclone reads the list by its path, so the daemon must run on this computer.

#include "batch/batch_step.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace cirrodesk {

// A written list: the private folder and the file "files.txt" in it.
struct ExistingFilesList {
    QString folder;
    QString path;
};

// "_existingOnly" is exactly "true".
bool batchStepExistingOnly(const BatchParameters& parameters);

// The host of the address is "localhost", "127.0.0.1" or "::1" (brackets
// allowed); any other host, even one of this computer, is not.
bool isLoopbackRcloneUrl(const QString& address);

using ExistingFilesLister = std::function<QCoro::Task<QStringList>()>;

// Refuses a daemon that is not on a loopback address ("Update existing files
// only needs rclone running on this computer"), runs the lister and writes its
// paths, each followed by "\n", to "files.txt" in a new folder
// "cirrodesk_existing_*" of the temporary folder (owner-only access). A path
// holding a carriage return or a line feed is left out: rclone reads the file
// line by line and would take its pieces for other files. A failed write
// removes the folder and throws; a failed listing throws before any folder is
// made.
QCoro::Task<ExistingFilesList> writeExistingFilesList(ExistingFilesLister lister);
// The same without the loopback check (benchmarks and the check itself).
ExistingFilesList writeExistingFilesListFile(const QStringList& paths);

// Removes the list's folder with everything in it; failures are ignored.
void deleteExistingFilesList(const ExistingFilesList& list);

// The error text of a failure of the mode: "Update existing files only: " +
// the failure's text, unless that text already begins with the mode's name.
QString existingOnlyErrorText(const QString& errorText);
QString existingOnlyErrorText(std::exception_ptr error);

} // namespace cirrodesk
