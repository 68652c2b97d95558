#include "ui/web_server/web_server_settings.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "web_server/web_server.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The newest password typed into any web server section of this process: a
// hash that finishes after a newer one was typed is dropped, also once its
// section has closed.
int webSettingsPasswordGeneration = 0;

void webSettingsTint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

WebServerSettings::WebServerSettings(WebServer& server, QWidget* parent)
    : QWidget(parent)
    , _server(server)
{
    setObjectName(QStringLiteral("webServerSettings"));
    const AppLocalizations& l = textsOf(parent);
    const AppTheme& theme = AppTheme::current();
    const SettingsState& state = SettingsController::instance().state();

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _enable = new SettingsCheckRow(l.webServerEnable(), l.webServerStopped(), state.webServerEnabled(),
                                   [this](bool on) { setEnabledSetting(on); }, QStringLiteral("webServerEnable"), body);
    column->addWidget(_enable);

    auto* portRow = new QHBoxLayout();
    portRow->setSpacing(8);
    QLabel* portLabel = plainTextLabel(l.webServerPortLabel(), body);
    portLabel->setFont(theme.font(TextStyle::bodyLarge));
    portRow->addWidget(portLabel);
    _port = new QLineEdit(QString::number(state.webServerPort()), body);
    _port->setObjectName(QStringLiteral("webServerPort"));
    portLabel->setBuddy(_port);
    _port->setAccessibleName(l.webServerPortLabel());
    _port->setFixedWidth(100);
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    _port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), _port));
    connect(_port, &QLineEdit::textEdited, this, &WebServerSettings::portEdited);
    // Stored at each key; the running server moves once the port is typed
    // out, not to each port on the way there.
    connect(_port, &QLineEdit::editingFinished, this, &WebServerSettings::portChosen);
    portRow->addWidget(_port);
    portRow->addStretch(1);
    column->addLayout(portRow);

    _username = new TextInputRow(l.webServerUsernameLabel(), QString(), state.webServerUsername(), false,
                                 [](const QString& text) { SettingsController::instance().updateWebServerUsername(text); }, body);
    _username->setObjectName(QStringLiteral("webServerUsername"));
    _username->field()->setFixedWidth(200);
    column->addWidget(_username, 0, Qt::AlignLeft);

    // Starts empty: what is stored is a hash, and it is never shown.
    _password = new TextInputRow(l.webServerPasswordLabel(), l.webServerPasswordKeep(), QString(), true,
                                 [this](const QString& text) {
                                     if (text.isEmpty())
                                         return;
                                     runDetached(storePassword(++webSettingsPasswordGeneration, text),
                                                 QStringLiteral("WebServerSettings password"));
                                 },
                                 body);
    _password->setObjectName(QStringLiteral("webServerPassword"));
    _password->field()->setFixedWidth(200);
    column->addWidget(_password, 0, Qt::AlignLeft);

    _remote = new SettingsCheckRow(l.webServerAllowRemoteAccess(), l.webServerLocalhostOnly(), state.webServerAllowRemoteAccess(),
                                   [this](bool on) { setRemoteAccess(on); }, QStringLiteral("webServerAllowRemoteAccess"), body);
    column->addWidget(_remote);

    _restart = new CustomIconTextButton(AppIcon::restart, l.webServerRestartServer(), [this] {
        restartServer();
        refresh();
    }, body);
    _restart->setObjectName(QStringLiteral("webServerRestartServer"));
    column->addWidget(_restart, 0, Qt::AlignLeft);

    _webUi = plainTextLabel(QString(), body);
    _webUi->setObjectName(QStringLiteral("webServerWebUi"));
    _webUi->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_webUi);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsSectionFrame(body, l.webServerTitle(), l.webServerSubtitle(), l.webServerBeta(), this));

    // The status follows the server, which starts and stops without waiting
    // for this section.
    connect(&server.isRunning(), &ObservableNotifier::changed, this, &WebServerSettings::refresh);
    // In a secondary window: the main window's server, as it reports it.
    connect(&server, &WebServer::statusChanged, this, &WebServerSettings::refresh);
    refresh();
}

QAbstractButton* WebServerSettings::restartButton() const { return _restart; }

void WebServerSettings::refresh()
{
    const AppLocalizations& l = textsOf(this);
    const AppColors colours = AppColors::current();
    const SettingsState& state = SettingsController::instance().state();
    const WebServerStatus status = _server.status();
    const bool running = status.running;
    _enabledAtRedraw = state.webServerEnabled();

    _enable->setValue(_enabledAtRedraw);
    // The port in use while it runs.
    _enable->subtitleLabel()->setText(running ? l.webServerRunningOnPort(QString::number(status.port)) : l.webServerStopped());
    webSettingsTint(_enable->subtitleLabel(), running ? colours.success : colours.muted);

    // Where a running server listens; the setting while it is stopped.
    const bool remote = running ? status.everyInterface : state.webServerAllowRemoteAccess();
    _remote->setValue(remote);
    _remote->subtitleLabel()->setText(remote ? l.webServerAccessibleFromNetwork() : l.webServerLocalhostOnly());
    webSettingsTint(_remote->subtitleLabel(), remote ? colours.warning : colours.muted);

    _restart->setVisible(_enabledAtRedraw);

    // The main window finds its front end where this window would.
    const std::optional<QString> frontEnd
        = Global::isMainWindow() || _server.running() ? _server.staticFilesPath() : _server.detectStaticFilesPath();
    _webUi->setText(frontEnd ? l.webServerWebUiPath(*frontEnd) : l.webServerWebUiNotFound());
    SettingsCommon::applyCaptionStyle(_webUi);
    webSettingsTint(_webUi, colours.muted);
    _webUi->setVisible(running);
}

void WebServerSettings::setEnabledSetting(bool on)
{
    SettingsController::instance().updateWebServerEnabled(on);
    // A secondary window only stores the switch: the main window's server
    // follows the stored settings.
    if (Global::isMainWindow()) {
        if (on)
            runDetached(applyConfigAndStart(QPointer<WebServerSettings>(this)), QStringLiteral("WebServerSettings start"), this);
        else
            runDetached(stopServer(QPointer<WebServerSettings>(this)), QStringLiteral("WebServerSettings stop"), this);
    }
    refresh();
}

void WebServerSettings::setRemoteAccess(bool on)
{
    SettingsController::instance().updateWebServerAllowRemoteAccess(on);
    if (_enabledAtRedraw && Global::isMainWindow())
        runDetached(applyConfigAndStart(QPointer<WebServerSettings>(this)), QStringLiteral("WebServerSettings restart"), this);
    refresh();
}

void WebServerSettings::restartServer()
{
    if (Global::isMainWindow()) {
        runDetached(applyConfigAndStart(QPointer<WebServerSettings>(this)), QStringLiteral("WebServerSettings restart"), this);
        return;
    }
    // The server runs in the main window only: a secondary window asks it,
    // after its news of the settings just stored (queued the same way), so
    // that the main window restarts with them.
    QMetaObject::invokeMethod(&CommClient::instance(), [] { CommClient::instance().sendMessage(QString::fromLatin1(kWebServerRestart)); },
                              Qt::QueuedConnection);
}

// As a change of remote access does while the server is on: a server that
// runs elsewhere, or does not run (its port was taken), starts on the port.
void WebServerSettings::portChosen()
{
    const WebServerStatus status = _server.status();
    const SettingsState& state = SettingsController::instance().state();
    if (_enabledAtRedraw && (!status.running || status.port != state.webServerPort())) {
        restartServer();
        refresh();
    }
}

void WebServerSettings::portEdited(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // An empty field stores nothing; the setting clamps to 1..65535.
    if (ok)
        SettingsController::instance().updateWebServerPort(port);
    refresh();
}

QCoro::Task<void> WebServerSettings::applyConfigAndStart(QPointer<WebServerSettings> self)
{
    if (!self)
        co_return;
    WebServer* server = &self->_server;
    co_await server->applySettingsAndRestart(SettingsController::instance());
    if (self)
        self->refresh();
}

QCoro::Task<void> WebServerSettings::stopServer(QPointer<WebServerSettings> self)
{
    if (!self)
        co_return;
    WebServer* server = &self->_server;
    co_await server->stop();
    if (self)
        self->refresh();
}

QCoro::Task<void> WebServerSettings::storePassword(int generation, QString text)
{
    const QString hashed = co_await WebServer::hashPassword(text);
    // A later text typed meanwhile wins, whichever hash finishes first.
    if (generation == webSettingsPasswordGeneration)
        SettingsController::instance().updateWebServerPassword(hashed);
}

} // namespace cirrodesk
