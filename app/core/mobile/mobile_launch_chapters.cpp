/*
 * Maps a position in the promotion video to its chapter and to that chapter's progress, both from
 * one constant table, and prepares Korean text for line breaking. The table must stay in enum
 * order and sorted by start: the lookup by chapter uses the enum value as index, and the lookup by
 * position takes the last row that has begun.
 */
#include "mobile/mobile_launch_chapters.h"

#include <QStringView>

namespace cirrodesk {

using std::chrono::microseconds;

const QList<MobileLaunchChapterInfo>& mobileLaunchChapters()
{
    static const QList<MobileLaunchChapterInfo> chapters {
        { MobileLaunchChapter::backup, "backup", microseconds(2'500'000), microseconds(7'800'000), false },
        { MobileLaunchChapter::stream, "stream", microseconds(7'800'000), microseconds(13'000'000), true },
        { MobileLaunchChapter::sync, "sync", microseconds(13'000'000), microseconds(18'200'000), true },
        { MobileLaunchChapter::freeup, "freeup", microseconds(18'200'000), microseconds(23'400'000), true },
    };
    return chapters;
}

const MobileLaunchChapterInfo& mobileLaunchChapterInfo(MobileLaunchChapter chapter)
{
    return mobileLaunchChapters().at(int(chapter));
}

std::optional<MobileLaunchChapter> mobileLaunchChapterAt(microseconds position)
{
    // 23'399'999 is the last microsecond of the final chapter; 23'400'000 already gives none.
    if (position > microseconds(23'399'999))
        return std::nullopt;
    std::optional<MobileLaunchChapter> found;
    for (const MobileLaunchChapterInfo& info : mobileLaunchChapters()) {
        // Later rows overwrite earlier ones, so 13'000'000 gives sync and not stream.
        if (info.start <= position)
            found = info.chapter;
    }
    return found;
}

double mobileLaunchChapterFill(MobileLaunchChapter chapter, microseconds position)
{
    if (!mobileLaunchChapterAt(position))
        return 0;
    const MobileLaunchChapterInfo& info = mobileLaunchChapterInfo(chapter);
    if (position < info.start)
        return 0;
    if (position >= info.end)
        return 1;
    // For stream at 10'400'000 this is 2'600'000 / 5'200'000 = 0.5.
    return double((position - info.start).count()) / double((info.end - info.start).count());
}

QString mobileLaunchKeepWords(const QString& text, const QString& languageCode)
{
    if (languageCode != QLatin1String("ko"))
        return text;
    // Working on code points keeps a joiner from landing inside a surrogate pair.
    const QList<uint> codePoints = text.toUcs4();
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const uint c = codePoints.at(i);
        if (i > 0) {
            const uint previous = codePoints.at(i - 1);
            const auto blank = [](uint u) { return QChar::isSpace(u); };
            if (!blank(previous) && !blank(c) && (previous > 0x7F || c > 0x7F))
                out.append(QChar(0x2060));
        }
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
    }
    return out;
}

} // namespace cirrodesk
