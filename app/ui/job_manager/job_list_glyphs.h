#pragma once

// The small symbols of the job manager's list and dialogs, drawn as lines
// so they follow the theme's colours at any size.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace cirrodesk {

enum class JobListGlyph {
    chevronRight,
    chevronDown,
    arrowRight,
    arrowsOpposed,
    arrowDown,
    bin,
    rename,
    newFolder,
    history,
    repeatEvent,
    clock,
    batch,
    copy,
    gear,
    upload,
    download,
};

void paintJobListGlyph(QPainter& painter, JobListGlyph glyph, const QRectF& rect, const QColor& colour);
QIcon jobListGlyphIcon(JobListGlyph glyph, const QColor& colour, int size = 20);

} // namespace cirrodesk
