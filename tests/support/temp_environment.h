#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace cirrodesk::test {

// A private HOME, XDG folders, temporary folder and preference store for one
// test. Everything it changed is put back when it goes out of scope.
class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    QString root() const { return _dir.path(); }
    QString home() const;
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString stateHome() const;
    QString runtimeDir() const;
    QString tempDir() const;
    // A fresh sub-folder of the root.
    QString makeDir(const QString& name) const;

private:
    void setVariable(const char* name, const QString& value);

    QTemporaryDir _dir;
    QHash<QByteArray, std::optional<QByteArray>> _saved;
};

} // namespace cirrodesk::test
