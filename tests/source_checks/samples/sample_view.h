// Code that the check of dropped tasks reads as a sample; never compiled.
// A line that ends in "// finding" must be reported, no other line.
#pragma once

#include "base/hook.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class SampleStore {
public:
    static SampleStore& instance();
    QCoro::Task<void> save(QString text);
    static QCoro::Task<bool> remove(qint64 id);
    void clear();

    struct Hooks {
        static inline Hook<QCoro::Task<void>(QString text)> announce { "SampleStore::Hooks::announce", nullptr };
        static inline Hook<void()> reload { "SampleStore::Hooks::reload", nullptr };
    };
};

class SampleDialog : public QDialog {
public:
    using QDialog::show;
    static QCoro::Task<void> show(QPointer<QWidget> context, QString title);
};

class SampleView : public QWidget {
public:
    void onDelete(QList<int> rows);
    static QCoro::Task<void> runDelete(QPointer<SampleView> view, QList<int> rows);

private:
    SampleStore* _store = nullptr;
    QTimer _timer;
};

} // namespace cirrodesk
