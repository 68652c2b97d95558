/*
 * A gear button whose menu has two entries, each of which logs a usage event and then runs the
 * callback its owner passed in, so the transfer itself stays with the owner.
 */
#include "ui/job_manager/job_import_export_menu.h"

#include "jobs/job_run_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/job_manager/job_list_glyphs.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QMenu>

#include <nlohmann/json.hpp>

namespace cirrodesk {

JobImportExportMenu::JobImportExportMenu(std::function<void()> onExport, std::function<void()> onImport,
                                         QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("jobImportExportMenu"));
    // Read once: the button's icon and both entry icons are pixmaps painted in this colour, so
    // they do not follow a later change of theme by themselves.
    const QColor colour = AppTheme::current().color(ColorRole::onSurface);
    setIcon(jobListGlyphIcon(JobListGlyph::gear, colour, 20));
    setIconSize(QSize(20, 20));
    setAutoRaise(true);
    // A press opens the menu at once; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    const AppLocalizations& texts = textsOf(parent);
    setToolTip(texts.jobImportExport());
    setAccessibleName(texts.jobImportExport());
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("jobImportExportEntries"));
    _export = menu->addAction(jobListGlyphIcon(JobListGlyph::upload, colour), noMnemonic(texts.export_()));
    _import = menu->addAction(jobListGlyphIcon(JobListGlyph::download, colour), noMnemonic(texts.import_()));
    // The handler keeps its own copy of the callback. The event is logged even when the callback
    // is empty.
    connect(_export, &QAction::triggered, this, [onExport] {
        JobRunHooks::logUsageEvent(QStringLiteral("click_export_jobs"), nlohmann::ordered_json::object());
        if (onExport)
            onExport();
    });
    connect(_import, &QAction::triggered, this, [onImport] {
        JobRunHooks::logUsageEvent(QStringLiteral("click_import_jobs"), nlohmann::ordered_json::object());
        if (onImport)
            onImport();
    });
    setMenu(menu);
}

} // namespace cirrodesk
