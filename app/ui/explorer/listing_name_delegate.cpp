/*
 * Paints the name cell of a listing row from left to right: checkbox, optional padlock, type icon,
 * name, and on some selected rows a chip. The model supplies the entry and the name, while a
 * callback supplies the row's look. A running x carries the left edge from one part to the next,
 * so a change in one width moves all that follows. The chip's space is set aside before the name
 * is cut to fit, and chipText decides both whether that space is taken and what is drawn there.
 */
#include "ui/explorer/listing_name_delegate.h"

#include "explorer/folder_list_model.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/explorer/file_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/explorer_mark_colours.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace cirrodesk {

namespace {

constexpr int kNameCellCheckBox = 18;
constexpr int kNameCellLeft = 6;
constexpr int kNameCellPadlock = 16;
constexpr int kNameCellIcon = 18;

QFont listingChipFont(QFont font)
{
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

// The callback is kept and run at paint time, so whatever it captures by reference must outlive
// the delegate. It may be empty: paint then uses a default look.
ListingNameDelegate::ListingNameDelegate(LookOf lookOf, QObject* parent)
    : QStyledItemDelegate(parent)
    , _lookOf(std::move(lookOf))
{
}

QRect ListingNameDelegate::checkBoxRect(const QRect& cell)
{
    // The added 1 evens out the rounding of center(). In a cell with top 0 and height 30 the
    // centre is 14, so the box starts at 14 - 9 + 1 = 6 and covers 6 to 23, leaving six pixels
    // above and below.
    return QRect(cell.left() + kNameCellLeft, cell.center().y() - kNameCellCheckBox / 2 + 1, kNameCellCheckBox,
                 kNameCellCheckBox);
}

QString ListingNameDelegate::chipText(const ListingRowLook& look)
{
    // The order of the tests is the priority: an unselected row has no chip whatever its
    // decoration, and a plain name wins over the mark for a direct upload.
    if (!look.selected)
        return QString();
    if (look.decoration.plainName)
        return QStringLiteral("🔓 ") + *look.decoration.plainName;
    if (look.decoration.uploadedDirectly)
        return textsOf().cryptUploadedDirectly();
    return QString();
}

void ListingNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const FolderListModel*>(index.model());
    const std::optional<FileItem> item = model ? model->itemAt(index.row()) : std::nullopt;
    // An index of another model, or a row without an entry, is left to the base class. This return
    // comes before painter->save(), so save and restore stay paired.
    if (!item) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const ListingRowLook look = _lookOf ? _lookOf(index.row()) : ListingRowLook {};
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const QRect cell = option.rect;
    painter->save();

    // The checkbox.
    QStyleOptionButton box;
    box.rect = checkBoxRect(cell);
    box.state = QStyle::State_Enabled;
    // The special row's box mirrors the select-all state and ignores its own selected flag; other
    // rows have just the two states.
    const Qt::CheckState checkState = look.special
        ? (look.selectAll == SelectAllState::checked
               ? Qt::Checked
               : (look.selectAll == SelectAllState::partial ? Qt::PartiallyChecked : Qt::Unchecked))
        : (look.selected ? Qt::Checked : Qt::Unchecked);
    box.state |= checkState == Qt::Checked ? QStyle::State_On
                                           : (checkState == Qt::PartiallyChecked ? QStyle::State_NoChange : QStyle::State_Off);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    // QRect::right() is the last pixel inside the box. With the cell's left at 0 the box ends at
    // 23, so x is 31 here, and 51 for the icon when a padlock comes between.
    int x = box.rect.right() + 8;
    const int midY = cell.center().y();
    if (look.decoration.showLock) {
        paintPadlock(*painter, QRectF(x, midY - kNameCellPadlock / 2, kNameCellPadlock, kNameCellPadlock),
                     look.decoration.unlocked, ExplorerMarkColours::padlock());
        x += kNameCellPadlock + 4;
    }
    paintListingEntryIcon(*painter, *item, QRectF(x, midY - kNameCellIcon / 2, kNameCellIcon, kNameCellIcon), theme);
    x += kNameCellIcon + 10;

    // The name on its tint.
    const QString name = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    const QString chip = chipText(look);
    // The 24 is the chip's 16 pixels of padding plus the 8 pixel gap before it; both are used
    // again where the chip is drawn.
    const int chipSpace = chip.isEmpty() ? 0 : QFontMetrics(listingChipFont(option.font)).horizontalAdvance(chip) + 24;
    // With the cell's right at 299, x at 59 and a chip text 80 wide, 299 - 59 - 4 - 104 leaves 132
    // for the name. Never negative, however narrow the column.
    const int available = std::max(0, cell.right() - x - 4 - chipSpace);
    const QString shown = metrics.elidedText(name, Qt::ElideMiddle, available);
    const QRect textRect(x, cell.top() + 4, std::min(available, metrics.horizontalAdvance(shown) + 8), cell.height() - 8);
    // An invalid colour means no tint. Selection is tested first, so a row both selected and
    // paired gets the selection's tint and the normal text colour.
    QColor tint;
    QColor text = theme.color(ColorRole::onSurface);
    if (look.selected) {
        tint = theme.color(ColorRole::primary);
        tint.setAlpha(100);
    } else if (look.paired) {
        tint = colours.infoBackground;
        text = colours.infoForeground;
    }
    if (tint.isValid()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(textRect, 4, 4);
    }
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(textRect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);

    if (!chip.isEmpty()) {
        const QFont chipFont = listingChipFont(option.font);
        const QFontMetrics chipMetrics(chipFont);
        const int chipWidth = chipMetrics.horizontalAdvance(chip) + 16;
        // Placed after the name's rectangle and not at the cell's edge, so it follows a short name
        // closely. Its width is cut to what is left of the cell.
        const QRect chipRect(textRect.right() + 8, midY - (chipMetrics.height() + 4) / 2,
                             std::min(chipWidth, std::max(0, cell.right() - textRect.right() - 8)),
                             chipMetrics.height() + 4);
        const bool plain = look.decoration.plainName.has_value();
        painter->setPen(Qt::NoPen);
        painter->setBrush(plain ? ExplorerMarkColours::plainNameChip() : ExplorerMarkColours::uploadedDirectlyChip());
        painter->drawRoundedRect(chipRect, 10, 10);
        painter->setFont(chipFont);
        painter->setPen(plain ? colours.onStatus : ExplorerMarkColours::uploadedDirectlyText());
        painter->drawText(chipRect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          chipMetrics.elidedText(chip, Qt::ElideRight, chipRect.width() - 16));
    }
    painter->restore();
}

} // namespace cirrodesk
