#pragma once

#include "nas/synology_device.h"
#include "remotes/backend_catalogues.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace cirrodesk {

// Lists the NAS devices the discovery found; the user picks one and the way
// a new remote reaches it, opens its DSM page, scans again or turns the
// detection at start-up off. Closes only through its connect button or its
// close icon, with a result map:
//   "device" (SynologyDevicePtr), "connectionMethod" (QString) and
//   "disableAutoDetection" (bool) from the connect button;
//   "disableAutoDetection" alone from the close icon.
class SynologyNASDetectionDialog : public QDialog {
    Q_OBJECT
public:
    SynologyNASDetectionDialog(QList<SynologyDevicePtr> devices, QWidget* parent = nullptr);
    ~SynologyNASDetectionDialog() override;

    // Opens the dialog modally over context (the main page when null) with
    // the discovery's devices; completes with its result.
    static QCoro::Task<std::optional<QVariantMap>> show(QPointer<QWidget> context);

    // The row shown when nothing was found; it can never be connected to.
    static SynologyDevicePtr placeholderDevice();
    static bool isPlaceholder(const SynologyDevicePtr& device);
    static const QStringList& connectionMethods();

    // What a caller does with a result that names a device and a method:
    // the first entry whose backend type is the method in lower case.
    static std::optional<NewRemoteProviderItem> providerEntryForMethod(const QList<NewRemoteProviderItem>& entries,
                                                                       const QString& method);
    // Opens the remote form for the result's device and method, with the
    // entry chosen from entries (the backend catalogue's when empty). None
    // when the result names no real device or no entry matches; else what
    // the form answered.
    static QCoro::Task<std::optional<bool>> openRemoteForm(QPointer<QWidget> context, QVariantMap result,
                                                           QList<NewRemoteProviderItem> entries = {},
                                                           std::optional<int> openInPanelIndex = std::nullopt,
                                                           std::function<void()> onNewRemoteAdded = {});

    // The rescan: empties the discovery's list, runs a discovery and shows
    // what it found.
    static QCoro::Task<void> refreshDevices(QPointer<SynologyNASDetectionDialog> self);
    // Opens the device's DSM page; false (with a notice) when it could not.
    bool launchDSM(const SynologyDevicePtr& device);

    const QList<SynologyDevicePtr>& devices() const { return _devices; }
    int selectedRow() const { return _selected; }
    QString connectionMethod() const { return _method; }
    bool disableAutoDetection() const { return _disableAutoDetection; }
    bool isScanning() const { return _scanning; }
    std::optional<QVariantMap> resultMap() const { return _result; }

    QPushButton* connectButton() const { return _connect; }
    QToolButton* rescanButton() const { return _rescan; }
    QToolButton* closeButton() const { return _close; }
    QComboBox* methodBox() const { return _methodBox; }
    QCheckBox* disableBox() const { return _disableBox; }
    QRadioButton* rowRadio(int row) const;
    QLineEdit* portField(int row) const;
    QPushButton* dsmButton(int row) const;

    void reject() override;

private:
    void rebuildRows();
    void selectRow(int row);
    void refreshConnectButton();
    void setDisableAutoDetection(bool disable);
    void persistAutoDetectionPreference();
    void closeWith(bool withDevice);

    QList<SynologyDevicePtr> _devices;
    int _selected = 0;
    QString _method;
    bool _disableAutoDetection = false;
    bool _scanning = false;
    std::optional<QVariantMap> _result;

    QGridLayout* _table = nullptr;
    QButtonGroup* _radios = nullptr;
    QList<QWidget*> _rowWidgets;
    QList<QRadioButton*> _rowRadios;
    QList<QLineEdit*> _portFields;
    QList<QPushButton*> _dsmButtons;
    QPushButton* _connect = nullptr;
    QToolButton* _rescan = nullptr;
    QToolButton* _close = nullptr;
    QComboBox* _methodBox = nullptr;
    QCheckBox* _disableBox = nullptr;
};

} // namespace cirrodesk
