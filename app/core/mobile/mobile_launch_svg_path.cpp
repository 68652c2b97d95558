/*
 * Turns SVG path data into a QPainterPath in two passes. The tokenizer splits the text into
 * command letters and numbers and refuses anything between them but blanks and commas. The parser
 * then takes a command, gathers its numbers and draws, carrying the current point, the start of
 * the subpath and the last curve control point from one command to the next. Each token keeps its
 * offset in the text, so errors of the second pass can name a place too.
 */
#include "mobile/mobile_launch_svg_path.h"

#include <QList>
#include <QRegularExpression>

#include <optional>

namespace cirrodesk {

// what() includes the offset, as in "... at 12", while message() leaves it out; a negative offset
// adds nothing.
MobileLaunchSvgFormatError::MobileLaunchSvgFormatError(const QString& message, const QString& source, qsizetype offset)
    : std::runtime_error((message + (offset >= 0 ? QStringLiteral(" at ") + QString::number(offset) : QString())).toStdString())
    , _message(message)
    , _source(source)
    , _offset(offset)
{
}

namespace {

// A null command is the only mark of a number, so number has a meaning only then.
struct SvgPathToken {
    QChar command; // null for a number
    double number = 0;
    qsizetype offset = 0;
};

bool isSvgPathSeparatorText(QStringView text)
{
    // An empty gap passes as well, so "10-5" reads as 10 and -5.
    for (const QChar c : text) {
        if (!c.isSpace() && c != u',')
            return false;
    }
    return true;
}

QList<SvgPathToken> tokenizeSvgPath(const QString& text)
{
    // A second decimal point starts a new number: "1.5.5" gives 1.5 and .5. The "e" of "1e3" fits
    // no alternative and is refused as a gap.
    static const QRegularExpression token(QStringLiteral(R"([MmLlHhVvCcSsZz]|-?(?:\d+\.?\d*|\.\d+))"));
    QList<SvgPathToken> tokens;
    qsizetype position = 0;
    // The match iterator skips text that does not match, so every stretch between matches is
    // checked here; otherwise an unsupported letter would vanish silently.
    const auto checkGap = [&text](qsizetype from, qsizetype to) {
        const QStringView gap = QStringView(text).mid(from, to - from);
        if (isSvgPathSeparatorText(gap))
            return;
        qsizetype start = from;
        while (start < to && text.at(start).isSpace())
            ++start;
        throw MobileLaunchSvgFormatError(QStringLiteral("unsupported SVG path text \"") + gap.trimmed().toString() + u'"',
                                         text, start);
    };
    QRegularExpressionMatchIterator it = token.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        checkGap(position, match.capturedStart());
        const QString captured = match.captured();
        SvgPathToken t;
        t.offset = match.capturedStart();
        // A single digit also has size 1, so the letter test is needed.
        if (captured.size() == 1 && captured.at(0).isLetter())
            t.command = captured.at(0);
        else
            t.number = captured.toDouble();
        tokens.append(t);
        position = match.capturedEnd();
    }
    // The text after the last match needs its own check.
    checkGap(position, text.size());
    return tokens;
}

int svgPathArgumentCount(QChar command)
{
    switch (command.toUpper().unicode()) {
    case 'M':
    case 'L':
        return 2;
    case 'H':
    case 'V':
        return 1;
    case 'C':
        return 6;
    case 'S':
        return 4;
    default:
        return 0;
    }
}

} // namespace

QPainterPath parseMobileLaunchSvgPath(const QString& text)
{
    // Checked before the text is tokenized, so an overlong one costs no matching.
    if (text.size() > kMobileLaunchSvgPathMaxLength)
        throw MobileLaunchSvgFormatError(QStringLiteral("SVG path text longer than ")
                                             + QString::number(kMobileLaunchSvgPathMaxLength) + QStringLiteral(" characters"),
                                         QString(), -1);
    const QList<SvgPathToken> tokens = tokenizeSvgPath(text);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QPointF current(0, 0);
    QPointF start(0, 0);
    // The command in force, which further numbers repeat; null at the start and after Z, where a
    // number has nothing to belong to.
    QChar command;
    std::optional<QPointF> lastControl;
    bool previousWasCurve = false;

    qsizetype i = 0;
    while (i < tokens.size()) {
        if (!tokens.at(i).command.isNull()) {
            command = tokens.at(i).command;
            ++i;
            if (command.toUpper() == u'Z') {
                path.closeSubpath();
                // A relative command after Z counts from the start of the closed subpath.
                current = start;
                command = QChar();
                lastControl.reset();
                previousWasCurve = false;
                continue;
            }
        } else if (command.isNull()) {
            throw MobileLaunchSvgFormatError(QStringLiteral("unsupported SVG path command \"\""), text, tokens.at(i).offset);
        }
        // Each round takes one full set of numbers, so "L 1 2 3 4" draws two lines. Z never gets
        // here, so at least one number is consumed and the loop advances.
        const int count = svgPathArgumentCount(command);
        double n[6] = {};
        for (int k = 0; k < count; ++k) {
            if (i >= tokens.size() || !tokens.at(i).command.isNull())
                throw MobileLaunchSvgFormatError(QStringLiteral("too few numbers for SVG path command \"") + command + u'"',
                                                 text, i < tokens.size() ? tokens.at(i).offset : text.size());
            n[k] = tokens.at(i).number;
            ++i;
        }
        const bool relative = command.isLower();
        // Fixed before current moves, so all points of a relative curve count from the point where
        // the curve begins.
        const QPointF base = relative ? current : QPointF(0, 0);
        const auto point = [&base](double x, double y) { return QPointF(base.x() + x, base.y() + y); };
        switch (command.toUpper().unicode()) {
        case 'M':
            current = point(n[0], n[1]);
            start = current;
            path.moveTo(current);
            // Further pairs after a move are lines: "m 1 2 3 4" moves to (1, 2) and draws to (4,
            // 6).
            command = relative ? QChar(u'l') : QChar(u'L');
            lastControl.reset();
            previousWasCurve = false;
            break;
        case 'L':
            current = point(n[0], n[1]);
            path.lineTo(current);
            lastControl.reset();
            previousWasCurve = false;
            break;
        case 'H':
            current = QPointF(relative ? current.x() + n[0] : n[0], current.y());
            path.lineTo(current);
            lastControl.reset();
            previousWasCurve = false;
            break;
        case 'V':
            current = QPointF(current.x(), relative ? current.y() + n[0] : n[0]);
            path.lineTo(current);
            lastControl.reset();
            previousWasCurve = false;
            break;
        case 'C': {
            const QPointF c1 = point(n[0], n[1]);
            const QPointF c2 = point(n[2], n[3]);
            const QPointF end = point(n[4], n[5]);
            path.cubicTo(c1, c2, end);
            // Kept in absolute coordinates, for a following S to mirror.
            lastControl = c2;
            current = end;
            previousWasCurve = true;
            break;
        }
        case 'S': {
            // The first control point mirrors the previous one through the current point: current
            // (10, 10) and control (8, 6) give (12, 14). Without a curve just before, it is the
            // current point itself.
            const QPointF c1 = previousWasCurve && lastControl ? QPointF(2 * current.x() - lastControl->x(), 2 * current.y() - lastControl->y())
                                                               : current;
            const QPointF c2 = point(n[0], n[1]);
            const QPointF end = point(n[2], n[3]);
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            current = end;
            previousWasCurve = true;
            break;
        }
        default:
            break;
        }
    }
    return path;
}

} // namespace cirrodesk
