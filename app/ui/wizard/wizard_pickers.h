#pragma once

// The wizard's remote and folder pickers, shared by every step that lets the
// user choose a place: a horizontal row of remote chips, and a folder browser
// with its path bar, an optional header row and an optional "New Folder"
// button. Also the small path views other steps use: the path chip and the
// "entire remote" row. They read the file system through WizardFsService.

#include "wizard/wizard_state.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace cirrodesk {

class BusyIndicator;

// A path in bold accent letters on a soft accent pill.
class WizardPathChip : public QLabel {
    Q_OBJECT
public:
    explicit WizardPathChip(const QString& text, QWidget* parent = nullptr);
};

// One chip of the remote row: an 18-pixel icon and the label.
class WizardRemoteChip : public QPushButton {
    Q_OBJECT
public:
    WizardRemoteChip(const QString& entry, const QString& label, const QIcon& icon, bool selected,
                     QWidget* parent = nullptr);
    QString entry() const { return _entry; }
    bool isSelectedChip() const { return _selected; }

private:
    QString _entry;
    bool _selected = false;
};

// The local roots first (when asked for), then the remote names; a pinned
// entry found after the first place moves to the front.
QStringList wizardChipEntries(const QStringList& localRoots, const QStringList& remoteNames,
                              const std::optional<QString>& pinnedRemote);
// "Local Disk" for "/", "Local Disk (C:)" for another root, else the name.
QString wizardChipLabel(const QString& entry);

class WizardRemoteChips : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QString> selectedRemote;
        std::function<void(const QString& remote)> onSelected;
        bool includeLocalRoots = true;
        // A fixed list: nothing is loaded.
        std::optional<QStringList> remotes;
        std::optional<QString> pinnedRemote;
        // The wizard's task: only the browse task offers the photo library.
        std::optional<WizardTask> task;
    };

    explicit WizardRemoteChips(Inputs inputs, QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    // The chips' entries in their shown order.
    QStringList entries() const;
    QList<WizardRemoteChip*> chips() const;
    void setSelectedRemote(const std::optional<QString>& remote);

signals:
    // The first load ended.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLoad();
    void rebuild();

    Inputs _inputs;
    QStringList _remoteNames;
    QStringList _localRoots;
    bool _loading = true;
    bool _loadStarted = false;
    QScrollArea* _scroll = nullptr;
    QWidget* _row = nullptr;
    QHBoxLayout* _rowLayout = nullptr;
    BusyIndicator* _spinner = nullptr;
};

// Where a location typed into a folder picker's path bar leads, from the
// picker's remote: an absolute path on the local disk, "remote:path", or a
// folder below the remote's root; none for an empty text.
std::optional<std::pair<QString, QString>> wizardTypedLocation(const QString& remote, const QString& typed);

class WizardFolderList : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString remote;
        QString path;
        std::function<void(const QString& remote, const QString& path)> onNavigate;
        QWidget* header = nullptr;
        std::optional<QString> pathLabel;
        bool highlightSelection = false;
        bool allowCreateFolder = false;
    };

    explicit WizardFolderList(Inputs inputs, QWidget* parent = nullptr);

    // New inputs of the list: it reloads when the remote or the path changed.
    void setLocation(const QString& remote, const QString& path);

    QString remote() const { return _inputs.remote; }
    QString path() const { return _inputs.path; }
    bool isLoading() const { return _loading; }
    bool hasFailed() const { return _failed; }
    QStringList folderNames() const;
    // The centred text shown instead of the list, or "" while the list shows.
    QString bodyText() const;
    // The text the path bar shows after its label.
    QString pathBarText() const;
    bool showsRootHint() const;
    QWidget* upRow() const;
    QPushButton* newFolderButton() const { return _newFolder; }

    // What a tap on a folder row, the up row and the New Folder button do.
    void openFolder(const QString& name);
    void goUp();
    // The location typed into the path bar and confirmed with Return.
    void goToTyped(const QString& typed);
    void createFolder();

signals:
    // A load ended (answered, failed or dropped as stale answers do not count).
    void loadFinished();

private:
    static QCoro::Task<void> load(QPointer<WizardFolderList> self, int generation, QString remote, QString path);
    static QCoro::Task<void> runCreateFolder(QPointer<WizardFolderList> self, QString remote, QString path);
    void startLoad();
    void refresh();

    Inputs _inputs;
    QList<QString> _folders;
    bool _loading = true;
    bool _failed = false;
    int _generation = 0;
    QLabel* _pathLabel = nullptr;
    QLineEdit* _pathText = nullptr;
    QLabel* _pathCheck = nullptr;
    QLabel* _rootHint = nullptr;
    QWidget* _pathBar = nullptr;
    QPushButton* _newFolder = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _body = nullptr;
};

// A full-width row with a lock icon and a bold label, a check mark when selected.
class WizardEntireRemoteRow : public QWidget {
    Q_OBJECT
public:
    WizardEntireRemoteRow(bool selected, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _selected;
    QString _label;
    std::function<void()> _onTap;
};

} // namespace cirrodesk
