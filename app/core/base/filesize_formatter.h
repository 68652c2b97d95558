#pragma once

#include <QString>

namespace cirrodesk {

// The one way sizes are written for the user: "0 B", "1023 B", "1 KB",
// "977 KB", "1.5 MB", ... up to YB (powers of 1024, one fraction digit at
// most from MB on). A negative size is written as the number itself.
struct FileSizeFormatter {
    static QString readableFileSize(double size);
};

} // namespace cirrodesk
