#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace cirrodesk {

// Stacks the panel area over the information panel: the panel area at the
// top, max(0, H - (h + 5)) high, the information panel at the bottom, h
// high, or the whole height while the shell is maximised. The panel area
// stays built while maximised, only hidden, so its tabs survive.
class MainViewLayout : public QWidget {
    Q_OBJECT
public:
    MainViewLayout(QWidget* panelArea, QWidget* infoPanel, QWidget* parent = nullptr);

    void setShellMaximized(bool maximized);
    void setInfoPanelHeight(double height);
    bool isShellMaximized() const { return _maximized; }

    static QRect panelAreaRect(QSize size, double infoPanelHeight);
    static QRect infoPanelRect(QSize size, double infoPanelHeight, bool maximized);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QPointer<QWidget> _panelArea;
    QPointer<QWidget> _infoPanel;
    bool _maximized = false;
    double _infoPanelHeight = 240.0;
};

// The strip under the panels that resizes the information panel: reports
// each vertical pointer move while pressed.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit ResizeHandle(QWidget* parent = nullptr);
    QSize sizeHint() const override;

signals:
    // dy in pixels, positive downwards.
    void dragged(double dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> _lastY;
};

} // namespace cirrodesk
