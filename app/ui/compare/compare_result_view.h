#pragma once

// The compare dialog's result list: a table model over the session's shown
// rows (left name, size and date, the sign, right name, size and date) and
// the table that shows it with rows 26 pixels apart. Clicks (plain, Control,
// Shift, both) and the rubber band select through the session's selection;
// the table never keeps a selection of its own.

#include "compare/compare_item.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

#include <optional>

class QVariantAnimation;

namespace cirrodesk {

class CompareSession;

// The painted signs of the compare: the centre sign of a row and the faces
// of the display toggles (off: muted).
enum class CompareSign { copyToRight, copyToLeft, equal, notEqual, error };
QPixmap compareSignPixmap(CompareSign sign, bool on, int size = 20);
// The sign of a row; none for a folder row without an error.
std::optional<CompareSign> compareSignOf(const CompareItem& row);

class CompareResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { leftName, leftSize, leftDate, sign, rightName, rightSize, rightDate, columnCount_ };

    explicit CompareResultModel(CompareSession* session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "MM/dd/yyyy HH:mm" in local time; "" for an empty or unreadable time.
    static QString formatModTime(const QString& modTime);

private:
    QPointer<CompareSession> _session;
    int _rows = 0;
};

class CompareResultView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowPitch = 26;
    static constexpr int kRowHeight = 25;

    explicit CompareResultView(CompareSession* session, QWidget* parent = nullptr);

    CompareResultModel* resultModel() const { return _model; }
    // Centres the shown row at position, animated over 300 ms.
    void scrollToPosition(int position);
    // The offset scrollToPosition aims at.
    int scrollTargetFor(int position) const;
    bool isDragging() const { return _dragging; }
    // Whether clicks and bands are taken (off while copies run).
    void setInteractive(bool on) { _interactive = on; }

signals:
    // The session's selection changed through the list.
    void selectionEdited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateBand();

    QPointer<CompareSession> _session;
    CompareResultModel* _model = nullptr;
    QVariantAnimation* _scroll = nullptr;
    bool _interactive = true;
    bool _pressed = false;
    bool _dragging = false;
    QPoint _dragStart;
    QPoint _dragEnd;
};

} // namespace cirrodesk
