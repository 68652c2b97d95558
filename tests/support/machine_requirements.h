#pragma once

// What a few tests need of the machine beyond the installed packages: FUSE
// for real mounts, the right to mount a tmpfs. Where it is missing such a test
// is skipped and says why. In CI (the CI environment variable set, as .ci/run
// and CI services set it) the machine provides all of it (scripts/install-deps
// installs FUSE), so there a missing piece fails the test instead of letting
// it pass unseen.

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace cirrodesk::test {

// True when the tests run in CI: CI is set to anything but "", "0" or "false".
inline bool runningInCi()
{
    const QByteArray value = qgetenv("CI").trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "false";
}

// Why FUSE mounts cannot be made here, or an empty text when they can.
inline QString fuseUnavailableReason()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("/dev/fuse does not exist");
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        return QStringLiteral("fusermount3 is not installed (Debian package fuse3)");
    return QString();
}

} // namespace cirrodesk::test

// Ends the test when `missing` (a QString) is not empty: what the test needs
// (`what`, for the message) is not there. A failure in CI, a skip elsewhere.
// In the test's own body (or a function whose caller checks
// IsSkipped()/HasFatalFailure()): like GTEST_SKIP it returns from the
// function it stands in.
#define CIRRODESK_TEST_NEEDS(what, missing)                                                                   \
    do {                                                                                                      \
        if (const QString cirrodeskMissing_ = (missing); !cirrodeskMissing_.isEmpty()) {                     \
            if (::cirrodesk::test::runningInCi())                                                             \
                GTEST_FAIL() << what << " is missing on this CI machine, which must provide it: "            \
                             << cirrodeskMissing_.toStdString();                                              \
            GTEST_SKIP() << what << " is unavailable on this machine: " << cirrodeskMissing_.toStdString(); \
        }                                                                                                     \
    } while (false)

// FUSE, for a test that mounts.
#define CIRRODESK_TEST_NEEDS_FUSE() CIRRODESK_TEST_NEEDS("FUSE", ::cirrodesk::test::fuseUnavailableReason())
