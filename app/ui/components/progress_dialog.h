#pragma once

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QDialog;
class QWidget;

namespace cirrodesk {

// The loading dialog: one per process over the main page. A new one replaces
// the one in view; nothing is shown before the main page exists.
void showLoadingDialog(const std::optional<QString>& message = std::nullopt);
// Closes the loading dialog in view, if any, leaving dialogs above it alone.
void hideLoadingDialog();
// The loading dialog in view (tests and diagnostics).
QDialog* currentLoadingDialog();

// Shows the loading dialog for as long as it lives; its end (a return or an
// error passing through) hides the dialog, then calls onEnd.
class LoadingDialogScope {
public:
    explicit LoadingDialogScope(std::function<void()> onEnd = {});
    ~LoadingDialogScope();
    LoadingDialogScope(const LoadingDialogScope&) = delete;
    LoadingDialogScope& operator=(const LoadingDialogScope&) = delete;

private:
    std::function<void()> _onEnd;
};

namespace detail {
QPointer<QDialog> openProgressDialog(QWidget* context);
void closeProgressDialog(const QPointer<QDialog>& dialog);
} // namespace detail

// Shows a spinner over context while work runs; answers the work's value or
// throws its error again, after closing the spinner either way.
template <typename T>
QCoro::Task<T> showProgressWhile(QWidget* context, QCoro::Task<T> work)
{
    const QPointer<QDialog> dialog = detail::openProgressDialog(context);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(work);
        } catch (...) {
            failure = std::current_exception();
        }
        detail::closeProgressDialog(dialog);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(work));
        } catch (...) {
            failure = std::current_exception();
        }
        detail::closeProgressDialog(dialog);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*value);
    }
}

} // namespace cirrodesk
