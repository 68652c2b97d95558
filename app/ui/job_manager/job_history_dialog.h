#pragma once

// The recorded runs of a job and of its child jobs, one tab per job, with a
// date filter over all tabs, deletion of runs and the failure details of a
// failed run.

#include "db/job.h"
#include "job_manager/job_history_model.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QStackedWidget;
class QTableView;

namespace cirrodesk {

class CustomDialog;
class CustomTabItem;
class DatePickerField;

// One tab: the runs of one job.
class JobHistoryTabContent : public QWidget {
    Q_OBJECT
public:
    explicit JobHistoryTabContent(Job job, QWidget* parent = nullptr);

    const Job& job() const { return _job; }
    JobHistoryModel* model() const { return _model; }
    QTableView* table() const { return _table; }
    // Loads the runs within the range (all of them for an empty range).
    QCoro::Task<void> reload(DateRange range);
    // Deletes the run of the row, then loads again.
    QCoro::Task<void> deleteRow(int row);
    // Reads the run's failure details and shows them.
    QCoro::Task<void> showErrorDetails(int row);

signals:
    void loaded();

protected:
    bool event(QEvent* event) override;

private:
    Job _job;
    DateRange _range;
    JobHistoryModel* _model;
    QTableView* _table;
    bool _themed = false;
};

class JobHistoryDlg : public QWidget {
    Q_OBJECT
public:
    static CustomDialog* show(QWidget* context, QList<Job> jobs, int initialTab);

    JobHistoryDlg(QList<Job> jobs, int initialTab, QWidget* parent = nullptr);

    int selectedTab() const { return _selected; }
    void selectTab(int index);
    QList<JobHistoryTabContent*> tabs() const { return _tabs; }
    QList<CustomTabItem*> tabItems() const { return _tabItems; }
    DatePickerField* fromField() const { return _from; }
    DatePickerField* toField() const { return _to; }

    // The quick filters and the picked dates.
    void applyQuickRange(HistoryQuickRange range, const QDate& today = QDate::currentDate());
    void pickFrom(const QDate& day);
    void pickTo(const QDate& day);
    // Asks, then deletes every run of the selected tab's job.
    void deleteAllOfSelected();
    // The range every tab shows now.
    DateRange range() const { return _range; }
    // Tells every tab to load the range.
    void publish(DateRange range);

    // The label of a job's tab: its destination ("remote:path"), its source
    // for a delete job.
    static QString tabLabelOf(const Job& job);

private:
    void rebuildTabStrip();
    void updateTabs();
    static QCoro::Task<void> deleteAllAction(QPointer<JobHistoryDlg> self, Job job);

    QList<Job> _jobs;
    int _selected;
    QList<JobHistoryTabContent*> _tabs;
    QList<CustomTabItem*> _tabItems;
    QWidget* _strip;
    QStackedWidget* _stack;
    DatePickerField* _from;
    DatePickerField* _to;
    std::optional<QDate> _fromDate;
    std::optional<QDate> _toDate;
    DateRange _range;
};

// The error details of a run: its failed files and their messages.
CustomDialog* showJobHistoryErrorDetails(QWidget* context, const QString& failureDetails);

} // namespace cirrodesk
