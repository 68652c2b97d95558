/*
 * Builds the row of pills that switches between the step editor's tabs. Callers drive it through
 * BatchEditorTabBar::setTabs, which makes new pills when the list of tabs differs from the last
 * one and then hands every pill its shown flag and issue count. A left click travels the other
 * way, from the pill's clicked signal to the bar's tabChosen. A click alone changes no pill's
 * look; that waits for the next setTabs call.
 */
#include "ui/batch/batch_editor_tab_bar.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace cirrodesk {

namespace {

} // namespace

QString editorTabLabel(EditorTab tab, const AppLocalizations& texts)
{
    switch (tab) {
    case EditorTab::basic:
        return texts.batchTabBasic();
    case EditorTab::flags:
        return texts.batchFlags();
    case EditorTab::transfer:
        return texts.batchTabTransfer();
    case EditorTab::filters:
        return texts.batchTabFilters();
    case EditorTab::errorPolicy:
        return texts.batchTabErrorPolicy();
    case EditorTab::output:
        return texts.batchTabOutput();
    }
    // Reached only by a value that matches none of the cases; the label is then a null string.
    return {};
}

BatchEditorTabPill::BatchEditorTabPill(EditorTab tab, QWidget* parent)
    : QFrame(parent)
    , _tab(tab)
{
    setObjectName(QStringLiteral("batchEditorTabPill"));
    setCursor(Qt::PointingHandCursor);
    _label = new QLabel(editorTabLabel(tab, textsOf(this)), this);
    _badge = new QLabel(this);
    _badge->setAlignment(Qt::AlignCenter);
    // 18 pixels square with the 9 pixel radius set in setState makes the badge a circle.
    _badge->setFixedSize(18, 18);
    _badge->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 5, 12, 5);
    layout->setSpacing(5);
    layout->addWidget(_label);
    layout->addWidget(_badge);
}

QString BatchEditorTabPill::labelText() const
{
    return _label->text();
}

// The badge is updated on every call, ahead of the early return, so a new count shows even when
// the tab's look stays the same. A count of 0 hides it.
void BatchEditorTabPill::setState(bool shown, int issues)
{
    _badge->setVisible(issues > 0);
    _badge->setText(QString::number(issues));
    // Style sheets are costly to apply (each one polishes the pill again):
    // only a change of the shown tab sets them.
    if (_styled && shown == _shown)
        return;
    // _shown starts as false, so without this flag a pill first set as not shown would count as
    // unchanged and stay unstyled.
    _styled = true;
    _shown = shown;
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    setStyleSheet(QStringLiteral("QFrame#batchEditorTabPill{background:%1;border-radius:14px;}")
                      .arg(shown ? colourCss(theme.color(ColorRole::primary)) : QStringLiteral("transparent")));
    _label->setStyleSheet(QStringLiteral("background:transparent;color:%1;font-weight:%2;")
                              .arg(colourCss(shown ? theme.color(ColorRole::onPrimary) : colours.muted),
                                   shown ? QStringLiteral("700") : QStringLiteral("500")));
    _badge->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:9px;font-size:10px;font-weight:600;")
                              .arg(colourCss(colours.warning)));
}

// The choice is made on release and only inside the pill, so dragging off it before letting go
// chooses nothing.
void BatchEditorTabPill::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(_tab);
    QFrame::mouseReleaseEvent(event);
}

BatchEditorTabBar::BatchEditorTabBar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("batchEditorTabBar"));
    const AppTheme& theme = AppTheme::current();
    setStyleSheet(QStringLiteral("QFrame#batchEditorTabBar{background:%1;border:1px solid %2;border-radius:18px;}")
                      .arg(colourCss(theme.color(ColorRole::surfaceContainerHigh)),
                           colourCss(theme.color(ColorRole::outlineVariant))));
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(4, 4, 4, 4);
    _layout->setSpacing(4);
}

// Returns null when the step does not offer the tab.
BatchEditorTabPill* BatchEditorTabBar::pill(EditorTab tab) const
{
    for (BatchEditorTabPill* pill : _pills)
        if (pill->tab() == tab)
            return pill;
    return nullptr;
}

void BatchEditorTabBar::setTabs(const QList<EditorTab>& tabs, EditorTab shown, const QList<int>& issues)
{
    if (tabs != _tabs) {
        for (BatchEditorTabPill* pill : _pills)
            delete pill;
        // Qt takes a destroyed widget out of its layout, but these pointers have to be dropped by
        // hand.
        _pills.clear();
        _tabs = tabs;
        for (EditorTab tab : tabs) {
            auto* pill = new BatchEditorTabPill(tab, this);
            connect(pill, &BatchEditorTabPill::clicked, this, &BatchEditorTabBar::tabChosen);
            _layout->addWidget(pill);
            _pills.append(pill);
        }
    }
    // A missing count is taken as 0: three tabs with issues {2} get 2, 0 and 0.
    for (int i = 0; i < _pills.size(); ++i)
        _pills[i]->setState(_pills[i]->tab() == shown, i < issues.size() ? issues[i] : 0);
}

} // namespace cirrodesk
