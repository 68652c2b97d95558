#pragma once

// The pages a folder view (the table listing, the thumbnail grid) is made
// of: the stack with its spinner page, the summary row under the items, the
// page that fills the whole area, and the panel shown when the listing
// failed.

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QObject;
class QStackedWidget;
class QWidget;

namespace cirrodesk {

class BusyIndicator;
struct SignInGate;

// Fills the view with a stack whose first page shows the spinner.
QStackedWidget* addFolderViewStack(QWidget* view, BusyIndicator** spinner);
// Adds to the stack an empty page with a column layout, for a panel that
// takes the whole area.
QWidget* addFolderViewFullPage(QStackedWidget* stack);
// The summary row of a page (a line along its top edge) with its text
// label; answers the row's layout, whose widget is the row.
QHBoxLayout* newFolderSummaryRow(QWidget* page, QLabel** text);

// The panel for a listing that failed: the sign-in state when the remote's
// sign-in was rejected, else the failure with its retry and, when the
// address may be blocked, a hint saying so.
QWidget* newFolderFailurePanel(const std::optional<QString>& signInFailedRemote, const std::optional<QString>& error,
                               std::function<void(const SignInGate&)> onSignInRetried, std::function<void()> retry,
                               bool isLocal, bool maybeIpBlocked, const QObject* textContext);

// Calls onChange whenever the settings change what hideSystemFiles answers,
// while the receiver lives.
void watchHideSystemFiles(QObject* receiver, std::function<bool()> hideSystemFiles, std::function<void()> onChange);

// Deletes the panels later and forgets them.
template <typename... Panels>
void dropFolderViewPanels(QPointer<Panels>&... panels)
{
    const auto drop = [](auto& panel) {
        if (panel)
            panel->deleteLater();
        panel = nullptr;
    };
    (drop(panels), ...);
}

} // namespace cirrodesk
