/*
 * Tells whether an rclone.conf is encrypted by reading no further than its first meaningful line;
 * the task form does the same blocking read on the calling thread.
 */
#include "rclone_config/rclone_config_encryption.h"

#include "rclone_config/rclone_conf_transfer.h"

#include <QFile>
#include <QStringDecoder>

namespace cirrodesk {

bool isRcloneConfigEncryptedSync(const QString& path)
{
    if (trimRcloneConfWhiteSpace(path).isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        // An empty line still carries its line feed, so no bytes together with an error means the
        // read failed.
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
            return false;
        // Malformed UTF-8 is replaced, not fatal.
        QString line = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless).decode(bytes);
        const int bom = line.indexOf(QChar(0xFEFF));
        if (bom >= 0)
            line.remove(bom, 1);
        line = trimRcloneConfWhiteSpace(line);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The first line that counts decides; a marker further down is not looked for.
        return line.startsWith(QLatin1String("RCLONE_ENCRYPT_V"));
    }
    return false;
}

QCoro::Task<bool> isRcloneConfigEncrypted(QString path)
{
    co_return isRcloneConfigEncryptedSync(path);
}

} // namespace cirrodesk
