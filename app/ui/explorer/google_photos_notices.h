#pragma once

#include "explorer/google_photos_notice.h"

#include <QFrame>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;

namespace cirrodesk {

// The strip under the path bar while a Google Photos folder is open.
class GooglePhotosScopeBanner : public QWidget {
    Q_OBJECT
public:
    explicit GooglePhotosScopeBanner(std::function<void()> learnMore, QWidget* parent = nullptr);
    QPushButton* learnMoreButton() const { return _learnMore; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* _text = nullptr;
    QPushButton* _learnMore = nullptr;
};

// Shown over (or in place of) an empty Google Photos folder: why it is empty.
class GooglePhotosEmptyState : public QWidget {
    Q_OBJECT
public:
    GooglePhotosEmptyState(GooglePhotosEmptyNotice notice, std::function<void()> learnMore, QWidget* parent = nullptr);
    QLabel* descriptionLabel() const { return _description; }
    QPushButton* learnMoreButton() const { return _learnMore; } // null for the upload folder

private:
    QLabel* _description = nullptr;
    QPushButton* _learnMore = nullptr;
};

// Why a transfer from Google Photos may copy nothing: the icon, the text and
// the Learn more and Google Takeout links, in the colours given; links open
// through openLink.
class GooglePhotosSourceNotice : public QFrame {
    Q_OBJECT
public:
    GooglePhotosSourceNotice(const QColor& foreground, const QColor& linkColour, const QColor& background,
                             const QColor& border, std::function<void(const QUrl&)> openLink,
                             QWidget* parent = nullptr);
    QPushButton* learnMoreButton() const { return _learnMore; }
    QPushButton* takeoutButton() const { return _takeout; }
    static QUrl takeoutUrl();

private:
    QPushButton* _learnMore = nullptr;
    QPushButton* _takeout = nullptr;
};

// Why some photos are missing; completes when the dialog closes.
QCoro::Task<> showGooglePhotosScopeDialog();

} // namespace cirrodesk
