#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace cirrodesk {

// The parts of the promotion video, in this order; each ends where the next
// begins, the last at 23.4 s.
enum class MobileLaunchChapter { backup, stream, sync, freeup };

struct MobileLaunchChapterInfo {
    MobileLaunchChapter chapter;
    const char* name; // "backup", ... (usage data)
    std::chrono::microseconds start;
    std::chrono::microseconds end;
    bool isNew; // carries the "NEW" badge
};

const QList<MobileLaunchChapterInfo>& mobileLaunchChapters();
const MobileLaunchChapterInfo& mobileLaunchChapterInfo(MobileLaunchChapter chapter);

// The chapter playing at position: none before 2.5 s and from 23.4 s on.
std::optional<MobileLaunchChapter> mobileLaunchChapterAt(std::chrono::microseconds position);
// How far position is through chapter, 0 to 1; 0 while no chapter plays.
double mobileLaunchChapterFill(MobileLaunchChapter chapter, std::chrono::microseconds position);

// Korean text breaks lines only at spaces: a WORD JOINER (U+2060) goes
// between every two adjacent non-blank characters of which one is not ASCII.
// Any other language ("ko" after mapping old codes) keeps its text.
QString mobileLaunchKeepWords(const QString& text, const QString& languageCode);

} // namespace cirrodesk
