// Code that the check of dropped tasks reads as a sample; never compiled.
// A line that ends in "// finding" must be reported, no other line.
#include "sample_view.h"

#include "base/detached_task.h"

namespace cirrodesk {

void SampleView::onDelete(QList<int> rows)
{
    runDelete(this, rows); // finding
    runDetached(runDelete(this, rows), QStringLiteral("Deleting rows"));
    QCoro::Task<void> kept = runDelete(this, rows);
    runDetached(std::move(kept), QStringLiteral("Deleting rows"));
    connect(this, &QObject::destroyed, this, [this] { runDelete(this, {}); }); // finding
    if (rows.isEmpty())
        SampleStore::remove(1); // finding
    else
        SampleStore::remove(2); // finding
    (void)SampleStore::remove(3); // finding
    _store->save(QStringLiteral("draft")); // finding
    SampleStore::instance().save(QStringLiteral("draft")); // finding
    SampleStore::Hooks::announce(QStringLiteral("deleted")); // finding
    SampleStore::Hooks::reload();
    _store->clear();
    _timer.start();
    show();
    update();
    // runDelete(this, rows); a comment is not code
    const QString text = QStringLiteral("runDelete(this, rows);");
    auto later = [](qint64 id) -> QCoro::Task<void> { co_await SampleStore::remove(id); };
    later(4); // finding
    [](qint64 id) -> QCoro::Task<void> { co_await SampleStore::remove(id); }(5); // finding
    runDetached(later(6), text);
}

QCoro::Task<void> SampleView::runDelete(QPointer<SampleView> view, QList<int> rows)
{
    if (!view || rows.isEmpty())
        co_return;
    co_await SampleStore::remove(rows.first());
    co_await SampleStore::Hooks::announce(QStringLiteral("deleted"));
}

QCoro::Task<bool> sampleRemoveTwice()
{
    const bool first = co_await SampleStore::remove(7);
    co_return first && co_await SampleStore::remove(8);
}

QCoro::Task<bool> sampleForward() { return SampleStore::remove(9); }

void sampleDialog(SampleDialog& dialog)
{
    dialog.show();
    runDetached(SampleDialog::show(&dialog, QStringLiteral("Rows")), QStringLiteral("rows dialog"));
}

void sampleLambdas(SampleStore* store, QPointer<SampleView> view)
{
    auto captured = [store](QString text) -> QCoro::Task<void> { co_await store->save(text); }; // finding
    auto byParameter = [](SampleStore* target, QString text) -> QCoro::Task<void> { co_await target->save(text); };
    // Not a coroutine: it only hands the call's task back.
    auto forwarding = [store](QString text) -> QCoro::Task<void> { return store->save(text); };
    auto multiLine = [&view]( // finding
                         QList<int> rows) -> QCoro::Task<void> {
        co_await SampleView::runDelete(view, rows);
    };
    runDetached(captured(QStringLiteral("a")), QStringLiteral("saving"));
    runDetached(byParameter(store, QStringLiteral("b")), QStringLiteral("saving"));
    runDetached(forwarding(QStringLiteral("c")), QStringLiteral("saving"));
    runDetached(multiLine({ 1 }), QStringLiteral("deleting"));
    store->save(QStringLiteral("d")); // finding
}

QCoro::Task<int> sampleAwaitedLambdas(QList<int> rows)
{
    const int first = co_await QtConcurrent::run([rows] { return int(rows.first()); }); // finding
    const int second = co_await QtConcurrent::run(
        [&rows](int extra) { return int(rows.size()) + extra; }, 1); // finding
    // Made before the co_await, without captures, or a subscript: no fault.
    auto count = [rows] { return int(rows.size()); };
    const int third = co_await QtConcurrent::run(count);
    const int fourth = co_await QtConcurrent::run([](int n) { return n; }, rows[0]);
    co_return first + second + third + fourth;
}

QCoro::Task<void> sampleAwaitedChoices(SampleStore* store, QString text, bool plain)
{
    co_await store->save(plain ? text : QStringLiteral("/")); // finding
    co_await store->save(
        text.isEmpty()
            ? QStringLiteral("none") // finding
            : text);
    // Chosen before the co_await, or inside a lambda made there: no fault.
    const QString chosen = plain ? text : QStringLiteral("/");
    co_await store->save(chosen);
    const int size = co_await QtConcurrent::run([](int n) { return n > 0 ? n : 0; }, int(text.size()));
    co_await store->save(QString::number(size));
}

} // namespace cirrodesk
