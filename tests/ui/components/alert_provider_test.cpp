/*
 * Exercises an alert notifier through a show, clear, clear sequence, and checks the text shown
 * when there is no valid connection. The alert test compares whole state values and counts change
 * signals with a spy attached before the first call.
 */
#include "l10n/app_localizations_en.h"
#include "base/alert_provider.h"
#include "ui/components/no_connection_message.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

TEST(AlertProviderTest, ShowAndClearPublishNewStates)
{
    AlertNotifier alert;
    QSignalSpy spy(&alert, &ObservableNotifier::changed);
    EXPECT_EQ(alert.value(), AlertState {});
    alert.showAlert(QStringLiteral("Error: \x1b[31mfailed\x1b[0m"));
    EXPECT_TRUE(alert.value().visible);
    EXPECT_EQ(alert.value().text, QStringLiteral("Error: \x1b[31mfailed\x1b[0m"));
    alert.clearAlert();
    EXPECT_EQ(alert.value(), AlertState {});
    alert.clearAlert(); // nothing new: no notification
    // One signal for the show and one for the first clear; the second clear leaves an equal state,
    // so the count stays at 2.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(&globalAlertProvider(), &globalAlertProvider());
}

TEST(NoConnectionMessageTest, NamesTheMissingExecutableWithItsHint)
{
    const AppLocalizationsEn l;
    EXPECT_EQ(noConnectionMessage(l, false), l.noValidConnection());
    EXPECT_EQ(noConnectionMessage(l, true),
              l.rcloneExecutableNotFound() + QStringLiteral("\n\n") + l.rcloneExecutableNotFoundHint());
    EXPECT_TRUE(noConnectionMessage(l, true).startsWith(QStringLiteral("Rclone executable not found.\n\n")));
}

} // namespace
} // namespace cirrodesk::test
