/*
 * Puts up a modal, frameless promotion dialog sized to its window, and provides the menu button
 * that opens it. show() fills the options; showWith() records the showing, builds the dialog, fits
 * it and presents it. The title bar and footer stay fixed while the video section and the steps
 * scroll between them. fitToWindow() runs before the dialog is presented, again after it is shown
 * and on each resize of the parent; it settles the width first, then the video's height, then the
 * dialog's height. The remotes step is rebuilt whenever the list of remotes changes.
 */
#include "ui/mobile/mobile_launch_dlg.h"

#include "mobile/mobile_launch_chapters.h"
#include "mobile/mobile_launch_video.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/mobile/mobile_launch_qr_view.h"
#include "ui/mobile/mobile_launch_store_logo.h"
#include "ui/mobile/mobile_launch_video_section.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "usage/usage_data_collector.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Set on the bar and also counted in fitToWindow() and fitStage(); the measured height is right
// only while all of them use this constant.
constexpr int kMobileLaunchTitleHeight = 48;
// Kept free on the left and on the right, hence doubled where it is subtracted.
constexpr int kMobileLaunchSideInset = 40;
constexpr int kMobileLaunchTopInset = 24;

QString mobileLaunchLanguage()
{
    return LocalizationScope::instance().locale().languageCode;
}

QLocale mobileLaunchLocale()
{
    return QLocale(LocalizationScope::instance().locale().toString());
}

// A wrapped label whose Korean text breaks only at spaces; the plain text is
// its accessible name.
QLabel* mobileLaunchLabel(const QString& text, QWidget* parent, int pixelSize, bool bold = false)
{
    auto* label = new QLabel(mobileLaunchKeepWords(text, mobileLaunchLanguage()), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// The radius in the style sheet is half of the fixed 20 pixel side, which makes the square label a
// circle; changing one calls for changing the other. The circle is aligned to the top, so it stays
// beside the first line when the text wraps.
QWidget* mobileLaunchStepLabel(int number, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* circle = new QLabel(QString::number(number), row);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(20, 20);
    const AppTheme& theme = AppTheme::current();
    circle->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; font-weight: bold; }")
                              .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::onPrimary).name()));
    layout->addWidget(circle, 0, Qt::AlignTop);
    layout->addWidget(mobileLaunchLabel(text, row, 13, true), 1);
    return row;
}

const char* storeEvent(MobileLaunchStore store)
{
    return store == MobileLaunchStore::googlePlay ? "click_mobile_launch_play_store" : "click_mobile_launch_app_store";
}

} // namespace

// The address of the video is derived from the language, so videoLang has to be filled first. Both
// stores' links come along whether or not they hold an address; buildBody() decides which of them
// get a tile.
MobileLaunchDlg::Options MobileLaunchDlg::defaultOptions(bool fetchVideo)
{
    Options options;
    options.fetchVideo = fetchVideo;
    options.videoLang = mobileLaunchVideoLang(mobileLaunchLocale());
    options.videoUrl = mobileLaunchVideoUri(options.videoLang);
    options.googlePlay = mobileLaunchStoreLinks(MobileLaunchStore::googlePlay);
    options.appStore = mobileLaunchStoreLinks(MobileLaunchStore::appStore);
    return options;
}

MobileLaunchDlg* MobileLaunchDlg::show(QWidget* context, const QString& source, bool fetchVideo)
{
    return showWith(context, source, defaultOptions(fetchVideo));
}

// The dialog deletes itself when closed, so the returned pointer is good only until then, and
// callers must not delete it or hold on to it unguarded.
MobileLaunchDlg* MobileLaunchDlg::showWith(QWidget* context, const QString& source, Options options)
{
    UsageDataCollector::logEvent(QStringLiteral("show_mobile_launch_dlg"),
                                 nlohmann::ordered_json { { "source", source.toStdString() }, { "version", "1.1" } });
    // Recorded before the dialog exists and for every source alike, so a showing from the menu
    // button is marked just as an automatic one is.
    markMobileLaunchShown(Preferences::instance());
    QWidget* window = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new MobileLaunchDlg(std::move(options), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->fitToWindow();
    DialogPresenter::present(dialog);
    return dialog;
}

MobileLaunchDlg::MobileLaunchDlg(Options options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , _options(std::move(options))
{
    setModal(true);
    // The dialog draws its own title bar; the window's title is the app's name.
    setWindowTitle(QStringLiteral("Cirrodesk Mobile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());

    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    _content = new QWidget;
    auto* contentLayout = new QVBoxLayout(_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    MobileLaunchVideoSection::Options video;
    video.fetchVideo = _options.fetchVideo;
    // Options given to showWith() may leave the language empty; the section then gets English.
    video.lang = _options.videoLang.isEmpty() ? QStringLiteral("en") : _options.videoLang;
    video.url = _options.videoUrl;
    video.folder = _options.videoFolder;
    video.playerFactory = _options.playerFactory;
    video.onChapter = [](MobileLaunchChapter chapter) {
        UsageDataCollector::logEvent(QStringLiteral("click_mobile_launch_chapter"),
                                     nlohmann::ordered_json { { "chapter", mobileLaunchChapterInfo(chapter).name } });
    };
    _section = new MobileLaunchVideoSection(std::move(video), _content);
    contentLayout->addWidget(_section);
    _body = buildBody();
    contentLayout->addWidget(_body);

    _scroll = new QScrollArea(this);
    _scroll->setWidget(_content);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Always shown, because fitToWindow() takes the bar's width off the content in every case. A
    // bar that came and went would change the wrapping width and with it the height being
    // measured.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_scroll, 1);

    _footer = buildFooter();
    layout->addWidget(_footer);

    connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, this, &MobileLaunchDlg::rebuildBringStep);
    // The dialog is a window of its own and gets no event when its parent is resized, so it
    // watches the parent for that.
    if (parent)
        parent->installEventFilter(this);
}

QWidget* MobileLaunchDlg::buildTitleBar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kMobileLaunchTitleHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(8);
    const AppTheme& theme = AppTheme::current();
    auto* icon = new QLabel(bar);
    icon->setPixmap(appIcon(AppIcon::smartphone, theme.color(ColorRole::primary), 24).pixmap(24, 24));
    layout->addWidget(icon);
    // The product's name, not translated.
    auto* title = new QLabel(QStringLiteral("Cirrodesk Mobile"), bar);
    QFont font = title->font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* pill = new QLabel(textsOf(this).mobileLaunchPill(), bar);
    pill->setObjectName(QStringLiteral("mobileLaunchPill"));
    pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 0px 8px; font-size: 10px; font-weight: bold; }")
                            .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::onPrimary).name()));
    // A pill as high as its rounding, centred in the bar (not stretched to it).
    pill->setFixedHeight(18);
    pill->setAlignment(Qt::AlignCenter);
    layout->addWidget(pill, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* close = new QToolButton(bar);
    close->setFixedSize(32, 32);
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 20));
    close->setToolTip(textsOf(this).close());
    close->setAccessibleName(textsOf(this).close());
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    layout->addWidget(close);
    return bar;
}

QWidget* MobileLaunchDlg::buildBody()
{
    const AppLocalizations& texts = textsOf(this);
    auto* body = new QWidget(_content);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(mobileLaunchLabel(texts.mobileLaunchHeadline(), body, 18, true));
    layout->addWidget(mobileLaunchLabel(texts.mobileLaunchLead(), body, 13));

    auto* columns = new QWidget(body);
    auto* columnsLayout = new QHBoxLayout(columns);
    columnsLayout->setContentsMargins(0, 8, 0, 0);
    columnsLayout->setSpacing(16);
    // A store tile only for a store this build has a page for; without any,
    // no install step at all (an empty code box and a button that leads
    // nowhere would only puzzle).
    QList<MobileLaunchStore> stores;
    for (MobileLaunchStore store : { MobileLaunchStore::googlePlay, MobileLaunchStore::appStore }) {
        const MobileLaunchStoreLinks& links = store == MobileLaunchStore::googlePlay ? _options.googlePlay : _options.appStore;
        // Both addresses are needed, one for the code and one for the button; a store with only
        // one of them is left out.
        if (!links.code.isEmpty() && !links.button.isEmpty())
            stores.append(store);
    }
    // The step's number follows from the tiles: 2 after an install step, 1 when it stands alone.
    // It has to be set before rebuildBringStep() runs further down.
    _bringStep = stores.isEmpty() ? 1 : 2;
    if (!stores.isEmpty()) {
        auto* install = new QWidget(columns);
        install->setObjectName(QStringLiteral("mobileLaunchInstallStep"));
        // Two tiles of 132 with the spacing of 12 between them: 132 + 12 + 132 = 276. With a
        // single tile the trailing stretch takes up the rest.
        install->setFixedWidth(276);
        auto* installLayout = new QVBoxLayout(install);
        installLayout->setContentsMargins(0, 0, 0, 0);
        installLayout->setSpacing(8);
        installLayout->addWidget(mobileLaunchStepLabel(1, texts.mobileLaunchStepInstall(), install));
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(12);
        for (MobileLaunchStore store : std::as_const(stores))
            tiles->addWidget(buildStoreTile(store, install));
        tiles->addStretch(1);
        installLayout->addLayout(tiles);
        installLayout->addStretch(1);
        columnsLayout->addWidget(install);

        auto* rule = new QFrame(columns);
        rule->setFrameShape(QFrame::VLine);
        columnsLayout->addWidget(rule);
    }

    _bring = new QWidget(columns);
    _bringLayout = new QVBoxLayout(_bring);
    _bringLayout->setContentsMargins(0, 0, 0, 0);
    _bringLayout->setSpacing(8);
    columnsLayout->addWidget(_bring, 1);
    layout->addWidget(columns);
    rebuildBringStep();
    return body;
}

QWidget* MobileLaunchDlg::buildStoreTile(MobileLaunchStore store, QWidget* parent)
{
    const MobileLaunchStoreLinks& links = store == MobileLaunchStore::googlePlay ? _options.googlePlay : _options.appStore;
    auto* tile = new QWidget(parent);
    tile->setFixedWidth(132);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* box = new QFrame(tile);
    box->setFrameShape(QFrame::Box);
    // White in dark themes too, since scanners expect dark modules on a light ground.
    box->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px solid %1; }")
                           .arg(AppTheme::current().color(ColorRole::outlineVariant).name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(5, 5, 5, 5);
    // The longer Google Play address takes level L, the App Store one level H;
    // both version 5, so that their modules are of one size.
    auto* qr = new MobileLaunchQrView(links.code.toEncoded(), 5,
                                      store == MobileLaunchStore::googlePlay ? QrErrorCorrection::low : QrErrorCorrection::high, 120,
                                      box);
    qr->setStyleSheet(QString());
    boxLayout->addWidget(qr, 0, Qt::AlignCenter);
    layout->addWidget(box);
    auto* button = new QPushButton(tile);
    button->setFixedSize(132, 30);
    auto* buttonLayout = new QHBoxLayout(button);
    buttonLayout->setContentsMargins(8, 0, 8, 0);
    buttonLayout->setSpacing(6);
    buttonLayout->addStretch(1);
    auto* logo = new MobileLaunchStoreLogo(store, 14, button);
    // Logo and name lie on top of the button; letting the mouse through makes a click on them a
    // click on the button.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonLayout->addWidget(logo);
    // The stores' own names.
    auto* name = new QLabel(store == MobileLaunchStore::googlePlay ? QStringLiteral("Google Play") : QStringLiteral("App Store"), button);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonLayout->addWidget(name);
    buttonLayout->addStretch(1);
    // The button has no text of its own, only child widgets, so a screen reader needs the name set
    // here.
    button->setAccessibleName(name->text());
    connect(button, &QPushButton::clicked, this, [this, store] { openStore(store); });
    layout->addWidget(button);
    // Indexed by the enum's value, as in qrView() and storeButton(). A store without a tile never
    // gets here, so its slot is not written.
    _qr[int(store)] = qr;
    _storeButtons[int(store)] = button;
    return tile;
}

void MobileLaunchDlg::rebuildBringStep()
{
    while (QLayoutItem* item = _bringLayout->takeAt(0)) {
        // A layout item does not own its widget, so both are released. deleteLater() keeps a
        // widget alive until control is back in the event loop, should one of its own events have
        // led here. The stretch at the end has no widget.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Cleared first, because the old button is on its way out and the branch without remotes makes
    // no new one.
    _send = nullptr;
    const AppLocalizations& texts = textsOf(this);
    _bringLayout->addWidget(mobileLaunchStepLabel(_bringStep, texts.mobileLaunchStepBring(), _bring));
    if (!FetchRemoteList::instance().remoteItemList().isEmpty()) {
        _bringLayout->addWidget(mobileLaunchLabel(texts.mobileLaunchFeatureSend(), _bring, 13));
        _send = new QPushButton(_bring);
        _send->setText(mobileLaunchKeepWords(texts.mobileLaunchSendRemotes(), mobileLaunchLanguage()));
        _send->setAccessibleName(texts.mobileLaunchSendRemotes());
        _send->setIcon(appIcon(AppIcon::smartphone, AppTheme::current().color(ColorRole::onSurface), 18));
        connect(_send, &QPushButton::clicked, this, &MobileLaunchDlg::sendRemotes);
        _bringLayout->addWidget(_send);
    } else {
        _bringLayout->addWidget(mobileLaunchLabel(texts.mobileLaunchNoRemotes(), _bring, 13));
    }
    _bringLayout->addStretch(1);
}

QWidget* MobileLaunchDlg::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setCursor(Qt::PointingHandCursor);
    // Without this a plain child widget does not paint its palette's window colour.
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, AppTheme::current().color(ColorRole::primary));
    palette.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::onPrimary));
    footer->setPalette(palette);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(16, 8, 16, 8);
    _dontShowAgain = new QCheckBox(footer);
    // Set before toggled is connected, so showing the stored choice does not write it back.
    _dontShowAgain->setChecked(mobileLaunchHidden().value());
    layout->addWidget(_dontShowAgain);
    const QString text = textsOf(this).mobileLaunchDontShowAgain();
    auto* label = mobileLaunchLabel(text, footer, 12);
    label->setPalette(palette);
    layout->addWidget(label, 1);
    _dontShowAgain->setAccessibleName(text);
    connect(_dontShowAgain, &QCheckBox::toggled, this, [this](bool value) { setDontShowAgain(value); });
    // A click anywhere on the strip works the box: these filters catch releases on the footer and
    // on the label, while the box handles its own.
    footer->installEventFilter(this);
    label->installEventFilter(this);
    return footer;
}

MobileLaunchQrView* MobileLaunchDlg::qrView(MobileLaunchStore store) const
{
    return _qr[int(store)];
}

QPushButton* MobileLaunchDlg::storeButton(MobileLaunchStore store) const
{
    return _storeButtons[int(store)];
}

void MobileLaunchDlg::setDontShowAgain(bool value)
{
    setMobileLaunchDontShowAgain(Preferences::instance(), value);
}

// The click is logged before the address is looked at, so it counts even when no page opens. Each
// failure ends as a warning in the log, and the dialog stays open.
void MobileLaunchDlg::openStore(MobileLaunchStore store)
{
    UsageDataCollector::logEvent(QString::fromLatin1(storeEvent(store)));
    const QUrl url = (store == MobileLaunchStore::googlePlay ? _options.googlePlay : _options.appStore).button;
    if (url.isEmpty()) {
        appLogWarning(QStringLiteral("Mobile launch: no handler for store page (this build has no address)"));
        return;
    }
    // An exception must not leave the slot, as Qt's signal delivery does not support one passing
    // through it.
    try {
        if (!Platform::instance().openUrl(url))
            appLogWarning(QStringLiteral("Mobile launch: no handler for store page ") + url.toString());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Mobile launch: could not open store page ") + url.toString() + QStringLiteral(": ")
                      + QString::fromUtf8(error.what()));
    }
}

void MobileLaunchDlg::sendRemotes()
{
    UsageDataCollector::logEvent(QStringLiteral("click_mobile_launch_send_to_mobile"));
    // Read before close(): the dialog deletes itself on closing, and after that only this local is
    // used.
    QWidget* window = parentWidget();
    close();
    MainMenuHooks::showSendToMobile(window);
}

// At most 560, less in a narrow window: 1000 gives 560, 600 gives 520, and 70 would give -10 and
// so gives 0.
int MobileLaunchDlg::widthIn(int windowWidth)
{
    return qMax(0, qMin(560, windowWidth - 2 * kMobileLaunchSideInset));
}

int MobileLaunchDlg::contentHeightFor(int contentWidth) const
{
    // The stage's height follows the section's width, which the layout gives
    // it only later: measure the section at the width it will have.
    QLayout* layout = _body->layout();
    // Drops the sizes the layout has cached, so that a rebuilt step is measured afresh.
    layout->invalidate();
    const int body = layout->hasHeightForWidth() ? layout->totalHeightForWidth(contentWidth) : layout->totalSizeHint().height();
    return _section->heightAt(contentWidth) + body;
}

// The footer's label wraps, so a narrower dialog can need a higher footer.
int MobileLaunchDlg::footerHeightFor(int width) const
{
    QLayout* layout = _footer->layout();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

void MobileLaunchDlg::fitToWindow()
{
    // Style sheets and fonts apply at polishing: measure what will be shown.
    ensurePolished();
    QWidget* window = parentWidget();
    // The fixed size takes the place of a window when the dialog has no parent; in that case it is
    // not moved either.
    const QSize room = window ? window->size() : QSize(800, 700);
    const int width = widthIn(room.width());
    setFixedWidth(width);
    const int contentWidth = qMax(0, width - _scroll->verticalScrollBar()->sizeHint().width());
    _content->setFixedWidth(contentWidth);
    // Must come before the height is worked out, since contentHeightFor() measures the section
    // with the stage height chosen here.
    fitStage(room.height(), width, contentWidth);
    const int available = qMax(0, room.height() - 2 * kMobileLaunchTopInset);
    const int natural = kMobileLaunchTitleHeight + contentHeightFor(contentWidth) + footerHeightFor(width);
    // The dialog is as high as its parts, up to the room between the insets; beyond that the
    // content scrolls.
    setFixedHeight(qMin(available, natural));
    if (window) {
        const QPoint topLeft = window->mapToGlobal(QPoint((room.width() - this->width()) / 2, (room.height() - height()) / 2));
        move(topLeft);
    }
}

// Keeps the video at 16:9 while everything fits and otherwise gives it what the other parts leave.
// Take a window 700 high, content 544 wide, a footer of 40 and other content of 300: the room is
// 700 - 48 - 48 - 40 - 300 = 264, below the natural 306, so 264 is chosen. In a window 1000 high
// the room is 564, and the choice is left unset.
void MobileLaunchDlg::fitStage(int windowHeight, int width, int contentWidth)
{
    const double available = windowHeight - 2 * kMobileLaunchTopInset - kMobileLaunchTitleHeight;
    const double natural = contentWidth * 9.0 / 16.0;
    const double current = MobileLaunchVideoSection::stageHeight(_chosen, contentWidth);
    // Takes the present stage out of the measured height, leaving the part that does not depend on
    // the choice. This holds only while _chosen is the height the section was last given.
    const double rest = contentHeightFor(contentWidth) - current;
    const double room = available - footerHeightFor(width) - rest;
    const std::optional<double> wanted = room >= natural ? std::nullopt : std::optional<double>(room);
    // Unset both times, or less than half a pixel apart, counts as no change, and the section is
    // then left alone.
    const bool same = (!wanted && !_chosen) || (wanted && _chosen && std::abs(*wanted - *_chosen) < 0.5);
    if (!same) {
        _chosen = wanted;
        _section->setChosenStageHeight(_chosen);
    }
}

void MobileLaunchDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once shown, the widgets have their real sizes: fit again after the
    // frame, and start at the top, the video in view.
    QTimer::singleShot(0, this, [this] {
        fitToWindow();
        _scroll->verticalScrollBar()->setValue(0);
    });
}

bool MobileLaunchDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Deferred to the event loop, so the fit runs after the parent has dealt with its resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &MobileLaunchDlg::fitToWindow);
    if ((watched == _footer || (watched->parent() == _footer && watched != _dontShowAgain))
        && event->type() == QEvent::MouseButtonRelease) {
        // Toggling the box also runs its toggled handler, which saves the choice. Returning true
        // ends the release here; otherwise the label would pass it on to the footer, whose filter
        // would toggle the box back.
        _dontShowAgain->toggle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MobileLaunchDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape stands for the click outside that closes the dialog.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MobileLaunchDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().color(ColorRole::surface));
    painter.setPen(AppTheme::current().color(ColorRole::outlineVariant));
    // A one pixel pen draws its far lines at x + width and y + height, so the unreduced rectangle
    // would lose its right and bottom edges outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

MobileLaunchButton::MobileLaunchButton(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // Leaves 4 above the button and 6 to its right, so the badge in the corner can overhang it.
    // The badge is in no layout; resizeEvent() places it.
    layout->setContentsMargins(0, 4, 6, 0);
    _button = new QPushButton(this);
    // The product's name, not translated.
    _button->setText(QStringLiteral("Cirrodesk Mobile"));
    _button->setIcon(appIcon(AppIcon::smartphone, AppTheme::current().color(ColorRole::onSurface), 18));
    _button->setFlat(true);
    _button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_button);
    _badge = new QLabel(textsOf(this).mobileLaunchNewBadge(), this);
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 0px 4px; font-size: 8px; font-weight: bold; }")
                              .arg(AppColors::current().danger.name(), AppTheme::current().color(ColorRole::onError).name()));
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    _badge->hide();
    try {
        _seen = Preferences::instance().getBool(QString::fromLatin1(kMobileLaunchButtonSeenKey)).value_or(false);
    } catch (const PreferenceTypeError&) {
        // A stored value of another type counts as not seen, the same as a missing one.
        _seen = false;
    }
    _badge->setVisible(!_seen);
    _badge->raise();
    connect(_button, &QPushButton::clicked, this, &MobileLaunchButton::press);
    setVisible(!mobileLaunchHidden().value());
    // The button comes and goes with the notifier's value while the program runs. Passing this as
    // context ends the connection with the widget.
    connect(&mobileLaunchHidden(), &ObservableNotifier::changed, this, [this] { setVisible(!mobileLaunchHidden().value()); });
}

// The flag is set in memory before it is saved, so the badge stays away for this run even if the
// preferences refuse the change.
void MobileLaunchButton::press()
{
    if (!_seen) {
        _seen = true;
        _badge->hide();
        if (!Preferences::instance().setBool(QString::fromLatin1(kMobileLaunchButtonSeenKey), true))
            appLogWarning(QStringLiteral("Mobile launch: could not save \"button seen\": the preferences file refused the change"));
    }
    // A press while the button is hidden still marks it as seen, but opens nothing and logs no
    // click.
    if (!isVisible())
        return;
    UsageDataCollector::logEvent(QStringLiteral("click_mobile_launch_button"));
    MobileLaunchDlg::show(this, QStringLiteral("menu_button"));
}

void MobileLaunchButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _badge->adjustSize();
    // The top right corner: a widget 180 wide with a badge of 30 puts the badge at x = 150.
    _badge->move(width() - _badge->width(), 0);
}

} // namespace cirrodesk
