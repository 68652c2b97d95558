#pragma once

#include <QList>
#include <QString>

namespace cirrodesk {

// One of the account's trusted phone numbers as the sign-in service shows it.
struct TrustedPhoneNumber {
    qint64 id = 0;
    QString obfuscatedNumber; // masked digits as "*"

    bool operator==(const TrustedPhoneNumber&) const = default;
};

// The trusted phone numbers of the sign-in service's page: the JSON of its
// "application/json" script block that carries "boot_args" (the whole page
// when there is none). Empty when nothing can be read.
QList<TrustedPhoneNumber> parseTrustedPhoneNumbers(const QString& page);

} // namespace cirrodesk
