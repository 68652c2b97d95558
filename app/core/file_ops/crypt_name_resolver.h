#pragma once

// Turning encrypted names of a crypt storage folder back into plain names.

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// Decodes a list of names: one answer per name in the same order, or none
// when the call failed.
using CryptNameResolver = std::function<QCoro::Task<std::optional<QStringList>>(QStringList names)>;

// Every given name mapped to its plain name, or none. Only names made of 0-9
// and a-v are sent, all in one batch; when that answer is missing or has
// another length, each candidate is asked alone, one after the other.
QCoro::Task<QHash<QString, std::optional<QString>>> resolveTargetNames(QStringList names, CryptNameResolver resolver);

} // namespace cirrodesk
