#pragma once

#include <QString>

#include <stdexcept>

namespace cirrodesk {

// A file extension as a number from 0 to 37^4 - 1, the form in which usage
// data carries extensions: the first 4 characters, lower-cased and padded on
// the left with spaces, read as base-37 digits over the alphabet
// " 0123456789abcdefghijklmnopqrstuvwxyz". jpg is 28359; jpeg and jpegx are
// both 1049226.
class ExtensionCodec {
public:
    ExtensionCodec() = delete;

    // Throws std::invalid_argument "Invalid character in extension: " and the
    // character for a character outside the alphabet.
    static int extToId(const QString& extension);
    static QString extToIdString(const QString& extension);
};

} // namespace cirrodesk
