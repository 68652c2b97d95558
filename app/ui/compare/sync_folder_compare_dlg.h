#pragma once

// The folder compare dialog: the top bar (hashes, what was retrieved, Stop
// or Reload), the path bar with a folder choice per side, the toolbar
// (display toggles, folder navigation, the action bar, the changed-folder
// finder), the result list and the status line. It opens modal, starts a
// comparison after its first frame and closes itself.

#include "compare/compare_folder_finder.h"
#include "compare/compare_item.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace cirrodesk {

class BusyIndicator;
class CompareResultView;
class CompareSession;
class CompareTransferView;
class CustomContainerIconButton;
struct CompareSummary;
struct TransferItemsInfo;
enum class CompareRefusal;
enum class FileOperationType;

// The phase of the copies the dialog shows.
enum class TransferState { none, start, transferring, finish };

class SyncFolderCompareDlg : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog modally over the context's window; returns at once.
    static void show(QWidget* context, const QString& leftRemoteName, const QString& leftPath,
                     const QString& rightRemoteName, const QString& rightPath);
    using QDialog::show;

    SyncFolderCompareDlg(const QString& leftRemoteName, const QString& leftPath, const QString& rightRemoteName,
                         const QString& rightPath, QWidget* parent = nullptr);
    ~SyncFolderCompareDlg() override;

    CompareSession* session() const { return _session; }
    CompareResultView* resultView() const { return _view; }
    QCheckBox* useHashesBox() const { return _useHashes; }
    QLabel* retrievalLabel() const { return _retrieval; }
    CustomContainerIconButton* stopButton() const { return _stop; }
    CustomContainerIconButton* reloadButton() const { return _reload; }
    QLabel* statusLeft() const { return _statusLeft; }
    QLabel* statusCentre() const { return _statusCentre; }
    QLabel* statusRight() const { return _statusRight; }
    QLabel* pathLabel(bool left) const { return left ? _leftPathLabel : _rightPathLabel; }
    QToolButton* folderButton(bool left) const { return left ? _leftFolder : _rightFolder; }
    QWidget* actionBar() const { return _actionBar; }
    QSlider* finderSlider() const { return _slider; }
    QLabel* sliderLabel(bool left) const { return left ? _sliderLeft : _sliderRight; }

    // --- copy and delete actions ------------------------------------------------
    CustomContainerIconButton* deleteButton(bool left) const { return left ? _deleteLeft : _deleteRight; }
    QToolButton* copyButton(bool toRight) const { return toRight ? _copyRight : _copyLeft; }
    QToolButton* filterButton() const { return _filterButton; }
    CompareTransferView* transferView() const { return _transferView; }
    TransferState transferState() const { return _transferState; }
    bool isTransferCancelled() const { return _isTransferCancelled; }
    bool needsReload() const { return _needsReload; }
    FileOperationType fileOperationType() const { return _fileOperationType; }
    // The deletion progress dialog while it is open.
    QDialog* deleteProgressDialog() const { return _deleteDialog; }
    // Copies the selected rows that can go in that direction.
    void copySelected(bool toRight);
    // Asks (unless switched off), then deletes that side of the selected rows.
    QCoro::Task<void> deleteSelected(bool leftSide);
    // The pointer over an action button (none when it left).
    void hoverAction(FileOperationType type, bool entered);
    // The confirmations of Cancel and of closing while copies run.
    QDialog* showCancellationDialog();
    QDialog* showCloseDialog();

    // The retrieval text of the top bar as it stands now.
    QString retrievalText() const;
    // The centre of the status line.
    QString statusText() const;

    // Reload: a new comparison (nothing while copies run).
    void reload();
    // The display toggles in the order copy to right, copy to left, equal,
    // not equal, error.
    void pressToggle(int which);
    // Folder navigation.
    void lowerFolder();
    void upperFolder();
    // The finder.
    CompareFinderMode finderMode() const { return _finderMode; }
    void setFinderMode(CompareFinderMode mode);
    double sliderValue() const { return _sliderValue; }
    void findSmallest();
    void findLargest();
    void findLarger();
    void findSmaller();
    void moveSlider(double value);
    // Chooses a new folder for one side through the folder browse dialog.
    QCoro::Task<void> chooseFolder(bool left);

signals:
    // A comparison is over (any outcome); for tests and screenshots.
    void comparisonFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    // The next changed folder up or down the ranking from the one selected.
    void findNeighbour(bool larger);
    QWidget* buildTitle();
    QWidget* buildTopBar();
    QWidget* buildPathBar();
    QWidget* buildPathView(bool left);
    QWidget* buildToolbar();
    QWidget* buildFinder();
    QWidget* buildStatusLine();
    void buildActionBar();
    void refreshActionBar();
    void checkTransfer();
    void applyCopyOutcomes(const TransferItemsInfo& info);
    void checkDeletions();
    void resetTransferringData();
    bool copiesRunning() const;
    static QCoro::Task<void> deleteSelectedFor(QPointer<SyncFolderCompareDlg> self, bool leftSide);
    void refresh();
    void refreshPaths();
    void refreshFinder();
    void refreshToggles();
    void jumpTo(std::optional<quint64> rowId);
    void startComparison();
    void showRefusal(CompareRefusal refusal, const QString& detail);
    void showCompleted(const CompareSummary& summary);
    void showListingFailed(const QList<FolderListingException>& failures, bool stopped);
    void showFailure(const QString& reason);
    static QCoro::Task<void> chooseFolderFor(QPointer<SyncFolderCompareDlg> self, bool left);

    CompareSession* _session = nullptr;
    CompareResultView* _view = nullptr;
    QCheckBox* _useHashes = nullptr;
    QLabel* _retrieval = nullptr;
    BusyIndicator* _spinner = nullptr;
    CustomContainerIconButton* _stop = nullptr;
    CustomContainerIconButton* _reload = nullptr;
    QLabel* _leftIcon = nullptr;
    QLabel* _rightIcon = nullptr;
    QLabel* _leftPathLabel = nullptr;
    QLabel* _rightPathLabel = nullptr;
    QToolButton* _leftFolder = nullptr;
    QToolButton* _rightFolder = nullptr;
    QList<QToolButton*> _toggleButtons;
    QToolButton* _lowerButton = nullptr;
    QToolButton* _upperButton = nullptr;
    QWidget* _actionBar = nullptr;
    QToolButton* _countMode = nullptr;
    QToolButton* _sizeMode = nullptr;
    QList<QToolButton*> _finderButtons;
    QSlider* _slider = nullptr;
    QLabel* _sliderLeft = nullptr;
    QLabel* _sliderRight = nullptr;
    QLabel* _statusLeft = nullptr;
    QLabel* _statusCentre = nullptr;
    QLabel* _statusRight = nullptr;
    CustomContainerIconButton* _deleteLeft = nullptr;
    CustomContainerIconButton* _deleteRight = nullptr;
    QToolButton* _copyRight = nullptr;
    QToolButton* _copyLeft = nullptr;
    QToolButton* _filterButton = nullptr;
    QStackedWidget* _statusStack = nullptr;
    CompareTransferView* _transferView = nullptr;
    QTimer* _preparingCopyTimer = nullptr;
    QPointer<QDialog> _deleteDialog;
    TransferState _transferState = TransferState::none;
    FileOperationType _fileOperationType;
    bool _isTransferCancelled = false;
    // The last run went through every folder: what it listed is the whole.
    bool _listedThrough = false;
    bool _needsReload = false;
    bool _deleting = false;
    int _preparingDots = 0;
    CompareFinderMode _finderMode = CompareFinderMode::count;
    double _sliderValue = 0.0;
    bool _started = false;
    bool _settingSlider = false;
};

} // namespace cirrodesk
