#pragma once

#include <QWidget>

namespace cirrodesk {

class WebServer;

// The status bar's sign of the running web server: a globe and "Web :" with
// the port on a rounded background, its tooltip the address a browser on
// this machine opens. It follows the server and takes no space while the
// server is stopped. A click opens the address in the default browser.
class WebServerBadge : public QWidget {
    Q_OBJECT
public:
    explicit WebServerBadge(WebServer& server, QWidget* parent = nullptr);

    QString label() const;
    QString address() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    WebServer& _server;
};

} // namespace cirrodesk
