// A real browser (headless Chromium) against the web server: a page of the
// front end logs in and reads the API; a page from another loopback port,
// in the same browser profile, can neither read nor change anything.
#include "web_server_fixture.h"

#include "support/fake_http_server.h"

#include <QStandardPaths>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The page's text after its scripts ran, from chromium --dump-dom.
QString browserDom(const QString& profile, const QString& address)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_FALSE(chromium.isEmpty()) << "chromium is missing (scripts/install-deps installs it)";
    QProcess browser;
    QEventLoop loop;
    // A process that fails to start emits errorOccurred but not finished, so either signal ends
    // the wait, with the timer as the last resort. Unlike waitForFinished(), the loop keeps
    // delivering this thread's events meanwhile.
    QObject::connect(&browser, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&browser, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(90000, &loop, &QEventLoop::quit);
    // --no-sandbox: the tests run as root, where Chromium's sandbox refuses
    // to start.
    browser.start(chromium, { QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--no-first-run"), QStringLiteral("--user-data-dir=") + profile,
                              QStringLiteral("--virtual-time-budget=15000"), QStringLiteral("--dump-dom"), address });
    loop.exec();
    // Reached when the wait ended with the browser still alive; it has to be gone before the next
    // call opens the same profile.
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(5000);
    }
    return QString::fromUtf8(browser.readAllStandardOutput());
}

QString outText(const QString& dom)
{
    // The capture stops at the first "<", so the div may hold text only. No match gives an empty
    // string, and "pending" means the script never wrote its result.
    static const QRegularExpression out(QStringLiteral("<div id=\"out\">([^<]*)</div>"));
    return out.match(dom).captured(1);
}

using WebBrowser = WebServerFixture;

TEST_F(WebBrowser, TheFrontEndLogsInAndAForeignPageGetsNothing)
{
    putFile(QStringLiteral("index.html"), "<!doctype html><html><body><div id=\"out\">pending</div><script src=\"/app.js\"></script></body></html>");
    // With ?p= the page logs in before it reads the API; without it, it relies on a cookie already
    // in the profile. A refused read without login gives "login none info 401 refused".
    putFile(QStringLiteral("app.js"), R"JS(
(async () => {
  const out = document.getElementById('out');
  try {
    const params = new URLSearchParams(location.search);
    let login = 'none';
    if (params.get('p')) {
      const r = await fetch('/api/auth/login', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                 body: JSON.stringify({ username: 'admin', password: params.get('p') }) });
      login = String(r.status);
    }
    const info = await fetch('/api/system/info');
    const body = info.ok ? (await info.json()).themeMode : 'refused';
    out.textContent = 'login ' + login + ' info ' + info.status + ' ' + body;
  } catch (e) {
    out.textContent = 'error ' + e;
  }
})();
)JS");
    ASSERT_TRUE(startServer());

    // The foreign page: another port on the loopback, so the same site for
    // the browser's cookie rules.
    FakeHttpServer foreign;
    ASSERT_TRUE(foreign.listen());
    foreign.route("GET", QStringLiteral("/page.html"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text("<!doctype html><html><body><div id=\"out\">pending</div><script src=\"/page.js\"></script></body></html>", 200,
                                              "text/html");
    });
    // The foreign script needs the absolute address, since a relative path would lead back to its
    // own server.
    const QByteArray target = base().toUtf8();
    // The script tries three things. The read and the JSON post need the server's consent under
    // CORS, so fetch rejects without it. The text/plain post in no-cors mode needs no preflight
    // and does go out, but its answer stays hidden from the page.
    foreign.route("GET", QStringLiteral("/page.js"), [target](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::text(R"JS(
(async () => {
  const target = ')JS" + target + R"JS(';
  const seen = [];
  try {
    const r = await fetch(target + '/api/system/info', { credentials: 'include' });
    seen.push('read ' + r.status + ' ' + (await r.text()));
  } catch (e) { seen.push('read blocked'); }
  try {
    await fetch(target + '/api/auth/logout', { method: 'POST', mode: 'no-cors', credentials: 'include',
                                               headers: { 'Content-Type': 'text/plain' }, body: '{}' });
    seen.push('simple sent');
  } catch (e) { seen.push('simple failed'); }
  try {
    const r = await fetch(target + '/api/auth/logout', { method: 'POST', credentials: 'include',
                                                         headers: { 'Content-Type': 'application/json' }, body: '{}' });
    seen.push('json ' + r.status);
  } catch (e) { seen.push('json blocked'); }
  document.getElementById('out').textContent = seen.join(', ');
})();
)JS", 200, "application/javascript");
    });

    // One profile serves all four runs, and their order matters: the first must find no session,
    // the second opens it, and the last two depend on it.
    const QString profile = env.makeDir(QStringLiteral("browser-profile"));
    const QString page = url(QStringLiteral("/index.html"));
    EXPECT_EQ(outText(browserDom(profile, page)), QStringLiteral("login none info 401 refused"));
    // The password is percent-encoded because characters such as "&" or "+" would change meaning
    // in a query.
    EXPECT_EQ(outText(browserDom(profile, page + QStringLiteral("?p=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(kPassword))))),
              QStringLiteral("login 200 info 200 system"));

    // "simple sent" says only that the logout request left the browser; whether it had any effect
    // is checked by the next two expectations.
    EXPECT_EQ(outText(browserDom(profile, foreign.url() + QStringLiteral("/page.html"))),
              QStringLiteral("read blocked, simple sent, json blocked"));
    // The session the browser holds is still open.
    EXPECT_EQ(outText(browserDom(profile, page)), QStringLiteral("login none info 200 system"));
    // Exactly one: the single login opened it, the later page loads added none, and the foreign
    // logout did not end it.
    EXPECT_EQ(SessionManager::instance().sessionCount(), 1);
}

} // namespace
