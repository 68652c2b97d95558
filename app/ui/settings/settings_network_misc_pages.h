#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace cirrodesk {

class SettingsCheckRow;

// The Network section: proxy settings (announced as coming) and the rclone
// connection manager.
class Network : public QWidget {
    Q_OBJECT
public:
    explicit Network(QWidget* parent = nullptr);
    QAbstractButton* proxyButton() const { return _proxy; }
    QAbstractButton* connectionManagerButton() const { return _connections; }

private:
    QAbstractButton* _proxy;
    QAbstractButton* _connections;
};

// The Etc section: the in-app log viewer and saving the application log to
// a file, with the file's path.
class Etc : public QWidget {
    Q_OBJECT
public:
    explicit Etc(QWidget* parent = nullptr);
    QAbstractButton* applicationLogButton() const { return _log; }
    SettingsCheckRow* saveToFileRow() const { return _save; }
    QLabel* pathLabel() const { return _path; }

private:
    void refresh();

    QAbstractButton* _log;
    SettingsCheckRow* _save;
    QLabel* _path;
};

// The Misc section: the Dropbox dot-file exclusion and the iCloud Photos
// auto-sync.
class MiscSection : public QWidget {
    Q_OBJECT
public:
    explicit MiscSection(QWidget* parent = nullptr);
    SettingsCheckRow* dropboxRow() const { return _dropbox; }
    SettingsCheckRow* icloudRow() const { return _icloud; }

private:
    void refresh();

    SettingsCheckRow* _dropbox;
    SettingsCheckRow* _icloud;
};

} // namespace cirrodesk
