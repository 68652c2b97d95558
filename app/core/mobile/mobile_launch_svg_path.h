#pragma once

#include <QPainterPath>
#include <QString>

#include <stdexcept>

namespace cirrodesk {

// A path-data text that the store-logo parser does not accept: the text, the
// offset of the offending part (-1 when none applies) and the message.
class MobileLaunchSvgFormatError : public std::runtime_error {
public:
    MobileLaunchSvgFormatError(const QString& message, const QString& source, qsizetype offset);
    QString message() const { return _message; }
    QString source() const { return _source; }
    qsizetype offset() const { return _offset; }

private:
    QString _message;
    QString _source;
    qsizetype _offset;
};

// The longest path-data text the parser reads; longer texts are refused.
inline constexpr qsizetype kMobileLaunchSvgPathMaxLength = 8192;

// A subset of SVG path data into a path (non-zero fill): the commands M L H V
// C S Z in both cases, numbers with an optional minus sign and decimal point
// (no exponent, no plus sign), separated by blanks and commas. Anything else,
// an arc command for one, raises MobileLaunchSvgFormatError.
QPainterPath parseMobileLaunchSvgPath(const QString& text);

} // namespace cirrodesk
