/*
 * Sends one mail in a blocking SMTP session through a libcurl that is loaded at run time, and
 * turns what happened into a success flag and a text. While libcurl drives the session it calls
 * back twice over: the debug callback collects the server's replies in an SmtpSession, and the
 * read callback hands out the message once those replies have shown an accepted sign-in. After the
 * transfer the same replies choose the error text, ahead of libcurl's own wording. The coroutine
 * at the end runs the blocking function on a pool thread.
 */
#include "notify/smtp_transport.h"

#include <QLibrary>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>
#include <qcoro/qcorofuture.h>

#include <cstring>

namespace cirrodesk {

namespace {

// What the server said during one session, read from libcurl's debug stream
// (only the server's lines: what we send carries the credentials).
struct SmtpSession {
    QByteArray message;
    // Bytes of message already handed to libcurl; it never passes message.size(), so the remainder
    // is never negative.
    qsizetype sent = 0;
    // Set by the first 220; the 220 that answers STARTTLS later changes nothing.
    bool greeted = false;
    bool authenticated = false;
    bool authOffered = false;     // an EHLO reply listed AUTH
    bool usableAuthOffered = false; // ... with PLAIN or LOGIN
    bool abortedWithoutAuth = false;
    // Received bytes that no line feed has ended yet.
    QByteArray pendingLines;
    QList<QByteArray> currentReply;
    QList<QByteArray> lastReply;
    // The latest 4xx or 5xx reply; it stays when later replies, such as the one to QUIT, overwrite
    // lastReply.
    QList<QByteArray> lastErrorReply;
};

// Takes one line without its line end. "250-AUTH PLAIN LOGIN" sets both AUTH flags and leaves the
// reply open; "250 SIZE 1000" closes it, and only then are lastReply and lastErrorReply updated.
void smtpTakeReplyLine(SmtpSession& session, const QByteArray& line)
{
    // A shorter line has no reply code, and the index accesses below rely on three characters.
    if (line.size() < 3)
        return;
    session.currentReply.append(line);
    const QByteArray code = line.left(3);
    // A line with a text, of the reply's middle ("250-...") or its last one.
    if (line.size() > 4 && (line.at(3) == '-' || line.at(3) == ' ')) {
        const QByteArray upper = line.mid(4).toUpper();
        if (code == "250" && upper.startsWith("AUTH")) {
            session.authOffered = true;
            // The "=" is replaced so that the form "AUTH=LOGIN PLAIN" splits like the one with
            // blanks. A list with neither mechanism sets authOffered alone, which later selects
            // the error text.
            const QList<QByteArray> mechanisms = upper.mid(4).replace('=', ' ').split(' ');
            if (mechanisms.contains("PLAIN") || mechanisms.contains("LOGIN"))
                session.usableAuthOffered = true;
        }
        if (line.at(3) == '-')
            return;
    }
    // The last line of a reply.
    if (code == "220" && !session.greeted)
        session.greeted = true;
    // 235 is SMTP's reply to an accepted sign-in; it unlocks smtpReadCallback.
    if (code == "235")
        session.authenticated = true;
    if (code.at(0) == '4' || code.at(0) == '5')
        session.lastErrorReply = session.currentReply;
    session.lastReply = session.currentReply;
    session.currentReply.clear();
}

// libcurl passes the data with a length and no terminating NUL, and expects 0 to be returned.
int smtpDebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto& session = *static_cast<SmtpSession*>(user);
    session.pendingLines.append(data, static_cast<qsizetype>(size));
    qsizetype end;
    // A chunk need not end at a line end: "250-SI" followed by "ZE 1000\r\n" yields the single
    // line "250-SIZE 1000".
    while ((end = session.pendingLines.indexOf('\n')) >= 0) {
        QByteArray line = session.pendingLines.left(end);
        session.pendingLines.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        smtpTakeReplyLine(session, line);
    }
    return 0;
}

// Returns how many bytes were copied, and 0 ends the mail. With 10000 bytes and room for 4096, the
// calls return 4096, 4096, 1808 and 0.
size_t smtpReadCallback(char* buffer, size_t size, size_t count, void* user)
{
    auto& session = *static_cast<SmtpSession*>(user);
    // libcurl goes on without signing in when the server offers no mechanism
    // it may use; the message is never sent over such a session.
    if (!session.authenticated) {
        // The abort reaches the caller as a general libcurl error; this flag lets it name the real
        // cause.
        session.abortedWithoutAuth = true;
        return CURL_READFUNC_ABORT;
    }
    const size_t room = size * count;
    const qsizetype left = session.message.size() - session.sent;
    const size_t length = std::min(room, static_cast<size_t>(left));
    if (length > 0)
        std::memcpy(buffer, session.message.constData() + session.sent, length);
    session.sent += static_cast<qsizetype>(length);
    return length;
}

// Keeps the codes and puts each server line on its own line; an empty reply gives an empty text.
QString smtpReplyText(const QList<QByteArray>& reply)
{
    QStringList lines;
    for (const QByteArray& line : reply)
        lines.append(QString::fromUtf8(line));
    return lines.join(u'\n');
}

// "<code>: <text>" of a refusing reply.
QString smtpProblemText(const QList<QByteArray>& reply)
{
    // The code is cut from each line, so "550-No such" and "550 user" become "550: No such user".
    QStringList texts;
    for (const QByteArray& line : reply)
        texts.append(QString::fromUtf8(line.mid(4)).trimmed());
    // Needs at least one line; the caller checks for that.
    return QString::fromUtf8(reply.first().left(3)) + QStringLiteral(": ") + texts.join(u' ');
}

// libcurl, loaded on the first message: it brings some thirty libraries of
// its own, which every start of the application would otherwise load and
// relocate for a feature that most sessions never use.
struct SmtpCurl {
    // decltype takes each signature from curl's header without referring to the function itself,
    // so calls are type-checked and nothing has to be linked.
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    // Empty only when every pointer above is set, so it must be tested before any of them is
    // called.
    QString error;
};

template <typename Function>
bool smtpCurlResolve(QLibrary& library, const char* name, Function& slot)
{
    slot = reinterpret_cast<Function>(library.resolve(name));
    return slot != nullptr;
}

// The loaded library, once per process; error says why it is not there.
const SmtpCurl& smtpCurl()
{
    // A local static is initialised once while other threads wait, so two first sends cannot both
    // run curl_global_init. A failed load is kept too, and later sends get the same error.
    static const SmtpCurl loaded = [] {
        SmtpCurl curl;
        // Never unloaded: its global state lives until the process ends.
        static QLibrary library(QStringLiteral("curl"), 4);
        if (!library.load()) {
            curl.error = QStringLiteral("The SMTP client could not start: ") + library.errorString();
            return curl;
        }
        // The chain stops at the first function that is not found.
        const bool complete = smtpCurlResolve(library, "curl_global_init", curl.globalInit)
            && smtpCurlResolve(library, "curl_easy_init", curl.easyInit)
            && smtpCurlResolve(library, "curl_easy_setopt", curl.easySetopt)
            && smtpCurlResolve(library, "curl_easy_perform", curl.easyPerform)
            && smtpCurlResolve(library, "curl_easy_getinfo", curl.easyGetinfo)
            && smtpCurlResolve(library, "curl_easy_cleanup", curl.easyCleanup)
            && smtpCurlResolve(library, "curl_easy_strerror", curl.easyStrerror)
            && smtpCurlResolve(library, "curl_slist_append", curl.slistAppend)
            && smtpCurlResolve(library, "curl_slist_free_all", curl.slistFreeAll);
        if (!complete) {
            curl.error = QStringLiteral("The SMTP client could not start: ") + library.errorString();
            return curl;
        }
        curl.globalInit(CURL_GLOBAL_DEFAULT);
        return curl;
    }();
    return loaded;
}

} // namespace

SmtpSendOutcome sendSmtpMessageNow(const SmtpSendRequest& request)
{
    const SmtpCurl& api = smtpCurl();
    if (!api.error.isEmpty())
        return { false, api.error };
    // Building the address with QUrl in strict mode rejects a host such as "mail/x" instead of
    // letting its tail become part of the path.
    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(request.host.trimmed(), QUrl::StrictMode);
    url.setPort(request.port);
    // The name this client greets the server with.
    url.setPath(QStringLiteral("/cirrodesk.local"));
    if (!url.isValid() || url.host().isEmpty())
        return { false, QStringLiteral("The SMTP host is not a valid host name.") };

    CURL* curl = api.easyInit();
    if (!curl)
        return { false, QStringLiteral("The SMTP client could not start.") };
    SmtpSession session;
    session.message = request.message;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlText = url.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray username = request.username.toUtf8();
    // Not const, because its bytes are overwritten with zeros after the session.
    QByteArray password = request.password.toUtf8();
    const QByteArray from = "<" + request.fromAddress.toUtf8() + ">";
    const QByteArray caFile = SmtpTransportOptions::caFile.toUtf8();
    // curl_slist_append copies the text, so each temporary may end with its statement; the
    // returned head has to be kept for the next call.
    curl_slist* recipients = nullptr;
    for (const QString& recipient : request.recipients)
        recipients = api.slistAppend(recipients, ("<" + recipient.toUtf8() + ">").constData());

    // curl_easy_setopt is variadic, so numbers must be passed as long. It copies strings, but
    // keeps plain pointers to the error buffer, the recipients and the session, which must
    // therefore outlive the transfer.
    api.easySetopt(curl, CURLOPT_URL, urlText.constData());
    api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for timeouts, which does not suit a worker thread.
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Demands TLS: without STARTTLS the transfer ends with CURLE_USE_SSL_FAILED, which gets its
    // own text below.
    api.easySetopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    api.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        api.easySetopt(curl, CURLOPT_CAINFO, caFile.constData());
    api.easySetopt(curl, CURLOPT_USERNAME, username.constData());
    api.easySetopt(curl, CURLOPT_PASSWORD, password.constData());
    // The same two mechanisms that smtpTakeReplyLine counts as usable.
    api.easySetopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    api.easySetopt(curl, CURLOPT_MAIL_FROM, from.constData());
    api.easySetopt(curl, CURLOPT_MAIL_RCPT, recipients);
    api.easySetopt(curl, CURLOPT_UPLOAD, 1L);
    api.easySetopt(curl, CURLOPT_READFUNCTION, smtpReadCallback);
    api.easySetopt(curl, CURLOPT_READDATA, &session);
    // libcurl calls the debug function only in verbose mode, and without it the session would
    // never count as authenticated.
    api.easySetopt(curl, CURLOPT_VERBOSE, 1L);
    api.easySetopt(curl, CURLOPT_DEBUGFUNCTION, smtpDebugCallback);
    api.easySetopt(curl, CURLOPT_DEBUGDATA, &session);
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(SmtpTransportOptions::greetingLimit.count()));
    // This option takes whole seconds: 20000 ms gives 20, and 500 ms would give 0 and is raised to
    // 1.
    api.easySetopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(std::max<qint64>(1, SmtpTransportOptions::greetingLimit.count() / 1000)));
    api.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(SmtpTransportOptions::sessionLimit.count()));

    const CURLcode code = api.easyPerform(curl);
    long responseCode = 0;
    // Read before the cleanup, which ends the handle.
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
    api.slistFreeAll(recipients);
    api.easyCleanup(curl);
    password.fill('\0');

    if (code == CURLE_OK)
        return { true, QStringLiteral("Email sent") };
    if (code == CURLE_USE_SSL_FAILED)
        return { false, QStringLiteral("Aborting because connection is not secure") };
    // A server that expects TLS from the first byte sends no plain greeting, so such a session
    // ends here.
    if (code == CURLE_OPERATION_TIMEDOUT && !session.greeted)
        return { false, QStringLiteral("Timed out while waiting for greeting (try ssl).") };
    // 530 asks for a sign-in. It arrives when no usable mechanism was offered and libcurl went on
    // to the sender without one.
    const bool refusedForNoAuth = !session.authenticated && !session.usableAuthOffered
        && !session.lastErrorReply.isEmpty() && session.lastErrorReply.first().startsWith("530");
    // Tested before the general sign-in and refusal cases, which would otherwise blame the
    // credentials or show the bare 530.
    if (session.abortedWithoutAuth || refusedForNoAuth
        || (code == CURLE_LOGIN_DENIED && session.authOffered && !session.usableAuthOffered))
        return { false, QStringLiteral("The server does not support LOGIN or PLAIN authentication method.") };
    if (code == CURLE_LOGIN_DENIED) {
        // The refusing reply is preferred, as a later reply may have replaced it in lastReply.
        // With no reply at all, libcurl's response code is shown.
        const QList<QByteArray> reply = session.lastErrorReply.isEmpty() ? session.lastReply : session.lastErrorReply;
        const QString replyCode = reply.isEmpty() ? QString::number(responseCode) : QString::fromUtf8(reply.first().left(3));
        return { false, QStringLiteral("Authentication Failed (code: ") + replyCode + QStringLiteral("), response:\n")
                            + smtpReplyText(reply) };
    }
    // A server that opens with an error instead of 220 is not covered here and gets libcurl's
    // text.
    if (!session.lastErrorReply.isEmpty() && session.greeted)
        return { false, smtpProblemText(session.lastErrorReply) };
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    return { false, detail.isEmpty() ? QString::fromUtf8(api.easyStrerror(code)) : detail };
}

QCoro::Task<SmtpSendOutcome> sendSmtpMessage(SmtpSendRequest request)
{
    // The lambda owns a copy of the request, while SmtpTransportOptions is read only when the
    // worker runs.
    QFuture<SmtpSendOutcome> sending = QtConcurrent::run([request] { return sendSmtpMessageNow(request); });
    co_return co_await sending;
}

} // namespace cirrodesk
