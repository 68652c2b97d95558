#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

class QLabel;

namespace cirrodesk {

class AppLocalizations;
class BusyIndicator;
struct ICloudSyncState;

// The photo remote's status on the remotes dashboard, where other remotes
// show their storage use: the progress of a running sync, or else the
// number of photos of the personal library in the photo cache.
class ICloudSyncStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit ICloudSyncStatusWidget(int fontSize, QWidget* parent = nullptr);

    QLabel* textLabel() const { return _text; }
    bool spinnerShown() const;
    // The last count read from the cache; none before the first read ended.
    std::optional<qint64> count() const { return _count; }

    // What the line says for a sync state and a count.
    static QString statusText(const ICloudSyncState& state, std::optional<qint64> count, const AppLocalizations& texts);

private:
    static QCoro::Task<void> loadCount(QPointer<ICloudSyncStatusWidget> self, int generation);
    void redraw();

    std::optional<qint64> _count;
    int _reads = 0;
    int _applied = 0;
    BusyIndicator* _spinner;
    QLabel* _text;
};

} // namespace cirrodesk
