#pragma once

// Batch templates: the nine built-in ones and the user's own, which live in
// the preferences as one JSON array ("batch_user_templates"). Applying a
// template gives copies of its steps, numbered from "step1".

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_editor_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

class AppLocalizations;
class Preferences;

// The symbol a template's card shows.
enum class BatchTemplateIcon { openFolder, sync, sweep, snowflake, cloud, film, tree, padlock, cloudDownload, stars };

struct BatchTemplate {
    QString id; // "tpl_..." for the built-in ones, "user_<ms since epoch>"
    QString name;
    QString description;
    QStringList categories; // an ordered set; a user template always holds "user"
    TemplateRisk risk = TemplateRisk::medium;
    bool isBuiltIn = false;
    BatchTemplateIcon icon = BatchTemplateIcon::stars;
    QList<BatchEditorStep> steps;
    bool operator==(const BatchTemplate&) const = default;
};

// The category keys in the order of the panel's chips ("all" first).
const QStringList& batchTemplateCategoryKeys();

// The nine built-in templates in their fixed order, texts in the given
// language.
QList<BatchTemplate> createBuiltInBatchTemplates(const AppLocalizations& l);

// The templates that hold the category ("all": any) and whose name or
// description holds the search text (trimmed, any case); order kept.
QList<BatchTemplate> filterBatchTemplates(const QList<BatchTemplate>& templates, const QString& category,
                                          const QString& search);

// The steps a template gives the workspace: copies numbered "step1",
// "step2", ... with their references rewritten to follow them.
QList<BatchEditorStep> batchTemplateStepsForApply(const BatchTemplate& batchTemplate);

// The stored object: id, name, description, categories, risk (upper case),
// steps (the batch file's step form).
nlohmann::ordered_json batchTemplateToJson(const BatchTemplate& batchTemplate);
// A user template from its stored object; absent members take their
// defaults (an absent id "user_" + nowMs). Throws std::runtime_error when
// "steps" or "categories" is present but no array.
BatchTemplate batchTemplateFromJson(const nlohmann::ordered_json& object, qint64 nowMs);

// The user templates kept in the preferences. Every change re-reads the
// stored array first and applies itself to what it finds, holding a lock
// file beside the preferences from the read to the write, so two windows do
// not undo each other's templates, even at the same moment. A stored element that is not a readable
// template is skipped when reading and kept as it is when writing; a stored
// value that is no JSON array is copied to a key of its own
// ("batch_user_templates_unreadable_<ms>") before a fresh array replaces it.
struct BatchUserTemplateStore {
    static const QString key;
    static const QString unreadablePrefix;
    // The stored templates; an element without an id, or with the id of an
    // earlier element, is given one of its own, which is written back at
    // once so that later changes find it. A value that cannot be read is
    // moved aside under unreadablePrefix + the time (cut to its first
    // megabyte) and the store left empty; *setAsideKey gets that key, or
    // the empty text when nothing was moved. add and remove move such a
    // value the same way.
    static QList<BatchTemplate> load(Preferences& preferences, QString* setAsideKey = nullptr);
    // Appends the template; one without an id, or with an id that another
    // stored template holds, is given a fresh one while the lock is held, so
    // ids stay unique across windows. Answers the stored list afterwards.
    static QList<BatchTemplate> add(Preferences& preferences, const BatchTemplate& batchTemplate);
    // Removes every template of the id; answers the stored list afterwards.
    static QList<BatchTemplate> remove(Preferences& preferences, const QString& id);
};

} // namespace cirrodesk
