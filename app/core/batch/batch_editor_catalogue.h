#pragma once

// The batch editor's fixed catalogues: one record per kind of step (its
// label, endpoints, tabs and offered flags) and one per flag it offers as a
// chip. Labels, descriptions and flag texts are plain English.

#include "batch/batch_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// The step editor's tabs, in display order; a tab's index is its value.
enum class EditorTab { basic, flags, transfer, filters, errorPolicy, output };
inline constexpr int editorTabCount = 6;

struct OperationMeta {
    BatchStepType type = BatchStepType::copyFolder;
    QString label;       // also the default name of a new step
    QString description; // also the default description of a new step
    QString command;     // the rclone command word
    QString icon;        // the symbol's name ("folder-copy", "sync", ...)
    bool hasSource = false;      // source and destination endpoints
    bool hasDestination = false; // only meaningful with hasSource
    bool bulkDelete = false;
    bool supportsTransfer = false;
    bool supportsFilters = false;
    QStringList flags;     // offered chips, in display order
    QStringList syncFlags; // the delete-mode chips
};

struct FlagInfo {
    QString name; // with its dashes
    QString description;
    std::optional<QString> valueType; // none: a switch
};

// One record per kind of step in stored order; never fails (unknown reads as
// copyFolder's record with its own type).
const OperationMeta& operationMetaByType(BatchStepType type);
// Every kind's record, in stored order.
const QList<OperationMeta>& operationMetas();

// The flag's record, or null when the catalogue has none.
const FlagInfo* flagInfoByName(const QString& name);
// Every flag's record in catalogue order.
const QList<FlagInfo>& flagInfos();
// The flag has a catalogue entry that takes a value.
bool flagTakesValue(const QString& name);

// The risk of a batch job; stored in upper case (LOW, MEDIUM, HIGH).
enum class TemplateRisk { low, medium, high };
// Trimmed and lower-cased: "low" and "high", anything else medium.
TemplateRisk templateRiskFromString(const QString& text);
QString templateRiskName(TemplateRisk risk); // "low", "medium", "high"

// The tabs a step of this kind offers: a sleep step only basic; every other
// basic and flags, transfer and filters where the operation takes them, then
// error policy and output.
QList<EditorTab> availableEditorTabsFor(BatchStepType type);
// The tab chosen last (editorTabIndex) when the step offers it, else the
// step's first tab.
EditorTab resolveCurrentEditorTab(int editorTabIndex, const QList<EditorTab>& available);
// "EditorTab.basic", ... (diagnostics only).
QString editorTabText(EditorTab tab);

} // namespace cirrodesk
