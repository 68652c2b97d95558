#pragma once

#include <QLayout>
#include <QList>

namespace cirrodesk {

// Lays its items out left to right and wraps onto further lines when the
// width runs out; the height follows the width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (only measures when testOnly); the height used.
    int doLayout(const QRect& rect, bool testOnly) const;

    QList<QLayoutItem*> _items;
    int _horizontalSpacing;
    int _verticalSpacing;
};

} // namespace cirrodesk
