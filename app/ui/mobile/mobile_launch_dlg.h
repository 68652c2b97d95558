#pragma once

#include "mobile/mobile_launch_state.h"
#include "ui/mobile/mobile_launch_video_player.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace cirrodesk {

class MobileLaunchQrView;
class MobileLaunchVideoSection;

// The promotion of the companion phone app: its video with chapters, the two
// store codes with their buttons, a way into Send to Mobile, and the switch
// that stops the promotion.
class MobileLaunchDlg : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool fetchVideo = true;
        QString videoLang;
        QUrl videoUrl;
        QString videoFolder; // empty: the process's temporary folder
        MobileLaunchPlayerFactory playerFactory;
        MobileLaunchStoreLinks googlePlay;
        MobileLaunchStoreLinks appStore;
    };

    // This build's addresses for the interface language.
    static Options defaultOptions(bool fetchVideo);

    // Logs "show_mobile_launch_dlg", records that it was shown, and opens the
    // dialog modal over context's window. Returns at once.
    static MobileLaunchDlg* show(QWidget* context, const QString& source, bool fetchVideo = true);
    static MobileLaunchDlg* showWith(QWidget* context, const QString& source, Options options);

    explicit MobileLaunchDlg(Options options, QWidget* parent = nullptr);

    MobileLaunchVideoSection* videoSection() const { return _section; }
    MobileLaunchQrView* qrView(MobileLaunchStore store) const;
    QPushButton* storeButton(MobileLaunchStore store) const;
    // Null while the remote list is empty.
    QPushButton* sendRemotesButton() const { return _send; }
    QCheckBox* dontShowAgainBox() const { return _dontShowAgain; }
    std::optional<double> chosenStageHeight() const { return _chosen; }

    // The dialog's width in a window of this width.
    static int widthIn(int windowWidth);
    // Sizes the dialog to its window and fits the stage (done on showing,
    // once more after the first frame, and on every resize of the window).
    void fitToWindow();
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildTitleBar();
    QWidget* buildBody();
    QWidget* buildStoreTile(MobileLaunchStore store, QWidget* parent);
    QWidget* buildFooter();
    void rebuildBringStep();
    void setDontShowAgain(bool value);
    void openStore(MobileLaunchStore store);
    void sendRemotes();
    void fitStage(int windowHeight, int width, int contentWidth);
    // Heights of the scrolled content and of the footer at these widths.
    int contentHeightFor(int contentWidth) const;
    int footerHeightFor(int width) const;

    Options _options;
    MobileLaunchVideoSection* _section = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QWidget* _body = nullptr;
    QWidget* _footer = nullptr;
    QWidget* _bring = nullptr;
    QVBoxLayout* _bringLayout = nullptr;
    // The number of the bring-along step: 1 when there is no install step.
    int _bringStep = 2;
    QPushButton* _send = nullptr;
    QCheckBox* _dontShowAgain = nullptr;
    MobileLaunchQrView* _qr[2] = { nullptr, nullptr };
    QPushButton* _storeButtons[2] = { nullptr, nullptr };
    std::optional<double> _chosen;
};

// The menu bar's button: "Cirrodesk Mobile" with a phone, and a "NEW" badge
// until it was pressed once. It hides while the promotion is switched off.
class MobileLaunchButton : public QWidget {
    Q_OBJECT
public:
    explicit MobileLaunchButton(QWidget* parent = nullptr);

    bool seen() const { return _seen; }
    QPushButton* button() const { return _button; }
    QLabel* badge() const { return _badge; }
    void press();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* _button = nullptr;
    QLabel* _badge = nullptr;
    bool _seen = true;
};

} // namespace cirrodesk
