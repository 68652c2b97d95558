#pragma once

#include "base/hook.h"
#include "nas/synology_device.h"
#include "remotes/backend_catalogues.h"
#include "remotes/remote_form_rules.h"
#include "remotes/remote_save_flow.h"
#include "ui/remotes/upstreams_editor.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class BusyIndicator;

// What the remote form is opened for.
struct RemoteAddDialogInputs {
    // Set: edit this remote; else a new remote of selectedNewRemoteProvider.
    std::optional<QString> editRemoteName;
    std::optional<NewRemoteProviderItem> selectedNewRemoteProvider;
    // Called after a successful save.
    std::function<void()> onNewRemoteAdded;
    // The explorer panel in which a new remote opens.
    std::optional<int> openInPanelIndex;
    // A NAS found on the local network and the way the new remote reaches it
    // ("WebDAV", "SMB", "FTP" or "SFTP"): the form is filled in for it.
    std::optional<SynologyDevice> synologyDevice;
    std::optional<QString> synologyConnectionMethod;
};

// The form in which a remote of one provider is created or an existing remote
// is edited: its options laid out from the catalogues, saved through rclone's
// configuration dialogue with rclone's questions asked in a dialog.
class RemoteAddDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the form (modal); true after a successful save, none when closed
    // any other way.
    static QCoro::Task<std::optional<bool>> present(QPointer<QWidget> context, RemoteAddDialogInputs inputs);
    static QCoro::Task<std::optional<bool>> showNew(QPointer<QWidget> context, NewRemoteProviderItem provider,
                                                    std::optional<int> openInPanelIndex = std::nullopt,
                                                    std::function<void()> onNewRemoteAdded = {});
    static QCoro::Task<std::optional<bool>> showEdit(QPointer<QWidget> context, QString remoteName,
                                                     std::function<void()> onSaved = {});

    struct Hooks {
        // The folder picker of remote-path options (on remote at path when
        // given). The default offers a local folder only.
        static Hook<QCoro::Task<std::optional<PickedRemoteFolder>>(QWidget* parent, std::optional<QString> remote,
                                                                  QString path)>
            pickRemoteFolder;
        // The photo library's sign-in; true when the user signed in.
        static Hook<QCoro::Task<bool>(QWidget* parent)> showPhotoLibrarySignIn;
    };
    // The help page behind "See details" of the external-daemon OAuth note.
    static inline QString externalOAuthHelpUrl = QStringLiteral("https://rclone.org/remote_setup/");

    explicit RemoteAddDialog(RemoteAddDialogInputs inputs, QWidget* parent = nullptr);
    ~RemoteAddDialog() override;

    // Edit mode: reads the stored configuration and lays out the form.
    static QCoro::Task<void> loadStoredRemote(QPointer<RemoteAddDialog> self);
    // The save button; true when the remote was saved.
    static QCoro::Task<bool> savePressed(QPointer<RemoteAddDialog> self);
    // "Use CLI instead" / "Launch CLI Terminal".
    static QCoro::Task<void> useCli(QPointer<RemoteAddDialog> self);

    bool isEdit() const { return _inputs.editRemoteName.has_value(); }
    const std::optional<NewRemoteProviderItem>& selectedProvider() const { return _selected; }
    QString effectiveProviderType() const;
    bool nameTaken() const;
    bool saveAllowed() const;
    bool isLoading() const { return _loading; }
    void setLoading(bool loading);
    void setShowAdvanced(bool show);
    // Puts a value chosen from the examples or booleans into an option.
    void applyPickedValue(const QString& optionName, const QString& value);
    // Fills the name and the address options for the NAS of the inputs; runs
    // after the first frame when a connection method was given.
    void applyNasPrefill();
    // What the options sheet of an option offers.
    QList<Example> examplesFor(const QString& optionName) const;

    QLineEdit* nameField() const { return _nameField; }
    QLabel* nameError() const { return _nameError; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* advancedToggle() const { return _advanced; }
    QPushButton* cliButton() const { return _cli; }
    QLabel* headerName() const { return _headerName; }
    QLineEdit* optionField(const QString& name) const;
    QToolButton* optionButton(const QString& name) const;
    bool isOptionShown(const QString& name) const;
    // The option names in the order the form lists them.
    QStringList optionOrder() const;
    UpstreamsEditor* upstreamsEditor() const { return _upstreams; }
    QWidget* noticesBox() const { return _notices; }
    bool showsNotice(const char* objectName) const;

private:
    // The option a virtual remote lists its upstreams under.
    static QString upstreamsOptionName();
    // Whether the selected connection is this application's own daemon.
    static bool selectedConnectionIsInternal();

    void buildFrame();
    void buildCliOnly();
    // The header line: title, provider icon and name, and a close button.
    QHBoxLayout* buildHeaderRow();
    // The button that opens rclone's own dialogue in a terminal; hidden
    // where that is not offered.
    QPushButton* buildCliButton(const QString& text, const QString& objectName);
    void selectEntry(NewRemoteProviderItem entry, const QString& headerName);
    void buildOptionRows();
    // Tab runs from the name through the shown fields in row order, then
    // to the buttons.
    void chainTabOrder();
    void refreshRows();
    void refreshNotices();
    void refreshSaveButton();
    void onOptionEdited(int index, const QString& text);
    void applyPickedValueAt(int index, const QString& value);
    // rclone lists some options once per provider under one name: the one
    // that applies to the effective provider, else the first of the name.
    int optionIndex(const QString& name) const;
    Option* findOption(const QString& name);
    const Option* findOption(const QString& name) const;
    // The option at index of the selected entry; none when out of range.
    Option* optionAt(int index);
    void openOptionSheet(int index);
    static QCoro::Task<void> pickFolderForOption(QPointer<RemoteAddDialog> self, int index);
    static QCoro::Task<std::optional<QString>> askQuestion(QPointer<RemoteAddDialog> self, ConfigQuestionFields question,
                                                           std::optional<QString> previousError);

    struct OptionRow {
        int index = -1;
        QString name;
        QWidget* widget = nullptr;
        QLineEdit* field = nullptr;
        QToolButton* button = nullptr;
        QToolButton* reveal = nullptr;  // the show toggle of a secret field
        QLabel* error = nullptr;
    };
    // The row of the option at index; none when it has no row.
    const OptionRow* rowAt(int index) const;

    RemoteAddDialogInputs _inputs;
    std::optional<NewRemoteProviderItem> _selected;
    NecessaryOptionMap _necessary;
    nlohmann::ordered_json _remoteDetails = nlohmann::ordered_json::object();
    bool _isOAuthProvider = false;
    QString _providerKey;
    // The sign-in usage event of the current save attempt was sent.
    bool _remoteAuthLogged = false;
    bool _showAdvanced = false;
    bool _hasVirtualUpstreams = false;
    bool _loading = false;
    bool _closing = false;

    QLabel* _headerTitle = nullptr;
    QLabel* _headerIcon = nullptr;
    QLabel* _headerName = nullptr;
    QWidget* _oauthNote = nullptr;
    QPushButton* _cli = nullptr;
    QWidget* _notices = nullptr;
    QVBoxLayout* _noticesLayout = nullptr;
    QLineEdit* _nameField = nullptr;
    QLabel* _nameError = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _optionsBox = nullptr;
    QVBoxLayout* _optionsLayout = nullptr;
    QList<OptionRow> _rows;
    UpstreamsEditor* _upstreams = nullptr;
    QPushButton* _advanced = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _cancel = nullptr;
    QWidget* _overlay = nullptr;
    QString _noticeKey;
};

} // namespace cirrodesk
