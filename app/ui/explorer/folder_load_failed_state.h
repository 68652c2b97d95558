#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace cirrodesk {

// Shown in place of a folder listing that could not be read: why, the error
// itself, a hint when one applies, and a retry.
class FolderLoadFailedState : public QWidget {
    Q_OBJECT
public:
    FolderLoadFailedState(std::optional<QString> error, std::function<void()> retry, bool isLocal = false,
                          std::optional<QString> hint = std::nullopt, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* descriptionLabel() const { return _description; }
    QLabel* detailLabel() const { return _detail; } // null without an error text
    QLabel* hintLabel() const { return _hint; }     // null without a hint
    QPushButton* retryButton() const { return _retry; }

private:
    QLabel* _title = nullptr;
    QLabel* _description = nullptr;
    QLabel* _detail = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _retry = nullptr;
};

} // namespace cirrodesk
