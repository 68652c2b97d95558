#pragma once

// The notice boxes about provider limits shown while a remote is configured.

#include <QColor>
#include <QFrame>
#include <QString>
#include <QUrl>

class QLabel;

namespace cirrodesk {

struct NoticeColours {
    QColor background;
    QColor border;
    QColor foreground;
    // The information look, or the warning look in the error colours.
    static NoticeColours info();
    static NoticeColours error();
};

// A Drive remote on rclone's shared client id.
class DriveClientIdNotice : public QFrame {
    Q_OBJECT
public:
    static inline QUrl guideUrl { QStringLiteral("https://rclone.org/drive/#making-your-own-client-id") };
    DriveClientIdNotice(NoticeColours colours, bool fieldsOnScreen, QWidget* parent = nullptr);
    QLabel* guideLink() const { return _link; }

private:
    QLabel* _link;
};

// Google Photos needs the remote's own client id.
class GooglePhotosClientIdNotice : public QFrame {
    Q_OBJECT
public:
    static inline QUrl guideUrl { QStringLiteral("https://rclone.org/googlephotos/#making-your-own-client-id") };
    explicit GooglePhotosClientIdNotice(NoticeColours colours, QWidget* parent = nullptr);
    QLabel* guideLink() const { return _link; }
    // Set when the browser could not open the guide.
    QString lastError() const { return _error; }

private:
    QLabel* _link;
    QString _error;
};

// Personal OneDrive set-up with an rclone that is too old for it.
class OneDriveRcloneVersionNotice : public QFrame {
    Q_OBJECT
public:
    OneDriveRcloneVersionNotice(const QString& version, NoticeColours colours, QWidget* parent = nullptr);
};

} // namespace cirrodesk
