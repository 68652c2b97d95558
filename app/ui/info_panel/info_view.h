#pragma once

#include "base/hook.h"
#include "transfers/transfer_job.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace cirrodesk {

class InfoViewLogTab;
class InfoViewTransfersTab;

// The bottom information panel: the Transferring, Terminal, Log and Features
// tabs, the tab strip and, at its right end, the controls of the selected
// tab (status filters, clear, maximise). The Log tab is there only while the
// setting to show the job state log is on.
class InfoView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString& source, const QString& destination)> openRemotes;
        std::function<void()> toggleMaximized;
    };

    explicit InfoView(Callbacks callbacks, QWidget* parent = nullptr);

    // Width rules of the tab strip for a panel w pixels wide.
    static int tabWidth(int panelWidth, int tabCount);
    static bool showsTabLabels(int panelWidth);

    // The labels of the tabs shown, in order.
    QStringList visibleTabLabels() const;
    int selectedPosition() const;
    QString selectedLabel() const;
    void selectTab(int index);

    TransfersFilter filter() const;
    void applyFilter(TransfersFilter filter);
    // The Transferring tab's clear control: asks, then clears.
    void clearCompleted();
    void clearJobStateLogs();

    void setMaximized(bool maximized);
    bool isMaximized() const { return _maximized; }

    InfoViewTransfersTab* transfersTab() const { return _transfers; }
    // Null while the setting hides the Log tab.
    InfoViewLogTab* logTab() const;

    // The Terminal and Features tabs come from their own features; the
    // defaults are empty pages.
    static inline Hook<QWidget*(QWidget* parent)> buildTerminalTab { "InfoView::buildTerminalTab",
        [](QWidget* parent) { return new QWidget(parent); } };
    static inline Hook<QWidget*(QWidget* parent)> buildFeaturesTab { "InfoView::buildFeaturesTab",
        [](QWidget* parent) { return new QWidget(parent); } };

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildHeader();
    void syncLogTab();
    void showSelected();
    QWidget* pageOf(const QString& label) const;

    Callbacks _callbacks;
    bool _maximized = false;
    int _selected = 0;
    QWidget* _tabStrip = nullptr;
    QScrollArea* _tabScroll = nullptr;
    QWidget* _controls = nullptr;
    QHBoxLayout* _header = nullptr;
    QStackedWidget* _body = nullptr;
    InfoViewTransfersTab* _transfers = nullptr;
    QWidget* _terminal = nullptr;
    QWidget* _logPage = nullptr;
    QPointer<InfoViewLogTab> _log;
    QWidget* _features = nullptr;
    int _lastHeaderWidth = -1;
};

} // namespace cirrodesk
