#pragma once

// A table header whose titles never show a cut word: a title wider than its
// section, fixed or stretching, ends in an ellipsis (a section keeps the
// width it was given, in every language), the pointer resting on a cut
// title shows it whole as a tooltip, and the section's accessible name is
// the whole title. A title the model gives a tooltip of its own keeps it.

#include <QHeaderView>

class QTableView;

namespace cirrodesk {

class ElidedHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ElidedHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Gives the table an eliding horizontal header in place of its own (the
    // resize modes and sizes set before are lost: install it first).
    static ElidedHeader* install(QTableView* table);

    // The title of a section as drawn: the whole title, or its start and an
    // ellipsis when the section's label area is narrower.
    QString shownTitle(int logicalIndex) const;
    bool isTitleCut(int logicalIndex) const;
    // The least section size that shows the section's whole title, with the
    // label's margins and room for a sort mark, in the header's own font.
    int sizeForWholeTitle(int logicalIndex) const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    QRect labelRect(QStyleOptionHeader& option, int logicalIndex) const;
};

} // namespace cirrodesk
