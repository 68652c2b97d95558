/*
 * Lets the user pick a discovered Synology device and a connection method, and leads from that
 * choice to the form for a new remote. show() fills the dialog from the discovery service and
 * returns a map once closeWith() has ended it; openRemoteForm() takes such a map, checks it and
 * opens the form. Inside the dialog the row number ties everything together: it is the index into
 * _devices and the row lists as well as the radio button's id. A rescan therefore replaces the
 * devices, resets the selection and only then rebuilds the rows. The auto-detection preference is
 * saved when the box is toggled and again on closing.
 */
#include "ui/remotes/synology_nas_detection_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "nas/synology_discovery_service.h"
#include "platform/platform.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/form_rows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// Cells and headings stay on one line; the introduction turns wrapping on again for itself.
QLabel* nasDialogLabel(const QString& text, QWidget* parent, bool bold = false)
{
    QLabel* label = plainTextLabel(text, parent, bold);
    label->setWordWrap(false);
    return label;
}

// Four fifths of the parent's window, capped at 900: a window of 1000 gives 800, and from 1125 on
// the cap applies. Without a usable window the cap itself is taken.
int nasDialogWidth(const QWidget* parent)
{
    const QWidget* window = parent ? parent->window() : nullptr;
    if (!window || window->width() <= 0)
        return 900;
    return std::min(900, window->width() * 4 / 5);
}

} // namespace

SynologyNASDetectionDialog::SynologyNASDetectionDialog(QList<SynologyDevicePtr> devices, QWidget* parent)
    : QDialog(parent)
    , _devices(std::move(devices))
    , _method(connectionMethods().first())
    , _disableAutoDetection(!SettingsController::instance().state().autoDetectSynologyNAS())
{
    setObjectName(QStringLiteral("synologyNasDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("Synology NAS Detected"));
    setFixedWidth(nasDialogWidth(parent));
    const AppTheme& theme = AppTheme::current();
    const QColor iconColour = theme.color(ColorRole::onSurface);

    auto* outer = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new AppLogoView(30, this));
    header->addWidget(nasDialogLabel(QStringLiteral("Synology NAS Detected"), this, true), 1);
    _rescan = new QToolButton(this);
    _rescan->setObjectName(QStringLiteral("nasRescan"));
    _rescan->setAutoRaise(true);
    _rescan->setIcon(appIcon(AppIcon::restart, iconColour, 20));
    _rescan->setToolTip(QStringLiteral("Rescan for NAS devices"));
    _rescan->setAccessibleName(QStringLiteral("Rescan for NAS devices"));
    header->addWidget(_rescan);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("nasClose"));
    _close->setAutoRaise(true);
    _close->setIcon(appIcon(AppIcon::close, iconColour, 20));
    _close->setToolTip(textsOf(_close).close());
    _close->setAccessibleName(textsOf(_close).close());
    header->addWidget(_close);
    outer->addLayout(header);

    auto* intro = nasDialogLabel(QStringLiteral("The following Synology NAS devices have been detected on your local "
                                                "network. Select one to connect with Cirrodesk."),
                                 this);
    intro->setWordWrap(true);
    outer->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* tableBox = new QWidget(scroll);
    _table = new QGridLayout(tableBox);
    _table->setContentsMargins(0, 0, 0, 0);
    const QStringList headers { QStringLiteral("Select"),      QStringLiteral("Name"),     QStringLiteral("IP Address"),
                                QStringLiteral("MAC Address"), QStringLiteral("DSM Port"), QStringLiteral("DSM Link") };
    for (int column = 0; column < headers.size(); ++column)
        _table->addWidget(nasDialogLabel(headers.at(column), tableBox, true), 0, column);
    _table->setColumnMinimumWidth(0, 60);
    _table->setColumnMinimumWidth(5, 120);
    for (int column : { 1, 2, 3 })
        _table->setColumnStretch(column, 2);
    _table->setColumnStretch(4, 1);
    // A row far below the devices takes up the spare height, which keeps the device rows together
    // at the top of the scroll area.
    _table->setRowStretch(1000, 1);
    _radios = new QButtonGroup(this);
    scroll->setWidget(tableBox);
    scroll->setMinimumHeight(140);
    outer->addWidget(scroll, 1);

    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(nasDialogLabel(QStringLiteral("Connection Method:"), this));
    _methodBox = new QComboBox(this);
    _methodBox->setAccessibleName(QStringLiteral("Connection Method"));
    // Filling the empty box makes the first method current before the handler below is connected.
    // _method was initialised with that same first entry, so the two agree from the start.
    _methodBox->addItems(connectionMethods());
    methodRow->addWidget(_methodBox);
    methodRow->addStretch(1);
    _connect = new QPushButton(QStringLiteral("Connect with Cirrodesk"), this);
    _connect->setObjectName(QStringLiteral("nasConnect"));
    methodRow->addWidget(_connect);
    outer->addLayout(methodRow);

    auto* footer = new QFrame(this);
    footer->setAutoFillBackground(true);
    QPalette footerPalette = footer->palette();
    footerPalette.setColor(QPalette::Window, theme.color(ColorRole::surfaceContainer));
    footer->setPalette(footerPalette);
    auto* footerLayout = new QHBoxLayout(footer);
    _disableBox = new QCheckBox(QStringLiteral("Disable auto-detection of Synology NAS on Cirrodesk startup"), footer);
    // Set before the toggled signal is connected, so that opening the dialog does not write the
    // setting.
    _disableBox->setChecked(_disableAutoDetection);
    footerLayout->addWidget(_disableBox);
    outer->addWidget(footer);

    connect(_close, &QToolButton::clicked, this, [this] { closeWith(false); });
    connect(_connect, &QPushButton::clicked, this, [this] { closeWith(true); });
    connect(_rescan, &QToolButton::clicked, this, [this] {
        runDetached(refreshDevices(QPointer<SynologyNASDetectionDialog>(this)), QStringLiteral("NAS rescan"));
    });
    connect(_methodBox, &QComboBox::currentTextChanged, this, [this](const QString& method) { _method = method; });
    connect(_disableBox, &QCheckBox::toggled, this, [this](bool checked) { setDisableAutoDetection(checked); });
    // idClicked comes from a user's click and not from setChecked(), so selectRow() can check the
    // radio without being called again.
    connect(_radios, &QButtonGroup::idClicked, this, [this](int row) { selectRow(row); });

    // Comes last because it needs the table, the radio group and the connect button to exist.
    rebuildRows();
}

SynologyNASDetectionDialog::~SynologyNASDetectionDialog() = default;

// The order matters, since the first entry is the preselected method. The names are also more than
// labels: providerEntryForMethod() lowercases them to find the remote type.
const QStringList& SynologyNASDetectionDialog::connectionMethods()
{
    static const QStringList methods { QStringLiteral("WebDAV"), QStringLiteral("SMB"), QStringLiteral("FTP"),
                                       QStringLiteral("SFTP") };
    return methods;
}

// Fills the table when nothing was found. isPlaceholder() recognises it by its address text
// together with an empty url, so this function sets no url, and a change to the address text must
// be made in both places.
SynologyDevicePtr SynologyNASDetectionDialog::placeholderDevice()
{
    auto device = std::make_shared<SynologyDevice>();
    device->name = QStringLiteral("No NAS found");
    device->ipAddress = QStringLiteral("N/A");
    device->macAddress = QStringLiteral("N/A");
    device->dsmPort = 5001;
    return device;
}

// A null pointer counts as a placeholder too, so after a false result the device can be
// dereferenced.
bool SynologyNASDetectionDialog::isPlaceholder(const SynologyDevicePtr& device)
{
    return !device || (device->url.isEmpty() && device->ipAddress == QLatin1String("N/A"));
}

// QList::value() returns a null pointer for a row that does not exist, so callers of these three
// accessors must expect one.
QRadioButton* SynologyNASDetectionDialog::rowRadio(int row) const { return _rowRadios.value(row); }
QLineEdit* SynologyNASDetectionDialog::portField(int row) const { return _portFields.value(row); }
QPushButton* SynologyNASDetectionDialog::dsmButton(int row) const { return _dsmButtons.value(row); }

// Deletes the device rows and creates them again from _devices and _selected; the headings in grid
// row 0 stay. The widgets are deleted at once and not later, so this must not run from a signal of
// a widget inside a row.
void SynologyNASDetectionDialog::rebuildRows()
{
    for (QRadioButton* radio : std::as_const(_rowRadios))
        _radios->removeButton(radio);
    // _rowWidgets lists all cells, including the radios, port fields and buttons. The other three
    // lists point to the same widgets and are just cleared, since deleting through them would free
    // the widgets twice.
    qDeleteAll(_rowWidgets);
    _rowWidgets.clear();
    _rowRadios.clear();
    _portFields.clear();
    _dsmButtons.clear();
    QWidget* box = _table->parentWidget();
    for (int row = 0; row < _devices.size(); ++row) {
        // The handlers below capture this shared pointer by value, so a row's device stays alive
        // and belongs to the row independently of later changes to _devices.
        const SynologyDevicePtr device = _devices.at(row);
        auto* radio = new QRadioButton(box);
        radio->setChecked(row == _selected);
        _radios->addButton(radio, row);
        auto* port = new QLineEdit(QString::number(device->dsmPort), box);
        port->setMaximumWidth(90);
        connect(port, &QLineEdit::textEdited, this, [device](const QString& text) {
            bool whole = false;
            const int value = text.trimmed().toInt(&whole);
            // Input that is not a valid port leaves the last good one in the device. Typing 70000
            // stores 7, 70, 700 and 7000 on the way, and the last digit is refused, so 7000 stays.
            // The edit goes straight into the shared device that closeWith() hands out.
            if (whole && value > 0 && value <= 65535)
                device->dsmPort = value;
        });
        auto* dsm = new QPushButton(QStringLiteral("Open DSM"), box);
        dsm->setFlat(true);
        dsm->setCursor(Qt::PointingHandCursor);
        dsm->setEnabled(!isPlaceholder(device));
        connect(dsm, &QPushButton::clicked, this, [this, device] { launchDSM(device); });
        const QList<QWidget*> cells { radio,
                                      nasDialogLabel(device->name, box),
                                      nasDialogLabel(device->ipAddress, box),
                                      nasDialogLabel(device->macAddress, box),
                                      port,
                                      dsm };
        // Grid row 0 holds the headings, so device 0 sits in grid row 1.
        for (int column = 0; column < cells.size(); ++column)
            _table->addWidget(cells.at(column), row + 1, column);
        _rowWidgets.append(cells);
        _rowRadios.append(radio);
        _portFields.append(port);
        _dsmButtons.append(dsm);
    }
    // The selected index may now stand for another device or for the placeholder, so the button is
    // judged afresh.
    refreshConnectButton();
}

// Serves clicks as well as calls from code. A row out of range changes nothing, so the earlier
// selection remains.
void SynologyNASDetectionDialog::selectRow(int row)
{
    if (row < 0 || row >= _devices.size())
        return;
    _selected = row;
    if (QRadioButton* radio = _rowRadios.value(row))
        radio->setChecked(true);
    refreshConnectButton();
}

void SynologyNASDetectionDialog::refreshConnectButton()
{
    // The placeholder row stands for "nothing found": there is nothing to
    // connect to.
    const bool real = _selected >= 0 && _selected < _devices.size() && !isPlaceholder(_devices.at(_selected));
    _connect->setEnabled(real);
}

void SynologyNASDetectionDialog::setDisableAutoDetection(bool disable)
{
    _disableAutoDetection = disable;
    // Setting the box emits toggled, which calls this method again; that inner call finds the box
    // already matching, so the recursion ends there. The preference is then saved twice with the
    // same value.
    if (_disableBox->isChecked() != disable)
        _disableBox->setChecked(disable);
    persistAutoDetectionPreference();
}

void SynologyNASDetectionDialog::persistAutoDetectionPreference()
{
    // The setting has the opposite sense of the check box: a checked box stores false.
    SettingsController::instance().updateAutoDetectSynologyNAS(!_disableAutoDetection);
}

// Ends the dialog with a result map. The preference is saved before anything else, so it is kept
// even when the method returns early because there is no device to connect to.
void SynologyNASDetectionDialog::closeWith(bool withDevice)
{
    persistAutoDetectionPreference();
    QVariantMap result;
    if (withDevice) {
        // An enabled button means that refreshConnectButton() found _selected within range and on
        // a real device, which the access by index below relies on.
        if (!_connect->isEnabled())
            return;
        result.insert(QStringLiteral("device"), QVariant::fromValue(_devices.at(_selected)));
        result.insert(QStringLiteral("connectionMethod"), _method);
    }
    result.insert(QStringLiteral("disableAutoDetection"), _disableAutoDetection);
    // The result has to be in place before done(), because done() emits finished and show() picks
    // the result up in that handler.
    _result = result;
    // Both ways of closing report Accepted. Callers tell them apart by the "device" key, which is
    // present only after connecting.
    done(QDialog::Accepted);
}

// Escape and the window's close button arrive here through QDialog, and with nothing done the
// dialog stays visible. done() does not pass through this method, so closeWith() still works.
void SynologyNASDetectionDialog::reject()
{
    // Only the connect button and the close icon end the dialog.
}

// Answers true only if the platform reports that it opened the address. A null device fails
// silently; a placeholder, an invalid address or a failed launch also shows a notice.
bool SynologyNASDetectionDialog::launchDSM(const SynologyDevicePtr& device)
{
    if (!device)
        return false;
    const QUrl address(device->dsmAddress());
    if (!isPlaceholder(device) && address.isValid() && Platform::instance().openUrl(address))
        return true;
    showTransientNotice(this, QStringLiteral("Could not launch ") + device->url);
    return false;
}

QCoro::Task<void> SynologyNASDetectionDialog::refreshDevices(QPointer<SynologyNASDetectionDialog> self)
{
    // One scan at a time: a second call during a running scan returns without touching the list.
    if (!self || self->_scanning)
        co_return;
    self->_scanning = true;
    self->_rescan->setEnabled(false);
    SynologyDiscoveryService& discovery = SynologyDiscoveryService::instance();
    // Emptied first, so that the list read after the wait holds no devices left over from an
    // earlier scan.
    discovery.clearDiscoveredDevices();
    co_await discovery.startDiscovery();
    // The dialog may have been closed during the scan. The discovery service is a separate
    // instance, so the scan itself does not depend on the dialog.
    if (!self)
        co_return;
    QList<SynologyDevicePtr> found = discovery.discoveredDevices();
    if (found.isEmpty())
        found.append(placeholderDevice());
    self->_devices = found;
    // The new list may be shorter or ordered differently, so the old index means nothing any more.
    // The list is never empty at this point, which makes row 0 valid.
    self->_selected = 0;
    self->_scanning = false;
    self->_rescan->setEnabled(true);
    self->rebuildRows();
}

QCoro::Task<std::optional<QVariantMap>> SynologyNASDetectionDialog::show(QPointer<QWidget> context)
{
    QList<SynologyDevicePtr> devices = SynologyDiscoveryService::instance().discoveredDevices();
    if (devices.isEmpty())
        devices.append(placeholderDevice());
    auto* dialog = new SynologyNASDetectionDialog(std::move(devices), context ? context.data() : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, so its result is copied out while finished is being
    // emitted. The shared pointer keeps the target alive for both the handler and this coroutine,
    // and it stays empty if finished never comes.
    auto out = std::make_shared<std::optional<QVariantMap>>();
    connect(dialog, &QDialog::finished, dialog, [dialog, out] { *out = dialog->resultMap(); });
    co_await presentAndWait(dialog);
    co_return *out;
}

// Matches the lowercased method with the remote type exactly, so "WebDAV" finds the type "webdav".
// The first matching entry wins, and an unknown method gives none.
std::optional<NewRemoteProviderItem> SynologyNASDetectionDialog::providerEntryForMethod(
    const QList<NewRemoteProviderItem>& entries, const QString& method)
{
    const QString type = method.toLower();
    for (const NewRemoteProviderItem& entry : entries) {
        if (entry.providerInfo.remoteType == type)
            return entry;
    }
    return std::nullopt;
}

// Continues from the map that show() returned. No value comes back when the map holds no usable
// choice or no provider fits the method; otherwise the answer is that of the form.
QCoro::Task<std::optional<bool>> SynologyNASDetectionDialog::openRemoteForm(QPointer<QWidget> context, QVariantMap result,
                                                                            QList<NewRemoteProviderItem> entries,
                                                                            std::optional<int> openInPanelIndex,
                                                                            std::function<void()> onNewRemoteAdded)
{
    const QVariant deviceValue = result.value(QStringLiteral("device"));
    const QVariant methodValue = result.value(QStringLiteral("connectionMethod"));
    // A map from the close icon has neither key, so both variants are invalid and the function
    // stops here. Comparing the types first also keeps a wrongly typed value from being converted
    // to an empty device or text.
    if (deviceValue.metaType() != QMetaType::fromType<SynologyDevicePtr>() || methodValue.typeId() != QMetaType::QString)
        co_return std::nullopt;
    const SynologyDevicePtr device = deviceValue.value<SynologyDevicePtr>();
    if (isPlaceholder(device))
        co_return std::nullopt;
    // An empty list stands for no preselection by the caller, and the full provider list is used
    // instead.
    if (entries.isEmpty())
        entries = Providers::instance().getNewRemoteProviderItems();
    const std::optional<NewRemoteProviderItem> entry = providerEntryForMethod(entries, methodValue.toString());
    if (!entry)
        co_return std::nullopt;
    RemoteAddDialogInputs inputs;
    inputs.selectedNewRemoteProvider = *entry;
    // Dereferencing is allowed because isPlaceholder() has already ruled out a null device.
    inputs.synologyDevice = *device;
    inputs.synologyConnectionMethod = methodValue.toString();
    inputs.openInPanelIndex = openInPanelIndex;
    inputs.onNewRemoteAdded = std::move(onNewRemoteAdded);
    co_return co_await RemoteAddDialog::present(context, std::move(inputs));
}

} // namespace cirrodesk
