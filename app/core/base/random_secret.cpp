/*
 * Draws from the system random generator as raw bytes or as text, the base64url form being encoded
 * from the raw bytes.
 */
#include "base/random_secret.h"

#include <QList>
#include <QRandomGenerator>

namespace cirrodesk {

QByteArray secureRandomBytes(int count)
{
    if (count <= 0)
        return {};
    // Rounded up to whole 32-bit words: 5 bytes draw 2 words, and the 3 spare bytes are left out
    // of the copy returned.
    QList<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), count);
}

QString randomAlphanumeric(int length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString secret;
    secret.reserve(std::max(length, 0));
    for (int i = 0; i < length; ++i)
        secret.append(alphabet.at(static_cast<int>(QRandomGenerator::system()->bounded(alphabet.size()))));
    return secret;
}

QString randomBase64Url(int byteCount)
{
    // Without padding, 16 bytes give 22 characters; zero or less gives empty text.
    return QString::fromLatin1(
        secureRandomBytes(byteCount).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace cirrodesk
