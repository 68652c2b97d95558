// The window channel: the bytes of one connection cut into messages (in
// three reads), each read as the server and the windows read them, and the
// input's lines as the arguments a secondary window is started with.
#include "fuzz_support.h"

#include "ipc/comm.h"
#include "ipc/comm_port_message.h"

#include <QProcessEnvironment>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::inputBytes(data, size);
    CommLineReader reader;
    const qsizetype third = bytes.size() / 3;
    for (const QByteArray& read : {bytes.left(third), bytes.mid(third, third), bytes.mid(2 * third)}) {
        const std::optional<QStringList> messages = reader.append(read);
        if (!messages)
            break;
        for (const QString& message : *messages) {
            if (const std::optional<CommAuthMessage> auth = parseAuthMessage(message))
                (void)commAuthKeyMatches(QStringLiteral("expected-key"), auth->key);
            (void)isCommPortMessage(message, QStringLiteral("rclone_port"));
            (void)commMessagePort(message, QStringLiteral("rclone_port"));
            (void)isHasJobsRunningReply(message);
            (void)isResetAppReply(message);
        }
    }
    QStringList arguments = fuzz::inputText(data, size).split(u'\n');
    QProcessEnvironment environment;
    if (!arguments.isEmpty())
        environment.insert(QString::fromLatin1(kCommKeyVariable), arguments.takeFirst());
    (void)parseSubWindowArgs(arguments, environment);
    return 0;
}
