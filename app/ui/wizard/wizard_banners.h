#pragma once

// Small boxed views several wizard steps share: the error or warning banner
// with optional unfoldable details, the recommended-defaults banner that
// unfolds into its rows, and a section label marked as required.

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cirrodesk {

// A banner with a part that a button folds and unfolds.
class WizardFoldingBanner : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isUnfolded() const { return _unfolded; }
    void toggle();

protected:
    // Shows the folding part and the button's text as isUnfolded says.
    virtual void refresh() = 0;

private:
    bool _unfolded = false;
};

class WizardErrorBanner : public WizardFoldingBanner {
    Q_OBJECT
public:
    WizardErrorBanner(const QString& message, bool warning, std::optional<QString> title,
                      std::optional<QString> details, QString showDetailsLabel, QString hideDetailsLabel,
                      QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void refresh() override;

private:
    QColor _colour;
    QString _showLabel;
    QString _hideLabel;
    QPushButton* _toggle = nullptr;
    QLabel* _details = nullptr;
};

class WizardRecommendedDefaultsBanner : public WizardFoldingBanner {
    Q_OBJECT
public:
    explicit WizardRecommendedDefaultsBanner(const QList<QPair<QString, QString>>& rows, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void refresh() override;

private:
    QPushButton* _button = nullptr;
    QWidget* _rows = nullptr;
};

// A section label followed by a red "*".
class WizardRequiredLabel : public QWidget {
    Q_OBJECT
public:
    explicit WizardRequiredLabel(const QString& label, QWidget* parent = nullptr);
};

} // namespace cirrodesk
