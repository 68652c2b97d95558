#pragma once

#include "base/hook.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace cirrodesk {

// What the settings dialog takes from features built elsewhere.
struct SettingsDialogHooks {
    // The web server section of the Network & Misc tab; null: none.
    static inline Hook<QWidget*(QWidget* parent)> buildWebServerSection { "SettingsDialogHooks::buildWebServerSection",
        [](QWidget*) -> QWidget* { return nullptr; } };
};

// A vertically scrolling column of settings pages, 20 apart, with room for
// the always-visible scroll bar at the right.
class SettingsPageList : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageList(QMargins outer, QWidget* parent = nullptr);
    // Appends a page (taking it over); null is ignored.
    void addPage(QWidget* page);
    QList<QWidget*> pages() const { return _pages; }

private:
    QVBoxLayout* _column;
    QList<QWidget*> _pages;
};

// The General tab: the General page, then the restore-defaults button.
class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(QWidget* parent = nullptr);
    QAbstractButton* restoreDefaultsButton() const { return _restore; }

    // What the button does after the confirmation: resets the settings and
    // restarts the daemon with them.
    static QCoro::Task<void> restoreDefaults(QPointer<QWidget> context);

private:
    QAbstractButton* _restore;
};

// The Interfaces & Notifications tab: the interface section, then e-mail,
// Telegram, Slack and Discord.
class SettingsInterfaceTab : public SettingsPageList {
    Q_OBJECT
public:
    explicit SettingsInterfaceTab(QWidget* parent = nullptr);
};

// The Embedded Rclone tab: the daemon's page alone.
class SettingsEmbeddedRcloneTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsEmbeddedRcloneTab(QWidget* parent = nullptr);
    // Puts the page in place of what the tab showed.
    void setPage(QWidget* page);

private:
    QVBoxLayout* _column;
    QWidget* _page = nullptr;
};

// The Network & Misc tab: Network, the web server section, Etc and
// Misc.
class SettingsNetworkMiscTab : public SettingsPageList {
    Q_OBJECT
public:
    explicit SettingsNetworkMiscTab(QWidget* parent = nullptr);
};

// Every user setting in four tabs; each control stores its setting at once.
// Leaving the Embedded Rclone tab with unapplied daemon settings asks whether
// to restart the daemon, to discard them or to go back.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kGeneralTab = 0;
    static constexpr int kInterfaceTab = 1;
    static constexpr int kEmbeddedRcloneTab = 2;
    static constexpr int kNetworkMiscTab = 3;

    explicit SettingsDialog(QWidget* parent = nullptr);

    // Shows the dialog modally over context; completes once it has closed.
    static QCoro::Task<void> show(QWidget* context);

    int currentTab() const { return _current; }
    // A header tap (animated: the leave check runs) or a direct switch.
    void setCurrentTab(int index, bool animated);
    QWidget* tabView(int index) const;
    QList<QAbstractButton*> tabHeaders() const;
    QAbstractButton* closeButton() const { return _close; }

    // The three answers of the leave question.
    enum class LeaveChoice { restartNow, discard, goBack };
    // Carries out an answer of the leave question.
    void applyLeaveChoice(LeaveChoice choice);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildHeaders();
    // The interface language changed: every text again, on the same tab.
    void retranslate();
    static QCoro::Task<void> askAboutRcloneChanges(QPointer<SettingsDialog> dialog);

    QScrollArea* _headerScroll;
    QStackedWidget* _stack;
    QAbstractButton* _close;
    QLabel* _title;
    int _current = 0;
    int _builtLanguage = -1;
};

// Restarts the daemon with the current settings and, once it succeeded, makes
// them the daemon settings the Embedded Rclone page compares with (an open
// page in context's window drops its warning and warns again at the next
// change); a failed restart keeps the old ones, so the page still warns.
QCoro::Task<void> restartWithCurrentSettingsAndRetakeSnapshot(QPointer<QWidget> context);

// Whether a key event on the main page opens the settings: the primary
// modifier alone with comma, unlocked, ready, the page there and nothing open
// over it.
bool shouldOpenSettingsFromShortcut(const QKeyEvent& event, QWidget* context);

} // namespace cirrodesk
