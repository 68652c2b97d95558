#pragma once

#include "daemon/rclone_self_update.h"

#include "ui/components/custom_dialog.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class QAbstractButton;

namespace cirrodesk {

struct RcloneUpdateButtons;

// Which version the update dialog's buttons asked for.
enum class RcloneUpdateChoice { none, stable, beta };

// The versions rclone's check found and a button for each channel that
// installs it (disabled when unknown or already installed).
class RcloneUpdateDialog : public CustomDialog {
    Q_OBJECT
public:
    explicit RcloneUpdateDialog(const RcloneSelfUpdateCheckResult& check, QWidget* parent = nullptr);

    RcloneUpdateChoice choice() const { return _choice; }
    QAbstractButton* stableButton() const { return _stable; }
    QAbstractButton* betaButton() const { return _beta; }

private:
    RcloneUpdateDialog(const RcloneSelfUpdateCheckResult& check, QWidget* parent, const RcloneUpdateButtons& buttons);

    RcloneUpdateChoice _choice = RcloneUpdateChoice::none;
    QAbstractButton* _stable = nullptr;
    QAbstractButton* _beta = nullptr;
};

// The Update Rclone button: checks for a newer rclone behind the loading
// dialog, offers the versions, asks once more and updates. page: the page
// that asked; nothing more is shown once it has closed.
QCoro::Task<void> runRcloneUpdate(QPointer<QWidget> page);

} // namespace cirrodesk
