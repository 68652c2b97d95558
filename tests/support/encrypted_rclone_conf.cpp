/*
 * Drives rclone in two runs: a plain command that creates the configuration, then the interactive
 * menu on a terminal made by script, answered prompt by prompt. The order matters, since the menu
 * works on the file that the first run wrote. A step that fails ends the function with its reason
 * in error.
 */
#include "support/encrypted_rclone_conf.h"

#include "support/rclone_daemon_fixture.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QProcess>

namespace cirrodesk::test {

namespace {

bool encryptedConfFail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool writeEncryptedRcloneConf(const QString& path, const QByteArray& password, QString* error)
{
    const QString rclone = RcloneDaemonFixture::rcloneExecutable();
    QProcess create;
    create.start(rclone, { "config", "create", "mem", "memory", "--config", path });
    if (!create.waitForFinished(30000) || create.exitCode() != 0)
        return encryptedConfFail(error, QStringLiteral("rclone config create failed: ") + QString::fromUtf8(create.readAllStandardError()));

    QProcess menu;
    // The single quotes keep paths with spaces whole in the shell that script starts. The
    // session's record goes to /dev/null, while its output still arrives on the pipe read below.
    menu.start(QStringLiteral("script"), { "-qec", QStringLiteral("'%1' config --config '%2'").arg(rclone, path), "/dev/null" });
    if (!menu.waitForStarted())
        return encryptedConfFail(error, QStringLiteral("script did not start (package bsdutils)"));
    // Each answer goes in only once its prompt is there.
    const QList<QPair<QByteArray, QByteArray>> dialog { { "e/n/d/r/c/s/q>", "s\n" }, { "a/q>", "a\n" },
                                                        { "password:", password + "\n" }, { "password:", password + "\n" },
                                                        { "c/u/q>", "q\n" }, { "e/n/d/r/c/s/q>", "q\n" } };
    QByteArray seen;
    int consumed = 0;
    for (const auto& [prompt, answer] : dialog) {
        QElapsedTimer timer;
        timer.start();
        int at = -1;
        while ((at = seen.indexOf(prompt, consumed)) < 0 && timer.elapsed() < 15000) {
            menu.waitForReadyRead(200);
            seen += menu.readAll();
        }
        if (at < 0) {
            menu.kill();
            menu.waitForFinished(5000);
            return encryptedConfFail(error, QStringLiteral("no prompt %1 in %2").arg(QString::fromUtf8(prompt), QString::fromUtf8(seen)));
        }
        // Searching on from behind the matched prompt keeps the second "password:" from matching
        // the first one again, which would send the repeated password too early.
        consumed = at + prompt.size();
        menu.write(answer);
    }
    if (!menu.waitForFinished(15000))
        return encryptedConfFail(error, QStringLiteral("rclone config did not end"));
    return true;
}

} // namespace cirrodesk::test
