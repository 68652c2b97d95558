/*
 * Keeps two pieces of state, whether a drag is running and why it was interrupted, and answers
 * drop targets from them. start clears the reason and subscribes to the application's state
 * changes; a change to a state other than active records a reason through interrupt, and
 * dropAllowed refuses while one is set. end wipes the reason, so a drop target has to ask before
 * the source calls end.
 */
#include "ui/explorer/file_drag_guard.h"

#include "base/app_scoped.h"

#include "base/dprint.h"

#include <QGuiApplication>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<FileDragGuard> g_fileDragGuard;
} // namespace

namespace {

QString fileDragStateName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationActive:
        break;
    }
    return QStringLiteral("resumed");
}

} // namespace

FileDragGuard& FileDragGuard::instance()
{
    return g_fileDragGuard.get([] { return new FileDragGuard; });
}

void FileDragGuard::start()
{
    _dragging = true;
    _reason.reset();
    // A start that follows another without an end would otherwise leave two connections.
    QObject::disconnect(_subscription);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        _subscription = connect(app, &QGuiApplication::applicationStateChanged, this,
                                &FileDragGuard::onApplicationStateChanged);
}

void FileDragGuard::end()
{
    _dragging = false;
    _reason.reset();
    QObject::disconnect(_subscription);
}

void FileDragGuard::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Becoming active again does not clear the reason.
    if (state != Qt::ApplicationActive)
        interrupt(QStringLiteral("window ") + fileDragStateName(state));
}

void FileDragGuard::interrupt(const QString& reason)
{
    if (!_dragging || _reason)
        return;
    _reason = reason;
    appLogInfo(QStringLiteral("File drag interrupted (") + reason + QStringLiteral("); its drop will be ignored (#634)."));
}

bool FileDragGuard::dropAllowed()
{
    // A drop with no drag started here is allowed.
    if (!_dragging || !_reason)
        return true;
    appLogWarning(QStringLiteral("Ignoring the drop of a file drag interrupted by ") + *_reason
                  + QStringLiteral(" (#634)."));
    return false;
}

} // namespace cirrodesk
