#pragma once

#include "base/app_logger.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

class QListView;
class QDialog;

namespace cirrodesk {

// The logger's in-memory history as a list model that grows as records
// arrive; it keeps at most the logger's history limit of rows.
class LogHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogHistoryModel(AppLogger& logger, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const AppLogRecord& record(int row) const { return _records.at(row); }
    // "time [level] message" (line breaks shown as " | ").
    static QString recordText(const AppLogRecord& record);

private:
    void append(const AppLogRecord& record);

    QPointer<AppLogger> _logger;
    int _limit;
    QList<AppLogRecord> _records;
};

// A scrolling list of the history with the level colours; it follows the
// newest record while scrolled to the end.
class LogHistoryView : public QWidget {
    Q_OBJECT
public:
    explicit LogHistoryView(AppLogger& logger, QWidget* parent = nullptr);
    LogHistoryModel* model() const { return _model; }
    QListView* list() const { return _list; }

private:
    LogHistoryModel* _model;
    QListView* _list;
};

// The "Application Log" dialog with the history view and a close button.
QDialog* openLogView(QWidget* context);

} // namespace cirrodesk
