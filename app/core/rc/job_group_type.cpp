#include "rc/job_group_type.h"

#include <array>
#include <utility>

namespace cirrodesk {

namespace {

const std::array<std::pair<JobGroupType, const char*>, 9> kLabels { {
    { JobGroupType::none, "None" },
    { JobGroupType::copy, "Copy" },
    { JobGroupType::move, "Move" },
    { JobGroupType::download, "Download" },
    { JobGroupType::delete_, "Delete" },
    { JobGroupType::sync, "Sync" },
    { JobGroupType::newFolder, "New Folder" },
    { JobGroupType::rename, "Rename" },
    { JobGroupType::upload, "Upload" },
} };

} // namespace

QString jobGroupTypeLabel(JobGroupType type)
{
    for (const auto& [value, label] : kLabels) {
        if (value == type)
            return QLatin1String(label);
    }
    return QStringLiteral("None");
}

JobGroupType jobGroupTypeFromLabel(const QString& label)
{
    for (const auto& [value, text] : kLabels) {
        if (value != JobGroupType::none && label == QLatin1String(text))
            return value;
    }
    return JobGroupType::none;
}

} // namespace cirrodesk
