/*
 * Reads an extension as a base-37 number, most significant character first; the string form prints
 * the same number.
 */
#include "usage/extension_codec.h"

namespace cirrodesk {

int ExtensionCodec::extToId(const QString& extension)
{
    static const QString alphabet = QStringLiteral(" 0123456789abcdefghijklmnopqrstuvwxyz");
    const QString padded = extension.toLower().left(4).rightJustified(4, u' ');
    int id = 0;
    for (const QChar c : padded) {
        const qsizetype index = alphabet.indexOf(c);
        if (index < 0)
            throw std::invalid_argument(("Invalid character in extension: " + QString(c)).toStdString());
        // For " jpg" the digits 0, 20, 26 and 17 take id through 0, 20, 766 and 28359.
        id = id * 37 + int(index);
    }
    return id;
}

QString ExtensionCodec::extToIdString(const QString& extension)
{
    return QString::number(extToId(extension));
}

} // namespace cirrodesk
