/*
 * Gives a test its own home, XDG and temporary folders through environment variables, and cleans
 * up the processes left under them. TempEnvironment saves each variable before it changes it; its
 * destructor first ends the processes whose environment names its home, then restores the
 * variables and the QSettings paths. Those processes are found and watched through /proc.
 * Separately, a GoogleTest listener writes the running test's name into a variable that child
 * processes inherit.
 */
#include "temp_environment.h"

#include "platform/proc_table.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

#include <signal.h>
#include <unistd.h>

namespace cirrodesk::test {

namespace {

// Empty when the file cannot be read, for instance because the process has just ended; callers
// then find no match or an empty command.
QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the process still runs: a zombie has ended and only waits for its
// parent.
bool processRuns(qint64 pid)
{
    const std::optional<ProcStat> stat = readProcStat(pid);
    return stat && !procHasEnded(*stat);
}

// Keeps the variable current from test to test. A child started during a test holds the value of
// that moment, even when later tests change it here.
class TestOwnerListener : public ::testing::EmptyTestEventListener {
public:
    TestOwnerListener()
    {
        // The binary and pid stay the same for the whole run, so they are put together once and
        // just the test's name is added later.
        const QByteArray executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
        _prefix = executable + ' ' + QByteArray::number(qint64(::getpid())) + ' ';
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        qputenv(kTestOwnerVariable, _prefix + test.test_suite_name() + '.' + test.name());
    }

private:
    QByteArray _prefix;
};

} // namespace

// GoogleTest takes ownership of the appended listener and deletes it.
void markProcessesWithTheirTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestOwnerListener);
}

QList<qint64> processesOfHome(const QString& home)
{
    // This must be spelled exactly as the variable was set, in the same local 8-bit encoding that
    // setVariable() uses.
    const QByteArray variable = QByteArrayLiteral("HOME=") + home.toLocal8Bit();
    QList<qint64> pids;
    const qint64 own = qint64(::getpid());
    for (const qint64 pid : procPids()) {
        // This process carries the same HOME and has to be left out, or endProcessesOfHome() would
        // end the test itself.
        if (pid == own || !processRuns(pid))
            continue;
        // Entries are parted by NUL bytes and compared whole, so a home of /tmp/a does not match
        // HOME=/tmp/ab.
        if (procFile(pid, "environ").split('\0').contains(variable))
            pids.append(pid);
    }
    return pids;
}

QStringList endProcessesOfHome(const QString& home)
{
    QStringList ended;
    // A second round for the children one of them started meanwhile.
    for (int round = 0; round < 3; ++round) {
        QList<qint64> pids = processesOfHome(home);
        if (pids.isEmpty())
            break;
        for (const qint64 pid : std::as_const(pids)) {
            // Read before the signal, as an ended process has no command line left. Its arguments
            // are parted by NUL bytes, which become spaces for the message.
            const QByteArray command = procFile(pid, "cmdline").replace('\0', ' ').trimmed();
            ended.append(QString::number(pid) + u' ' + QString::fromLocal8Bit(command));
            ::kill(pid_t(pid), SIGTERM);
        }
        // A daemon gets a while to end its own children; whatever is left
        // then is killed, and gone before the folders go.
        const auto waitUntilEnded = [&pids](int ms) {
            QDeadlineTimer deadline(ms);
            // Zombies count as ended, so the wait does not depend on a parent that has yet to reap
            // them. The list is shared with the loops outside: what remains in it after the first
            // wait is what gets killed.
            pids.removeIf([](qint64 pid) { return !processRuns(pid); });
            while (!pids.isEmpty() && !deadline.hasExpired()) {
                QThread::msleep(20);
                pids.removeIf([](qint64 pid) { return !processRuns(pid); });
            }
        };
        waitUntilEnded(5000);
        for (const qint64 pid : std::as_const(pids))
            ::kill(pid_t(pid), SIGKILL);
        waitUntilEnded(20000);
    }
    return ended;
}

TempEnvironment::TempEnvironment()
    : _dir(QDir::tempPath() + QStringLiteral("/cirrodesk-test-XXXXXX"))
{
    // Going on without the folder would point the variables at paths outside a private root, so
    // the run is ended instead.
    if (!_dir.isValid())
        qFatal("TempEnvironment: cannot create a temporary folder");
    for (const QString& folder : { home(), configHome(), dataHome(), cacheHome(), stateHome(), runtimeDir(), tempDir() })
        QDir().mkpath(folder);
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    setVariable("HOME", home());
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("XDG_DATA_HOME", dataHome());
    setVariable("XDG_CACHE_HOME", cacheHome());
    setVariable("XDG_STATE_HOME", stateHome());
    setVariable("XDG_RUNTIME_DIR", runtimeDir());
    setVariable("TMPDIR", tempDir());
    // QSettings keeps its own paths per format, so they are set explicitly besides
    // XDG_CONFIG_HOME.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
}

TempEnvironment::~TempEnvironment()
{
    // Done while the folders still exist: _dir removes them after this body, when nothing should
    // be writing there any more.
    for (const QString& process : endProcessesOfHome(home()))
        std::cerr << "TempEnvironment: ended a process left under " << home().toStdString() << ": "
                  << process.toStdString() << "\n";
    for (auto it = _saved.cbegin(); it != _saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    // Has to follow the loop above, since the location is worked out from the restored
    // environment.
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
    // Only the first value is kept, so setting a variable twice still restores the one from before
    // the fixture. An empty optional marks a variable that was not set, as opposed to one set to
    // an empty text; the destructor unsets the former.
    if (!_saved.contains(name)) {
        if (qEnvironmentVariableIsSet(name))
            _saved.insert(name, qgetenv(name));
        else
            _saved.insert(name, std::nullopt);
    }
    qputenv(name, value.toLocal8Bit());
}

} // namespace cirrodesk::test
