#pragma once

#include <QString>

namespace cirrodesk::test {

// A QString from UTF-8 text, short enough for tables of cases.
inline QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace cirrodesk::test
