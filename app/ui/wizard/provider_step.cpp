#include "ui/wizard/provider_step.h"

#include "base/detached_task.h"
#include "ui/components/app_icons.h"
#include "ui/remotes/new_remote_dialog.h"
#include "ui/remotes/remote_add_dialog.h"
#include "ui/wizard/wizard_theme.h"
#include "ui/components/mnemonic_text.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "wizard/wizard_controller.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kProviderColumns = 6;
constexpr int kProviderTileSize = 112;
constexpr int kProviderIconSize = 40;

std::optional<QList<NewRemoteProviderItem>>& providerStepCatalogStore()
{
    static std::optional<QList<NewRemoteProviderItem>> store;
    return store;
}

QPixmap providerTileIcon(const NewRemoteProviderItem& entry)
{
    RemoteItem iconOf(QStringLiteral("provider"), entry.name);
    iconOf.provider = entry.providerInfo.displayName;
    QImage image = iconOf.getIconImage(kProviderIconSize);
    if (image.isNull())
        image = RemoteItem::getLocalIconImage(kProviderIconSize);
    if (!image.isNull())
        return QPixmap::fromImage(image);
    return appIcon(AppIcon::cloud, WizardTheme::current().textMuted, kProviderIconSize)
        .pixmap(kProviderIconSize, kProviderIconSize);
}

// At most two lines in width, the second cut with an ellipsis.
QStringList providerTwoLines(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return { text };
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString first;
    int used = 0;
    for (; used < words.size(); ++used) {
        const QString candidate = first.isEmpty() ? words[used] : first + QLatin1Char(' ') + words[used];
        if (metrics.horizontalAdvance(candidate) > width)
            break;
        first = candidate;
    }
    if (first.isEmpty())
        return { metrics.elidedText(text, Qt::ElideRight, width) };
    return { first, metrics.elidedText(words.mid(used).join(QLatin1Char(' ')), Qt::ElideRight, width) };
}

} // namespace

// ---- Tile -------------------------------------------------------------------

WizardProviderCell::WizardProviderCell(const NewRemoteProviderItem& entry, std::function<void()> onChoose,
                                       QWidget* parent)
    : CardButton(parent)
    , _displayName(entry.providerInfo.displayName)
    , _icon(providerTileIcon(entry))
    , _beta(entry.providerInfo.remoteType == QLatin1String("skyalbum"))
    , _hoverAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("wizardProviderCell"));
    setFixedSize(kProviderTileSize, kProviderTileSize);
    setToolTip(_displayName);
    setAccessibleName(_displayName);
    if (onChoose)
        connect(this, &QAbstractButton::clicked, this, std::move(onChoose));
    setAttribute(Qt::WA_Hover);
    _hoverAnimation->setDuration(200);
    connect(_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _hoverLevel = value.toReal();
        update();
    });
}

void WizardProviderCell::setHovered(bool hovered)
{
    _hovered = hovered;
    _hoverAnimation->stop();
    _hoverAnimation->setStartValue(_hoverLevel);
    _hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    _hoverAnimation->start();
}

void WizardProviderCell::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    CardButton::enterEvent(event);
}

void WizardProviderCell::leaveEvent(QEvent* event)
{
    setHovered(false);
    CardButton::leaveEvent(event);
}

void WizardProviderCell::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hoverLevel > 0) {
        QColor tint = theme.accent;
        tint.setAlpha(qRound(35 * _hoverLevel));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(path, tint);
    }
    const int iconTop = 18;
    const QRect iconRect((width() - kProviderIconSize) / 2, iconTop, kProviderIconSize, kProviderIconSize);
    painter.drawPixmap(iconRect, _icon);
    if (_beta) {
        const QFont font = WizardTheme::mono(9, 700);
        const QFontMetrics metrics(font);
        const QString text = QStringLiteral("Beta");
        const QRectF badge(iconRect.right() - 6, iconRect.top() - 10, metrics.horizontalAdvance(text) + 8,
                           metrics.height() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(0xFF, 0x57, 0x22)); // deep orange
        painter.drawRoundedRect(badge, 4, 4);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    const QFont font = WizardTheme::mono(11, 500);
    painter.setFont(font);
    painter.setPen(theme.text);
    const QFontMetrics metrics(font);
    const int textWidth = width() - 10;
    const QStringList lines = providerTwoLines(_displayName, metrics, textWidth);
    int y = iconRect.bottom() + 10;
    for (const QString& line : lines) {
        painter.drawText(QRect(5, y, textWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
    paintFocusRing(painter, rect(), 8, theme.accent);
}

// ---- Step -------------------------------------------------------------------

Hook<QCoro::Task<bool>(QPointer<QWidget>)> ProviderStep::wizardICloudAuthProvider {
    "ProviderStep::wizardICloudAuthProvider", realDefault, &ProviderStep::defaultWizardICloudAuth
};

QCoro::Task<bool> ProviderStep::defaultWizardICloudAuth(QPointer<QWidget> context)
{
    QCoro::Task<bool> signingIn = RemoteAddDialog::Hooks::showPhotoLibrarySignIn(context.data());
    const bool signedIn = co_await std::move(signingIn);
    if (!signedIn)
        co_return false;
    QCoro::Task<bool> reloading = FetchRemoteList::instance().fetchAllRemoteDetails();
    co_await std::move(reloading);
    co_return true;
}

QList<NewRemoteProviderItem> ProviderStep::catalog()
{
    std::optional<QList<NewRemoteProviderItem>>& store = providerStepCatalogStore();
    if (store)
        return *store;
    QList<NewRemoteProviderItem> list = Providers::instance().getNewRemoteProviderItems();
    // Without rclone's backends only the photo library's row would be there.
    if (Providers::instance().providerList().isEmpty())
        return {};
    store = list;
    return list;
}

void ProviderStep::resetCatalog() { providerStepCatalogStore().reset(); }

QList<NewRemoteProviderItem> ProviderStep::offeredEntries(const QList<NewRemoteProviderItem>& list,
                                                          std::optional<WizardTask> task)
{
    QList<NewRemoteProviderItem> out;
    for (const NewRemoteProviderItem& entry : list) {
        const QString& type = entry.providerInfo.remoteType;
        if (task == WizardTask::crypt && type == QLatin1String("crypt"))
            continue;
        if (task != WizardTask::browse && type == QLatin1String("skyalbum"))
            continue;
        out.append(entry);
    }
    return out;
}

bool ProviderStep::entryShown(const NewRemoteProviderItem& entry, RemoteTabCategory tab, const QString& search)
{
    if (!NewRemoteDialog::entryInTab(entry, tab))
        return false;
    const QString query = search.trimmed().toLower();
    return query.isEmpty() || NewRemoteDialog::matchesSearch(entry, query);
}

ProviderStep::ProviderStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _task(controller.state().task)
{
    setObjectName(QStringLiteral("wizardProviderStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    column->addWidget(wizardLineLabel(l.wizardSelectProvider(), WizardTheme::mono(20, 700), theme.text, this));
    auto* subtitle = wizardLineLabel(l.wizardSelectProviderSubtitle(), WizardTheme::mono(13, 400), theme.textMuted, this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("wizardProviderSearch"));
    _search->setPlaceholderText(l.wizardSearchProvider());
    _search->setFont(WizardTheme::mono(13));
    _search->setClearButtonEnabled(true);
    _search->setAccessibleName(l.wizardSearchProvider());
    _search->addAction(appIcon(AppIcon::search, theme.textMuted, 16), QLineEdit::LeadingPosition)
        ->setText(l.wizardSearchProvider());
    _search->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                                          "border-radius: 6px; padding: 6px 8px; }"
                                          "QLineEdit:focus { border-color: %4; }")
                               .arg(WizardTheme::css(theme.text), WizardTheme::css(theme.surface),
                                    WizardTheme::css(theme.border), WizardTheme::css(theme.accent)));
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchText = text;
        rebuildGrids();
    });
    column->addWidget(_search);

    _tabBar = new QTabBar(this);
    _tabBar->setObjectName(QStringLiteral("wizardProviderTabs"));
    _tabBar->setExpanding(false);
    _tabBar->setUsesScrollButtons(true);
    _tabBar->setDrawBase(false);
    _tabBar->setFont(WizardTheme::mono(13, 600));
    _tabBar->setStyleSheet(QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 6px 12px; "
                                          "border: none; border-bottom: 2px solid transparent; }"
                                          "QTabBar::tab:selected { color: %2; border-bottom-color: %2; }")
                               .arg(WizardTheme::css(theme.textMuted), WizardTheme::css(theme.accent)));
    column->addWidget(_tabBar);
    _pages = new QStackedWidget(this);
    column->addWidget(_pages, 1);
    connect(_tabBar, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(WizardTheme::css(theme.border)));
    column->addWidget(divider);
    auto* skipRow = new QHBoxLayout;
    skipRow->addWidget(wizardLineLabel(l.wizardAlreadyHaveRemote(), WizardTheme::mono(13, 400), theme.textMuted, this));
    skipRow->addStretch(1);
    _skip = new QPushButton(noMnemonic(l.wizardSkipRemoteSetup() + QStringLiteral("  \u203A")), this);
    _skip->setObjectName(QStringLiteral("wizardSkipRemoteSetup"));
    _skip->setCursor(Qt::PointingHandCursor);
    _skip->setFlat(true);
    _skip->setFont(WizardTheme::mono(13, 600));
    _skip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
                             .arg(WizardTheme::css(theme.accent)));
    connect(_skip, &QPushButton::clicked, this, [this] { _controller.skipRemote(); });
    skipRow->addWidget(_skip);
    column->addLayout(skipRow);

    build();
    if (_entries.isEmpty()) {
        // rclone's backends were not loaded yet: load them after the first frame.
        QTimer::singleShot(0, this, [self = QPointer<ProviderStep>(this)] {
            runDetached(loadCatalog(self), QStringLiteral("Reading the provider catalogue"));
        });
    }
}

void ProviderStep::build()
{
    _entries = offeredEntries(catalog(), _task);
    _tabs = NewRemoteDialog::tabsFor(_entries);
    if (_tabs.isEmpty())
        _tabs.append(RemoteTabCategory::all);
    const QSignalBlocker blocker(_tabBar);
    while (_tabBar->count() > 0)
        _tabBar->removeTab(0);
    for (RemoteTabCategory tab : _tabs)
        _tabBar->addTab(NewRemoteDialog::tabLabel(tab, this));
    rebuildGrids();
}

QCoro::Task<void> ProviderStep::loadCatalog(QPointer<ProviderStep> self)
{
    if (!self)
        co_return;
    co_await Providers::instance().init();
    if (!self || !self->isVisible() || !self->_entries.isEmpty())
        co_return;
    self->build();
}

void ProviderStep::rebuildGrids()
{
    const int current = std::max(0, _tabBar->currentIndex());
    while (_pages->count() > 0) {
        QWidget* page = _pages->widget(0);
        _pages->removeWidget(page);
        page->deleteLater();
    }
    for (RemoteTabCategory tab : _tabs) {
        auto* scroll = new QScrollArea(_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto* grid = new QWidget;
        grid->setObjectName(QStringLiteral("wizardProviderGrid"));
        grid->setStyleSheet(QStringLiteral("#wizardProviderGrid { background: transparent; }"));
        auto* layout = new QGridLayout(grid);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(6);
        layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        int index = 0;
        for (const NewRemoteProviderItem& entry : _entries) {
            if (!entryShown(entry, tab, _searchText))
                continue;
            auto* cell = new WizardProviderCell(entry, [this, entry] { choose(entry); }, grid);
            cell->setProperty("wizardProviderTab", int(tab));
            layout->addWidget(cell, index / kProviderColumns, index % kProviderColumns);
            ++index;
        }
        scroll->setWidget(grid);
        _pages->addWidget(scroll);
    }
    _pages->setCurrentIndex(std::min(current, int(_pages->count()) - 1));
}

QStringList ProviderStep::cellNames(RemoteTabCategory tab) const
{
    const int index = int(_tabs.indexOf(tab));
    if (index < 0 || index >= _pages->count())
        return {};
    QStringList names;
    const auto* scroll = static_cast<QScrollArea*>(_pages->widget(index));
    auto* layout = static_cast<QGridLayout*>(scroll->widget()->layout());
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* cell = qobject_cast<WizardProviderCell*>(layout->itemAt(i)->widget()))
            names.append(cell->displayName());
    }
    return names;
}

WizardProviderCell* ProviderStep::cell(RemoteTabCategory tab, const QString& displayName) const
{
    const int index = int(_tabs.indexOf(tab));
    if (index < 0 || index >= _pages->count())
        return nullptr;
    const auto* scroll = static_cast<QScrollArea*>(_pages->widget(index));
    auto* layout = static_cast<QGridLayout*>(scroll->widget()->layout());
    for (int i = 0; i < layout->count(); ++i) {
        auto* cell = qobject_cast<WizardProviderCell*>(layout->itemAt(i)->widget());
        if (cell && cell->displayName() == displayName)
            return cell;
    }
    return nullptr;
}

void ProviderStep::selectTab(RemoteTabCategory tab)
{
    const int index = int(_tabs.indexOf(tab));
    if (index >= 0)
        _tabBar->setCurrentIndex(index);
}

void ProviderStep::choose(const NewRemoteProviderItem& entry)
{
    if (_choosing)
        return;
    if (entry.providerInfo.remoteType == QLatin1String("skyalbum")) {
        runDetached(chooseICloud(QPointer<ProviderStep>(this), entry.providerInfo.provider),
                    QStringLiteral("Choosing iCloud"));
        return;
    }
    _choosing = true;
    _controller.setProvider(entry.providerInfo.provider);
    _controller.goNext();
}

QCoro::Task<void> ProviderStep::chooseICloud(QPointer<ProviderStep> self, QString providerKey)
{
    if (!self)
        co_return;
    self->_choosing = true;
    bool signedIn = false;
    try {
        QCoro::Task<bool> signingIn = wizardICloudAuthProvider(QPointer<QWidget>(self.data()));
        signedIn = co_await std::move(signingIn);
    } catch (const std::exception&) {
        signedIn = false;
    }
    if (!self)
        co_return;
    self->_choosing = false;
    if (!signedIn || !self->isVisible())
        co_return;
    self->_choosing = true;
    self->_controller.setProvider(providerKey);
    self->_controller.adoptExistingRemote();
}

} // namespace cirrodesk
