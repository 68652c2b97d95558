/*
 * Builds the dialog where the user picks a provider for a new remote and starts the form or
 * sign-in that follows. The full provider list is read once in the constructor; a search fills a
 * second list from it and rebuilds the grid of every tab. A click on a cell or on the NAS button
 * starts a detached coroutine that waits for further dialogs. The picker can be closed and deleted
 * during such a wait, so the coroutines hold it by QPointer and test it again before touching it.
 * When a remote was created, a flag is set before the picker closes, and show() turns that flag
 * into its result.
 */
#include "ui/remotes/new_remote_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "nas/synology_discovery_service.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/elided_label.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/remotes/synology_nas_detection_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace cirrodesk {

namespace {

constexpr int kPickerColumns = 6;
constexpr int kPickerSpacing = 10;
constexpr int kPickerBodyWidth = 620;
constexpr int kPickerBodyHeight = 615;

// The object name and the property let cell() and cellNames() find a cell and its provider again
// without knowing the cell class, which is private to this source.
const char* const kPickerCellName = "providerCell";
const char* const kPickerCellProperty = "providerDisplayName";

// With a body of 620 the width is (620 - 7 * 10 - 2) / 6 = 91 in whole numbers, and the height is
// 91 / 0.8 = 113 after the cast. A change of the columns, the spacing or the body width carries
// over to the cells through this formula.
QSize pickerCellSize()
{
    // Six columns with 10 units between the cells and around the grid, each
    // cell 0.8 as wide as it is high.
    const int width = (kPickerBodyWidth - (kPickerColumns + 1) * kPickerSpacing - 2) / kPickerColumns;
    return QSize(width, static_cast<int>(width / 0.8));
}

// Tries three sources in turn: the provider's own image, the local image, and last the themed
// folder symbol, so a provider without artwork still gets an icon.
QPixmap pickerProviderIcon(const NewRemoteProviderItem& entry, int size)
{
    // A temporary remote that exists only to ask for its icon; it is not added to any list.
    RemoteItem iconOf(entry.providerInfo.displayName, entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    QImage image = iconOf.getIconImage(size);
    if (image.isNull())
        image = RemoteItem::getLocalIconImage(size);
    if (!image.isNull())
        return QPixmap::fromImage(image);
    return appIcon(AppIcon::folder, AppTheme::current().color(ColorRole::primary), size).pixmap(size, size);
}

// One provider of the grid: its icon and name; tinted while the pointer is
// over it; a click chooses it.
class PickerProviderCell : public QFrame {
public:
    PickerProviderCell(const NewRemoteProviderItem& entry, std::function<void()> onChosen, QWidget* parent)
        : QFrame(parent)
        , _onChosen(std::move(onChosen))
    {
        setObjectName(QString::fromLatin1(kPickerCellName));
        setProperty(kPickerCellProperty, entry.providerInfo.displayName);
        // The size has to be fixed before the name and the badge are placed, because both use
        // width() further down.
        setFixedSize(pickerCellSize());
        setCursor(Qt::PointingHandCursor);
        setAutoFillBackground(true);
        setToolTip(NewRemoteDialog::wrapText(entry.description));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 6, 4, 6);
        layout->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedHeight(40);
        icon->setPixmap(pickerProviderIcon(entry, 40));
        layout->addWidget(icon);
        auto* name = new QLabel(this);
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        name->setWordWrap(false);
        QFont font = name->font();
        font.setPixelSize(13);
        name->setFont(font);
        // Room for two lines and 2 pixels more. The text is cut to width() - 8, the cell's width
        // less the side margins of 4 each, so 83 for a cell 91 wide.
        name->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 2);
        // At most two lines, the second cut with an ellipsis.
        name->setText(elideToLines(entry.providerInfo.displayName, font, width() - 8, 2).join(QLatin1Char('\n')));
        // The label may show a shortened name, so the tooltip carries the full one.
        name->setToolTip(entry.providerInfo.displayName);
        layout->addWidget(name);
        layout->addStretch(1);
        // The badge is not part of the layout: it floats over the top right corner, 2 pixels from
        // both edges. It needs adjustSize() first, since its own width decides where it goes.
        if (entry.name == QLatin1String("skyalbum")) {
            const AppColors colours = AppColors::current();
            auto* badge = new QLabel(QStringLiteral("Beta"), this);
            badge->setObjectName(QStringLiteral("betaBadge"));
            badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-weight: bold; padding: 1px 4px;"
                                                " border-radius: 4px; }")
                                     .arg(colours.onStatus.name(), colours.warning.name()));
            badge->adjustSize();
            badge->move(width() - badge->width() - 2, 2);
        }
        // Sets the untinted background at the start, so the first paint does not show the default
        // window colour as a filled box.
        setHovered(false);
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        setHovered(true);
        QFrame::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        setHovered(false);
        QFrame::leaveEvent(event);
    }
    // The choice is made on release and only inside the cell, so a user who pressed by mistake can
    // drag away from the cell and let go without choosing it.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onChosen)
            _onChosen();
        QFrame::mouseReleaseEvent(event);
    }

private:
    // Tints through the Window role, which is painted because the constructor turned on
    // autoFillBackground. Leaving the cell sets the same colour with alpha 0 rather than restoring
    // an earlier palette.
    void setHovered(bool hovered)
    {
        QPalette palette = this->palette();
        QColor tint = AppTheme::current().color(ColorRole::primary);
        tint.setAlphaF(hovered ? 0.15f : 0.0f);
        palette.setColor(QPalette::Window, tint);
        setPalette(palette);
    }

    std::function<void()> _onChosen;
};

} // namespace

// The initialisers rely on the order in which the members are declared: _filtered and _tabs are
// both made from _entries, which must come before them. The tabs come from the full list and stay
// fixed for the dialog's life, so a search can empty a grid but does not remove its tab.
NewRemoteDialog::NewRemoteDialog(std::optional<int> openInPanelIndex, QWidget* parent)
    : QDialog(parent)
    , _openInPanelIndex(openInPanelIndex)
    , _entries(Providers::instance().getNewRemoteProviderItems())
    , _filtered(_entries)
    , _tabs(tabsFor(_entries))
{
    setObjectName(QStringLiteral("newRemoteDialog"));
    setModal(true);
    applyThemeStyle(this);
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(texts.newRemote());

    auto* outer = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(texts.newRemote(), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    _nas = new QPushButton(appIcon(AppIcon::add, theme.color(ColorRole::primary), 18), QStringLiteral("Detected Synology NAS"),
                           this);
    _nas->setObjectName(QStringLiteral("detectedNasButton"));
    _nas->setFlat(true);
    header->addWidget(_nas);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("newRemoteClose"));
    _close->setAutoRaise(true);
    _close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 20));
    _close->setToolTip(textsOf(_close).close());
    _close->setAccessibleName(textsOf(_close).close());
    header->addWidget(_close);
    outer->addLayout(header);

    auto* body = new QWidget(this);
    body->setFixedSize(kPickerBodyWidth, kPickerBodyHeight);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit(body);
    _search->setObjectName(QStringLiteral("providerSearch"));
    // A fixed English label in every interface language.
    const QString searchLabel = QStringLiteral("Search Provider");
    _search->setPlaceholderText(searchLabel);
    _search->setAccessibleName(searchLabel);
    QAction* searchSymbol
        = _search->addAction(appIcon(AppIcon::search, theme.color(ColorRole::onSurfaceVariant), 18), QLineEdit::LeadingPosition);
    searchSymbol->setText(searchLabel);
    _search->setClearButtonEnabled(true);
    bodyLayout->addWidget(_search);
    _tabBar = new QTabBar(body);
    _tabBar->setUsesScrollButtons(true);
    _tabBar->setExpanding(false);
    _tabBar->setDrawBase(false);
    for (RemoteTabCategory tab : std::as_const(_tabs))
        _tabBar->addTab(tabLabel(tab));
    bodyLayout->addWidget(_tabBar);
    _pages = new QStackedWidget(body);
    // One page for each tab, in the same order. The index in _tabs, the index in the tab bar and
    // the index in the page stack have to stay equal, since the code passes one for another.
    for (qsizetype i = 0; i < _tabs.size(); ++i) {
        auto* scroll = new QScrollArea(_pages);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _pages->addWidget(scroll);
    }
    bodyLayout->addWidget(_pages, 1);
    outer->addWidget(body);

    // Connected after the tabs and pages were added; by then both sides already stand at their
    // first item, so no first signal is missed.
    connect(_tabBar, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    connect(_search, &QLineEdit::textChanged, this, &NewRemoteDialog::filterSearchResults);
    connect(_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_nas, &QPushButton::clicked, this, [this] {
        runDetached(openDetectedNas(QPointer<NewRemoteDialog>(this)), QStringLiteral("detected NAS"));
    });
    connect(&SynologyDiscoveryService::instance(), &SynologyDiscoveryService::changed, this,
            &NewRemoteDialog::refreshNasButton);
    // The signal reports only later changes, so devices found before the dialog opened are picked
    // up here.
    refreshNasButton();
    rebuildGrids();
}

NewRemoteDialog::~NewRemoteDialog() = default;

// Waits until the dialog is closed. The result is true or none; false is not returned.
QCoro::Task<std::optional<bool>> NewRemoteDialog::show(QPointer<QWidget> context, std::optional<int> openInPanelIndex)
{
    auto* dialog = new NewRemoteDialog(openInPanelIndex, context ? context.data() : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing and cannot be asked once the wait is over. The finished
    // handler therefore copies the flag into a shared value that the coroutine also owns.
    auto created = std::make_shared<bool>(false);
    connect(dialog, &QDialog::finished, dialog, [dialog, created] { *created = dialog->createdRemote(); });
    co_await presentAndWait(dialog);
    if (*created)
        co_return true;
    co_return std::nullopt;
}

// Keeps a tab only when at least one entry belongs to it. Entries from the personal and servers
// categories alone give the tabs all, personal and servers, in the order of the list below.
QList<RemoteTabCategory> NewRemoteDialog::tabsFor(const QList<NewRemoteProviderItem>& entries)
{
    QList<RemoteTabCategory> tabs;
    if (entries.isEmpty())
        return tabs;
    for (RemoteTabCategory tab : { RemoteTabCategory::all, RemoteTabCategory::personal, RemoteTabCategory::s3_compatible,
                                   RemoteTabCategory::servers, RemoteTabCategory::virtual_, RemoteTabCategory::business }) {
        const bool used = std::any_of(entries.cbegin(), entries.cend(),
                                      [tab](const NewRemoteProviderItem& entry) { return entryInTab(entry, tab); });
        if (used)
            tabs.append(tab);
    }
    return tabs;
}

// The constructor passes no context, so the labels of the tab bar come from textsOf(nullptr).
QString NewRemoteDialog::tabLabel(RemoteTabCategory tab, const QObject* context)
{
    const AppLocalizations& l = textsOf(context);
    switch (tab) {
    case RemoteTabCategory::all:
        return l.wizardProviderCategoryAll();
    case RemoteTabCategory::personal:
        return l.wizardProviderCategoryPersonal();
    case RemoteTabCategory::s3_compatible:
        return l.wizardProviderCategoryS3Compatible();
    case RemoteTabCategory::servers:
        return l.wizardProviderCategoryServers();
    case RemoteTabCategory::virtual_:
        return l.wizardProviderCategoryVirtual();
    case RemoteTabCategory::business:
        return l.wizardProviderCategoryBusiness();
    }
    // Reached only for a value outside the cases above; the switch has no default branch, so a
    // compiler can warn when a new tab is not handled.
    return QString();
}

// Every entry belongs to the all tab, whatever its category, so an entry shows up in that grid and
// also in that of its category if there is one.
bool NewRemoteDialog::entryInTab(const NewRemoteProviderItem& entry, RemoteTabCategory tab)
{
    const RemoteCategory category = entry.providerInfo.category;
    switch (tab) {
    case RemoteTabCategory::all:
        return true;
    case RemoteTabCategory::personal:
        return category == RemoteCategory::personal;
    case RemoteTabCategory::s3_compatible:
        return category == RemoteCategory::s3_compatible;
    case RemoteTabCategory::servers:
        return category == RemoteCategory::servers;
    case RemoteTabCategory::virtual_:
        return category == RemoteCategory::virtual_;
    case RemoteTabCategory::business:
        return category == RemoteCategory::business;
    }
    return false;
}

bool NewRemoteDialog::matchesSearch(const NewRemoteProviderItem& entry, const QString& text)
{
    // The text is not trimmed or split into words: a search for two words finds only names that
    // contain them together, with the same blank between them.
    const QString wanted = text.toLower();
    return entry.name.toLower().contains(wanted) || entry.providerInfo.displayName.toLower().contains(wanted);
}

// Cuts by count and not at word ends. A text of 70 characters becomes a line of 65 and a line of
// 5, and the result ends with a line break.
QString NewRemoteDialog::wrapText(const QString& text)
{
    QString wrapped;
    for (qsizetype start = 0; start < text.size(); start += 65)
        wrapped += text.mid(start, 65) + QLatin1Char('\n');
    return wrapped;
}

void NewRemoteDialog::filterSearchResults(const QString& text)
{
    // Kept so that the same search can be run again after a remote was added.
    _searchText = text;
    _filtered.clear();
    // Filters the full list and not the last result, so deleting letters from the search brings
    // entries back.
    for (const NewRemoteProviderItem& entry : std::as_const(_entries)) {
        if (text.isEmpty() || matchesSearch(entry, text))
            _filtered.append(entry);
    }
    rebuildGrids();
}

// Replaces the grid of every page, the hidden ones too, so that switching tabs needs no work. It
// depends on _filtered being up to date and on _pages having one scroll area for each tab.
void NewRemoteDialog::rebuildGrids()
{
    for (qsizetype i = 0; i < _tabs.size(); ++i) {
        auto* scroll = static_cast<QScrollArea*>(_pages->widget(static_cast<int>(i)));
        auto* grid = new QWidget;
        auto* layout = new QGridLayout(grid);
        layout->setContentsMargins(kPickerSpacing, kPickerSpacing, kPickerSpacing, kPickerSpacing);
        layout->setSpacing(kPickerSpacing);
        layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        int position = 0;
        for (const NewRemoteProviderItem& entry : std::as_const(_filtered)) {
            if (!entryInTab(entry, _tabs.at(i)))
                continue;
            // The click handler holds a weak pointer and its own copy of the entry, because the
            // coroutine it starts can outlive the cell, the grid and the dialog.
            const QPointer<NewRemoteDialog> self(this);
            auto* cell = new PickerProviderCell(
                entry,
                [self, entry] { runDetached(showRemoteAddDialog(self, entry), QStringLiteral("new remote provider")); },
                grid);
            // The position counts only the entries placed in this tab, so skipped ones leave no
            // gaps. Position 7 lands in row 1, column 1, both counted from 0.
            layout->addWidget(cell, position / kPickerColumns, position % kPickerColumns);
            ++position;
        }
        scroll->setWidget(grid); // deletes the previous grid
    }
}

// Shows the button only while at least one device is known. It runs on each change the discovery
// service reports, so the button can appear or vanish while the dialog is open.
void NewRemoteDialog::refreshNasButton()
{
    _nas->setVisible(!SynologyDiscoveryService::instance().discoveredDevices().isEmpty());
}

// The flag must be set before done(), which emits finished; the handler in show() reads the flag
// at that moment.
void NewRemoteDialog::closeCreated()
{
    _created = true;
    done(QDialog::Accepted);
}

// Walks the layout, whose items are in the order in which they were added, and so gives the names
// as the user sees them. A tab that is not offered gives an empty list.
QStringList NewRemoteDialog::cellNames(RemoteTabCategory tab) const
{
    QStringList names;
    const qsizetype index = _tabs.indexOf(tab);
    if (index < 0)
        return names;
    const auto* scroll = static_cast<QScrollArea*>(_pages->widget(static_cast<int>(index)));
    const auto* layout = scroll->widget() ? static_cast<QGridLayout*>(scroll->widget()->layout()) : nullptr;
    if (!layout)
        return names;
    for (int i = 0; i < layout->count(); ++i) {
        // Reads the property and not the label, whose text may be cut or broken into two lines.
        if (QWidget* cell = layout->itemAt(i)->widget())
            names.append(cell->property(kPickerCellProperty).toString());
    }
    return names;
}

// Returns the first cell with exactly this display name, letter case included. The pointer is good
// only until the next rebuild, which deletes the grid and its cells.
QWidget* NewRemoteDialog::cell(RemoteTabCategory tab, const QString& displayName) const
{
    const qsizetype index = _tabs.indexOf(tab);
    if (index < 0)
        return nullptr;
    const auto* scroll = static_cast<QScrollArea*>(_pages->widget(static_cast<int>(index)));
    if (!scroll->widget())
        return nullptr;
    for (QWidget* cell : scroll->widget()->findChildren<QWidget*>(QString::fromLatin1(kPickerCellName))) {
        if (cell->property(kPickerCellProperty).toString() == displayName)
            return cell;
    }
    return nullptr;
}

// Moves the tab bar, and the page follows through the connection made in the constructor. A tab
// that is not offered leaves the selection as it is.
void NewRemoteDialog::selectTab(RemoteTabCategory tab)
{
    const qsizetype index = _tabs.indexOf(tab);
    if (index >= 0)
        _tabBar->setCurrentIndex(static_cast<int>(index));
}

std::optional<RemoteTabCategory> NewRemoteDialog::currentTab() const
{
    // A tab bar without tabs reports -1, which becomes none.
    const int index = _tabBar->currentIndex();
    if (index < 0 || index >= _tabs.size())
        return std::nullopt;
    return _tabs.at(index);
}

// Passes a null picker on as it is, since both routes test it before they use it.
QCoro::Task<void> NewRemoteDialog::showRemoteAddDialog(QPointer<NewRemoteDialog> self, NewRemoteProviderItem entry)
{
    if (entry.providerInfo.remoteType == QLatin1String("skyalbum"))
        co_await showICloudAuthWizard(self);
    else
        co_await showRemoteAddDialogForProvider(self, std::move(entry));
}

QCoro::Task<void> NewRemoteDialog::showRemoteAddDialogForProvider(QPointer<NewRemoteDialog> self,
                                                                  NewRemoteProviderItem entry,
                                                                  std::optional<SynologyDevice> synologyDevice,
                                                                  std::optional<QString> synologyConnectionMethod)
{
    // A picker that was closed may still exist for a moment until its deletion, so being visible
    // is tested as well as being there.
    if (!self || !self->isVisible())
        co_return;
    RemoteAddDialogInputs inputs;
    inputs.selectedNewRemoteProvider = std::move(entry);
    inputs.synologyDevice = std::move(synologyDevice);
    inputs.synologyConnectionMethod = std::move(synologyConnectionMethod);
    inputs.openInPanelIndex = self->_openInPanelIndex;
    // The form may call this after the picker is gone, hence the test. Running the stored search
    // again rebuilds the grids without losing what the user typed.
    inputs.onNewRemoteAdded = [self] {
        if (self)
            self->filterSearchResults(self->_searchText);
    };
    const std::optional<bool> saved = co_await RemoteAddDialog::present(QPointer<QWidget>(self.data()), std::move(inputs));
    // A cancelled form gives none or false and leaves the picker open for another choice.
    // Everything about the picker is tested anew, as it may have been closed during the wait.
    if (saved.value_or(false) && self && self->isVisible())
        self->closeCreated();
}

QCoro::Task<void> NewRemoteDialog::showICloudAuthWizard(QPointer<NewRemoteDialog> self)
{
    if (!self)
        co_return;
    // Copied before the wait, because the picker may no longer exist when the panel number is
    // needed at the end.
    const std::optional<int> panel = self->_openInPanelIndex;
    const bool signedIn = co_await RemoteAddDialog::Hooks::showPhotoLibrarySignIn(self.data());
    if (!signedIn)
        co_return;
    // Only closing depends on the picker. The steps after it run even if the picker went away
    // during the sign-in, since the remote has been signed in all the same.
    if (self && self->isVisible())
        self->closeCreated();
    // The remote list is fetched before the explorer opens, so that the new remote can be in the
    // list by then.
    co_await FetchRemoteList::instance().fetchAllRemoteDetails(true);
    ExplorerNavigation::openNewRemoteInExplorer(QStringLiteral("icloud-photos"), panel);
}

// Takes the outcome of the detection dialog apart step by step and ends quietly at the first part
// that is absent or of another type. Only a complete device and method lead on to the form.
QCoro::Task<void> NewRemoteDialog::openDetectedNas(QPointer<NewRemoteDialog> self)
{
    if (!self)
        co_return;
    const std::optional<QVariantMap> result = co_await SynologyNASDetectionDialog::show(QPointer<QWidget>(self.data()));
    if (!self || !result)
        co_return;
    // Handled before the device, so the choice is stored even if the user picked no device. The
    // setting has the opposite sense: disable = true stores false. If the map has no such value,
    // the setting stays as it was.
    const QVariant disable = result->value(QStringLiteral("disableAutoDetection"));
    if (disable.typeId() == QMetaType::Bool)
        SettingsController::instance().updateAutoDetectSynologyNAS(!disable.toBool());
    const QVariant device = result->value(QStringLiteral("device"));
    const QVariant method = result->value(QStringLiteral("connectionMethod"));
    // Tests the exact types first, because QVariant would otherwise convert or hand back a default
    // value without saying so.
    if (device.metaType() != QMetaType::fromType<SynologyDevicePtr>() || method.typeId() != QMetaType::QString)
        co_return;
    const SynologyDevicePtr record = device.value<SynologyDevicePtr>();
    if (SynologyNASDetectionDialog::isPlaceholder(record))
        co_return;
    // Looks in the full list, so a search text that hides the provider in the grid does not matter
    // here. No co_await lies between the test of self above and this use.
    const std::optional<NewRemoteProviderItem> entry
        = SynologyNASDetectionDialog::providerEntryForMethod(self->_entries, method.toString());
    if (!entry)
        co_return;
    // The device is passed as a copy, so the form does not depend on the shared record.
    co_await showRemoteAddDialogForProvider(self, *entry, *record, method.toString());
}

} // namespace cirrodesk
