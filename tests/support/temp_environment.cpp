#include "temp_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace cirrodesk::test {

TempEnvironment::TempEnvironment()
    : _dir(QDir::tempPath() + QStringLiteral("/cirrodesk-test-XXXXXX"))
{
    if (!_dir.isValid())
        qFatal("TempEnvironment: cannot create a temporary folder");
    for (const QString& folder : { home(), configHome(), dataHome(), cacheHome(), stateHome(), runtimeDir(), tempDir() })
        QDir().mkpath(folder);
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    setVariable("HOME", home());
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("XDG_DATA_HOME", dataHome());
    setVariable("XDG_CACHE_HOME", cacheHome());
    setVariable("XDG_STATE_HOME", stateHome());
    setVariable("XDG_RUNTIME_DIR", runtimeDir());
    setVariable("TMPDIR", tempDir());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
}

TempEnvironment::~TempEnvironment()
{
    for (auto it = _saved.cbegin(); it != _saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome);
}

QString TempEnvironment::home() const { return root() + QStringLiteral("/home"); }
QString TempEnvironment::configHome() const { return root() + QStringLiteral("/config"); }
QString TempEnvironment::dataHome() const { return root() + QStringLiteral("/data"); }
QString TempEnvironment::cacheHome() const { return root() + QStringLiteral("/cache"); }
QString TempEnvironment::stateHome() const { return root() + QStringLiteral("/state"); }
QString TempEnvironment::runtimeDir() const { return root() + QStringLiteral("/runtime"); }
QString TempEnvironment::tempDir() const { return root() + QStringLiteral("/tmp"); }

QString TempEnvironment::makeDir(const QString& name) const
{
    const QString path = root() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

void TempEnvironment::setVariable(const char* name, const QString& value)
{
    if (!_saved.contains(name)) {
        if (qEnvironmentVariableIsSet(name))
            _saved.insert(name, qgetenv(name));
        else
            _saved.insert(name, std::nullopt);
    }
    qputenv(name, value.toLocal8Bit());
}

} // namespace cirrodesk::test
