#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace cirrodesk {

class AppLocalizations;

// The label of a refresh interval: "Off", "Every minute", ... and "<n>s" for
// an interval outside the list.
QString mountRefreshIntervalLabel(const AppLocalizations& localizations, qint64 seconds);

// How often the mounted folder listing is refreshed. While the remote reports
// its changes itself (media mounts) only a line saying so; otherwise a
// dropdown of intervals, disabled with a line below when the mount cannot be
// refreshed.
class MountRefreshIntervalField : public QWidget {
    Q_OBJECT
public:
    struct State {
        qint64 seconds = 0;
        bool followsChangeNotify = false;
        bool unavailable = false;
    };

    MountRefreshIntervalField(State state, std::function<void(qint64)> onChosen, QWidget* parent = nullptr);

    void setState(State state);
    // The intervals the dropdown offers, in order.
    QList<qint64> choices() const;
    QComboBox* dropdown() const { return _combo; }

private:
    void rebuild();

    State _state;
    std::function<void(qint64)> _onChosen;
    QComboBox* _combo;
    QLabel* _auto;
    QLabel* _unavailable;
};

} // namespace cirrodesk
