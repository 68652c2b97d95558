#pragma once

// The bar that takes the place of the compare dialog's status line while
// copies are shown: speed and time left at the left, the copy count in the
// centre, the progress line, a progress bar and Cancel at the right.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace cirrodesk {

class CustomContainerIconButton;

class CompareTransferView : public QWidget {
    Q_OBJECT
public:
    explicit CompareTransferView(std::function<void()> onCancel, QWidget* parent = nullptr);

    struct Figures {
        double speed = 0;
        qint64 total = 0;
        qint64 received = 0;
        QString statusText;
        QString progressText;
        bool showCancel = false;
        bool cancelDisabled = false;
    };
    void show(const Figures& figures);
    using QWidget::show;

    QLabel* leftLabel() const { return _left; }
    QLabel* centreLabel() const { return _centre; }
    QLabel* progressLabel() const { return _progressText; }
    QProgressBar* progressBar() const { return _bar; }
    CustomContainerIconButton* cancelButton() const { return _cancel; }

private:
    QLabel* _left = nullptr;
    QLabel* _centre = nullptr;
    QLabel* _progressText = nullptr;
    QProgressBar* _bar = nullptr;
    CustomContainerIconButton* _cancel = nullptr;
};

} // namespace cirrodesk
