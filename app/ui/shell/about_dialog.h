#pragma once

#include "ui/components/custom_dialog.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The web pages the About dialogs open.
struct AboutLinks {
    static inline QString licenseAgreement = QStringLiteral("https://cirrodesk.app/eula/");
    static inline QString twemojiLicense = QStringLiteral("https://github.com/twitter/twemoji/blob/master/LICENSE-GRAPHICS");
    static inline QString rcloneDownloads = QStringLiteral("https://rclone.org/downloads/");
    static inline QString rcloneCopyrightSite = QStringLiteral("https://www.craig-wood.com/nick/");
    // The interface toolkit the application is built with.
    static inline QString toolkitName = QStringLiteral("Qt");
    static inline QString toolkitDocs = QStringLiteral("https://doc.qt.io/qt-6/");
    static inline QString toolkitLicenses = QStringLiteral("https://doc.qt.io/qt-6/licensing.html");
};

// The application's About dialog: the banner with the version, the rights
// notice and the links to rclone's and the toolkit's About dialogs, to the
// Twemoji licence and to the licence agreement.
class CirrodeskAboutDialog : public CustomDialog {
    Q_OBJECT
public:
    // Opens the dialog modal over context's window (else the main page).
    static CirrodeskAboutDialog* showAboutDialog(QWidget* context);
    // Opens an address with the system's handler for it; throws
    // std::runtime_error("Could not launch <address>") when nothing opened it.
    static QCoro::Task<void> launchURL(QString address);

    // "Version <version>" in the interface language of context's window.
    static QString versionText(const QObject* context = nullptr);

    explicit CirrodeskAboutDialog(QWidget* parent = nullptr);

    // The sub-dialogs, opened modal over this one.
    CustomDialog* showRcloneAbout();
    CustomDialog* showToolkitAbout();

private:
    CustomDialog* presentSubDialog(QWidget* title, QWidget* content);
};

} // namespace cirrodesk
