#pragma once

#include <QObject>
#include <QWidget>

#include <optional>

namespace cirrodesk {

// Starts a window move when the pointer is dragged on the watched widget and
// toggles maximised on a double click (when asked).
class WindowDragFilter : public QObject {
    Q_OBJECT
public:
    WindowDragFilter(QWidget* watched, bool maximizeOnDoubleClick);

    // Maximised -> restored, else maximised.
    static void maximizeOrRestore(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _maximizeOnDoubleClick;
    std::optional<QPoint> _pressedAt;
};

// The 32-pixel bar at the top of the page: the application symbol and name
// and, in the main window, the home symbol that tells it apart from
// secondary windows.
class MainPageTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    explicit MainPageTitleBar(bool mainWindow, QWidget* parent = nullptr);
    bool showsHomeIcon() const { return _home != nullptr; }
    QWidget* homeIcon() const { return _home; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _home = nullptr;
};

} // namespace cirrodesk
