#pragma once

// The view of a KxTreeController: one scrolling list of fixed-height rows
// (model/view: only the rows near the viewport are ever painted). The
// owner's row painter draws each row, expander included, in the row's
// rectangle after the inset of its depth; the view draws no expander, lines
// or guides of its own and does not animate.

#include "explorer/kx_tree_controller.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

namespace cirrodesk {

template <typename Node>
using KxTreeRowPainter = std::function<void(QPainter* painter, const QStyleOptionViewItem& option,
                                            const KxTreeEntry<Node>& entry)>;

// What a row tells assistive technology (its name under Qt::AccessibleTextRole,
// its tick under Qt::CheckStateRole); an invalid value where it tells nothing.
template <typename Node>
using KxTreeRowData = std::function<QVariant(const KxTreeEntry<Node>& entry, int role)>;

template <typename Node>
class KxTreeRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRowData(KxTreeRowData<Node> rowData) { _rowData = std::move(rowData); }

    void setEntries(QList<KxTreeEntry<Node>> entries)
    {
        beginResetModel();
        _entries = std::move(entries);
        endResetModel();
    }
    const KxTreeEntry<Node>* entryAt(int row) const
    {
        return row >= 0 && row < _entries.size() ? &_entries.at(row) : nullptr;
    }
    const QList<KxTreeEntry<Node>>& entries() const { return _entries; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const KxTreeEntry<Node>* entry = entryAt(index.row());
        return entry && _rowData ? _rowData(*entry, role) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QAbstractListModel::flags(index);
        if (data(index, Qt::CheckStateRole).isValid())
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

private:
    QList<KxTreeEntry<Node>> _entries;
    KxTreeRowData<Node> _rowData;
};

template <typename Node>
class KxTreeRowDelegate : public QStyledItemDelegate {
public:
    KxTreeRowDelegate(const KxTreeRowsModel<Node>* rows, KxTreeRowPainter<Node> painter, int indentation,
                      int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent)
        , _rows(rows)
        , _painter(std::move(painter))
        , _indentation(indentation)
        , _rowHeight(rowHeight)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const KxTreeEntry<Node>* entry = _rows->entryAt(index.row());
        if (!entry || !_painter)
            return;
        QStyleOptionViewItem inset(option);
        inset.rect.setLeft(option.rect.left() + entry->depth * _indentation);
        painter->save();
        _painter(painter, inset, *entry);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), _rowHeight);
    }

private:
    const KxTreeRowsModel<Node>* _rows;
    KxTreeRowPainter<Node> _painter;
    int _indentation;
    int _rowHeight;
};

template <typename Node, typename Key = Node>
class KxTreeView : public QListView {
public:
    static constexpr int kRowHeight = 24;

    KxTreeView(KxTreeController<Node, Key>* controller, KxTreeRowPainter<Node> rowPainter, int indentation,
               QWidget* parent = nullptr)
        : QListView(parent)
        , _controller(controller)
        , _indentation(indentation)
    {
        setObjectName(QStringLiteral("kxTreeView"));
        _rows = new KxTreeRowsModel<Node>(this);
        setModel(_rows);
        setItemDelegate(new KxTreeRowDelegate<Node>(_rows, std::move(rowPainter), indentation, kRowHeight, this));
        setUniformItemSizes(true);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFrameShape(QFrame::NoFrame);
        if (controller)
            QObject::connect(controller, &KxTreeNotifier::changed, this, [this] { rebuildRows(); });
        rebuildRows();
    }

    int indentation() const { return _indentation; }
    const KxTreeRowsModel<Node>* rows() const { return _rows; }
    // The rows' name and tick as assistive technology reads them; the painter
    // alone draws what the eye sees.
    void setRowData(KxTreeRowData<Node> rowData)
    {
        _rows->setRowData(std::move(rowData));
        rebuildRows();
    }
    // The row under a point of the viewport, null when there is none.
    const KxTreeEntry<Node>* entryAt(const QPoint& viewportPoint) const
    {
        return _rows->entryAt(indexAt(viewportPoint).row());
    }
    // Rows are kRowHeight high: row r starts at r × kRowHeight.
    void scrollToOffset(int offset) { verticalScrollBar()->setValue(offset); }

private:
    void rebuildRows()
    {
        QList<KxTreeEntry<Node>> flat;
        if (_controller)
            flatten(flat, _controller->sliverNodes());
        _rows->setEntries(std::move(flat));
    }
    static void flatten(QList<KxTreeEntry<Node>>& out, const QList<KxTreeSliverNode<Node>>& slivers)
    {
        for (const KxTreeSliverNode<Node>& sliver : slivers) {
            out.append(*sliver.entry);
            if (sliver.children)
                flatten(out, *sliver.children);
        }
    }

    QPointer<KxTreeController<Node, Key>> _controller;
    KxTreeRowsModel<Node>* _rows = nullptr;
    int _indentation;
};

} // namespace cirrodesk
