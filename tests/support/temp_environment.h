#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

namespace cirrodesk::test {

// The variable that marks every process a test starts (children inherit it)
// with "<test binary> <its pid> <test name>", so that the suite's last check
// can name the test of a process left behind.
inline constexpr const char* kTestOwnerVariable = "CIRRODESK_TEST_OWNER";

// Sets kTestOwnerVariable to the running test at the start of each test. The
// test mains call it once, in the test process (not in a child main).
void markProcessesWithTheirTest();

// Every process but this one whose environment has HOME=home.
QList<qint64> processesOfHome(const QString& home);
// Ends every process of home (processesOfHome): a termination signal, and a
// kill for those still there after a while; answers "<pid> <command>" of each
// it found.
QStringList endProcessesOfHome(const QString& home);

// A private HOME, XDG folders, temporary folder and preference store for one
// test. Everything it changed is put back when it goes out of scope, and the
// processes still running under its HOME are ended (each is named on the
// error output).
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
