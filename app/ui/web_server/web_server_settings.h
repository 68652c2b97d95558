#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace cirrodesk {

class CustomIconTextButton;
class SettingsCheckRow;
class TextInputRow;
class WebServer;

// The web server section of the settings dialog's Network & Misc tab: turns
// the server on and off, its port, user name and password, remote access and
// a restart, with the server's status and where its front end lies. Every
// change is stored at once; the server takes the settings when it is turned
// on, restarted, when remote access changes or a new port is typed out
// (Return or leaving the field) while it is on. The stored
// password (a hash) is never shown: the field starts empty, and a new
// password typed into it is stored, hashed, once typing pauses.
class WebServerSettings : public QWidget {
    Q_OBJECT
public:
    explicit WebServerSettings(WebServer& server, QWidget* parent = nullptr);

    SettingsCheckRow* enableRow() const { return _enable; }
    QLineEdit* portField() const { return _port; }
    TextInputRow* usernameRow() const { return _username; }
    TextInputRow* passwordRow() const { return _password; }
    SettingsCheckRow* remoteAccessRow() const { return _remote; }
    QAbstractButton* restartButton() const;
    QLabel* webUiLabel() const { return _webUi; }

    // Redraws from the settings and the server's state.
    void refresh();

private:
    static QCoro::Task<void> applyConfigAndStart(QPointer<WebServerSettings> self);
    static QCoro::Task<void> stopServer(QPointer<WebServerSettings> self);
    static QCoro::Task<void> storePassword(int generation, QString text);
    void setEnabledSetting(bool on);
    void setRemoteAccess(bool on);
    void portEdited(const QString& text);
    void portChosen();
    void restartServer();

    WebServer& _server;
    SettingsCheckRow* _enable;
    QLineEdit* _port;
    TextInputRow* _username;
    TextInputRow* _password;
    SettingsCheckRow* _remote;
    CustomIconTextButton* _restart;
    QLabel* _webUi;
    // The enable setting as last drawn.
    bool _enabledAtRedraw = false;
};

} // namespace cirrodesk
