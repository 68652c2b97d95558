/*
 * Keeps a table from name to child entry, filled by registration objects and looked up when the
 * test main asks whether to run one.
 */
#include "support/child_process.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

namespace cirrodesk::test {

namespace {

QHash<QString, ChildMain>& registry()
{
    // Made on first use, so registrations at namespace scope can insert in whatever order the
    // files' static objects are built.
    static QHash<QString, ChildMain> entries;
    return entries;
}

} // namespace

ChildMainRegistration::ChildMainRegistration(const char* name, ChildMain main)
{
    registry().insert(QString::fromUtf8(name), std::move(main));
}

std::optional<int> runChildMainIfRequested()
{
    const QString name = qEnvironmentVariable(kChildMainVariable);
    if (name.isEmpty())
        return std::nullopt;
    const auto entry = registry().constFind(name);
    if (entry == registry().constEnd()) {
        std::fprintf(stderr, "No child entry named %s\n", qPrintable(name));
        return 127;
    }
    return (*entry)(QCoreApplication::arguments().mid(1));
}

} // namespace cirrodesk::test
