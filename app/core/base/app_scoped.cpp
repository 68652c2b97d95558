#include "base/app_scoped.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>

namespace cirrodesk {

namespace {

// The objects kept for the lifetime of one application object, oldest
// first. Not a QObject itself: it only points at them.
struct ApplicationLifetimeObjects {
    QPointer<QCoreApplication> application;
    QList<QPointer<QObject>> objects;
};

ApplicationLifetimeObjects& applicationLifetimeObjects()
{
    static ApplicationLifetimeObjects kept;
    return kept;
}

void destroyApplicationLifetimeObjects()
{
    QList<QPointer<QObject>>& objects = applicationLifetimeObjects().objects;
    // Newest first: an object made later may lean on one made before it.
    while (!objects.isEmpty()) {
        const QPointer<QObject> object = objects.takeLast();
        delete object.data();
    }
}

} // namespace

void keepForApplicationLifetime(QObject* object)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!object || !application || object->thread() != application->thread())
        return;
    ApplicationLifetimeObjects& kept = applicationLifetimeObjects();
    if (kept.application != application) {
        kept.application = application;
        kept.objects.clear();
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, &destroyApplicationLifetimeObjects);
    }
    kept.objects.removeAll(nullptr);
    kept.objects.append(QPointer<QObject>(object));
    if (!object->parent() && !object->isWidgetType())
        object->setParent(application);
}

} // namespace cirrodesk
