/*
 * Prepares the list file that limits a copy to files the destination already has, and words the
 * errors of that mode. writeExistingFilesList checks the daemon's address, awaits the lister and
 * only then writes, so a refusal or a failed listing leaves no folder behind. Once a list is
 * returned its folder belongs to the caller, who passes it to deleteExistingFilesList when rclone
 * no longer needs the file.
 */
#include "batch/existing_files_list.h"

#include "base/dprint.h"
#include "base/loopback_host.h"
#include "batch/batch_step_job_wait.h"
#include "rc/api_transport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

namespace cirrodesk {

namespace {

const QString kExistingOnlyModeName = QStringLiteral("Update existing files only");

} // namespace

bool batchStepExistingOnly(const BatchParameters& parameters)
{
    return parameters.value(QStringLiteral("_existingOnly")) == QLatin1String("true");
}

bool isLoopbackRcloneUrl(const QString& address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid())
        return false;
    return isLoopbackHostName(url.host());
}

ExistingFilesList writeExistingFilesListFile(const QStringList& paths)
{
    // A temporary folder is made owner-only (0700): other users of this
    // computer can neither read the list nor swap the file under rclone.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/cirrodesk_existing_XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("could not create a temporary folder for the file list: "
                                 + dir.errorString().toStdString());
    // From here on the folder outlives this object, so a failed write has to remove it by hand.
    dir.setAutoRemove(false);
    ExistingFilesList list { dir.path(), dir.filePath(QStringLiteral("files.txt")) };
    QByteArray content;
    qsizetype skipped = 0;
    for (const QString& path : paths) {
        if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
            ++skipped;
            continue;
        }
        content += path.toUtf8();
        content += '\n';
    }
    if (skipped > 0)
        appLogWarning(QStringLiteral("Batch: %1 existing file name(s) with a line break left out of the file list").arg(skipped));
    QFile file(list.path);
    // The chain stops at the first failure. NewOnly refuses a file that already exists, the
    // permissions are narrowed before any content goes in, and the flush makes a full disk show up
    // here instead of in close().
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(content) == content.size()
        && file.flush();
    if (!written) {
        // Taken first because closing can reset the error text.
        const QString reason = file.errorString();
        file.close();
        QDir(list.folder).removeRecursively();
        throw std::runtime_error("could not write the file list: " + reason.toStdString());
    }
    file.close();
    return list;
}

QCoro::Task<ExistingFilesList> writeExistingFilesList(ExistingFilesLister lister)
{
    if (!isLoopbackRcloneUrl(API::serverURL()))
        throw std::runtime_error((kExistingOnlyModeName + QStringLiteral(" needs rclone running on this computer")).toStdString());
    QCoro::Task<QStringList> listing = lister();
    const QStringList paths = co_await std::move(listing);
    co_return writeExistingFilesListFile(paths);
}

void deleteExistingFilesList(const ExistingFilesList& list)
{
    // An empty path would make QDir mean the working directory, and that would be deleted.
    if (!list.folder.isEmpty())
        QDir(list.folder).removeRecursively();
}

QString existingOnlyErrorText(const QString& errorText)
{
    QString text = errorText;
    const qsizetype prefix = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of "Exception: ", so "Exception: disk full" ends up as "Update existing
    // files only: disk full".
    if (prefix >= 0)
        text.remove(prefix, 11);
    if (text.startsWith(kExistingOnlyModeName))
        return text;
    return kExistingOnlyModeName + QStringLiteral(": ") + text;
}

QString existingOnlyErrorText(std::exception_ptr error)
{
    return existingOnlyErrorText(batchExceptionText(error));
}

} // namespace cirrodesk
