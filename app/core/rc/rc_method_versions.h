#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// The remote-control methods that some features need and older rclone
// releases lack (Debian 12's 1.60.1 among them), each with the first release
// that has it. The one place that knows them: a reply that says the daemon
// has no such method reads as the text below (RcReply::of), and a feature
// with a stand-in (the folder check runs `check` through core/command) asks
// rcMethodMissing.

// The first rclone release with the method ("1.65.0"), none for a method
// every supported release has.
std::optional<QString> rcMethodSinceVersion(const QString& method);

// Whether rclone's error text says that it has no method of that name
// ("couldn't find method \"operations/check\"").
bool rcMethodMissing(const QString& errorText, const QString& method);

// What a user reads when the connected rclone lacks a method a feature needs:
// the method and the release that brings it, in the interface language.
QString rcMethodMissingText(const QString& method);

} // namespace cirrodesk
