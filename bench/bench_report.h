// One line per measured figure, in the form scripts/bench reads:
//   @bench<TAB>figure<TAB>value<TAB>floor<TAB>goal
// figure names the measure and its unit, e.g. "history first rows (ms)";
// floor is the same measure of the bare work it is compared with, or "-";
// goal is one of "ratio<=X" (value/floor), "value<=X" or "over<=X"
// (value - floor).
#pragma once

#include <cstdio>
#include <string>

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

} // namespace cirrodesk::bench
