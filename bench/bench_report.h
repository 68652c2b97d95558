// One line per measured figure, in the form scripts/bench reads:
//   @bench<TAB>figure<TAB>value<TAB>floor<TAB>goal
// figure names the measure and its unit, e.g. "history first rows (ms)";
// floor is the same measure of the bare work it is compared with, or "-";
// goal is one of "ratio<=X" (value/floor), "value<=X" or "over<=X"
// (value - floor).
#pragma once

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace cirrodesk::bench {

inline void reportFigure(const std::string& figure, double value, double floor, const std::string& goal)
{
    if (floor >= 0)
        std::printf("@bench\t%s\t%.3f\t%.3f\t%s\n", figure.c_str(), value, floor, goal.c_str());
    else
        std::printf("@bench\t%s\t%.3f\t-\t%s\n", figure.c_str(), value, goal.c_str());
    std::fflush(stdout);
}

// A figure without a floor of its own, held to an absolute goal.
inline void reportFigure(const std::string& figure, double value, const std::string& goal)
{
    reportFigure(figure, value, -1, goal);
}

// The middle of the measures (the mean of the two middle ones for an even
// count), so that one disturbed repetition does not decide a figure.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Resident memory in bytes, after handing freed memory back.
inline double residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace cirrodesk::bench
