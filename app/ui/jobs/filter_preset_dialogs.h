#pragma once

// Filter presets of the job dialog's filters step: saving the current
// filters under a name (with the overwrite question for a taken name) and
// the list of saved presets, from which one is applied or deleted.

#include "db/filter_preset.h"
#include "ui/components/custom_dialog.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace cirrodesk {

class JobFiltersPage;

namespace FilterPresetDialogs {
// Asks for a name and saves the page's filters under it.
QCoro::Task<> saveCurrentFilters(QPointer<JobFiltersPage> page);
// Lets the user choose a preset and applies it to the page.
QCoro::Task<> loadIntoPage(QPointer<JobFiltersPage> page);
// The name dialog: the trimmed name, none when cancelled.
QCoro::Task<std::optional<QString>> askPresetName(QPointer<QWidget> context);
} // namespace FilterPresetDialogs

// The list of saved presets, newest first; answers the chosen one.
class FilterPresetListDialog : public CustomDialog {
    Q_OBJECT
public:
    explicit FilterPresetListDialog(QWidget* parent = nullptr);

    // Shows the dialog and waits; none when it was closed without a choice.
    static QCoro::Task<std::optional<FilterPreset>> choose(QWidget* context);

    // Reads the presets again (after a delete).
    static QCoro::Task<> reload(QPointer<FilterPresetListDialog> dialog);
    bool isLoading() const { return _loading; }
    const QList<FilterPreset>& presets() const { return _presets; }
    std::optional<FilterPreset> chosen() const { return _chosen; }
    QListWidget* list() const { return _list; }
    QLabel* emptyLabel() const { return _empty; }
    // Row actions.
    void choose(int row);
    void deletePreset(int row);

signals:
    void presetsLoaded();

private:
    void showPresets();

    bool _loading = true;
    QList<FilterPreset> _presets;
    std::optional<FilterPreset> _chosen;
    QStackedWidget* _area = nullptr;
    QListWidget* _list = nullptr;
    QLabel* _empty = nullptr;
};

} // namespace cirrodesk
