#pragma once

#include "mounts/mount_options.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// rclone's mount defaults of the selected connection, read when the main page
// starts and whenever a connection is selected. One per process.
class MountController : public QObject {
    Q_OBJECT
public:
    explicit MountController(QObject* parent = nullptr);
    ~MountController() override;

    static MountController& instance();
    // Installs a controller owned elsewhere (tests); nullptr brings the
    // process-wide one back.
    static void setInstance(MountController* controller);

    // None until a daemon gave a usable answer.
    const std::optional<MountOptions>& mountOptions() const { return _mountOptions; }

    QCoro::Task<void> init();
    // Asks the selected connection's daemon. A usable answer replaces the
    // value; a failed one keeps it, and so does an answer that arrives after
    // another connection was selected.
    QCoro::Task<void> fetchMountOptions();

signals:
    void changed();

private:
    std::optional<MountOptions> _mountOptions;
};

} // namespace cirrodesk
