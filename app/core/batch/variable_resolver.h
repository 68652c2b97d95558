#pragma once

// Variables in step parameters: {{current_date}}, {{current_time}},
// {{current_datetime}}, {{execution_start}} and {{step_id.output}}.

#include "batch/batch_step.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace cirrodesk {

class BatchContext;

struct VariableValidation {
    QString variable; // as written, braces included
    bool isValid = false;
    std::optional<QString> error;
    bool operator==(const VariableValidation&) const = default;
};

class VariableResolver {
public:
    // The outputs a step of the stored type name gives, as its executor sets
    // them (is_success first); only is_success for a name that matches no
    // type.
    static QStringList outputsForType(const QString& typeName);

    // System variables are replaced; then each {{id.output}} whose id is no
    // system variable name and whose value the context holds. Everything
    // else stays as written.
    static QString resolve(const QString& text, const BatchContext& context);
    // The same keys in the same order, each value resolved.
    static BatchParameters resolveParameters(const BatchParameters& parameters, const BatchContext& context);
    // One message per distinct {{id.output}} left in a value of a key that
    // does not begin with "_", for ids among stepIds: "<ref>: <id> has not
    // run", "<ref>: <id> has no output \"<output>\"", or "<ref>: <id> failed
    // without output".
    static QStringList unresolvedStepReferences(const BatchParameters& parameters, const QSet<QString>& stepIds,
                                                const BatchContext& context);
    static bool containsVariables(const QString& text);

    // ids: the steps before the one checked; outputs: their output names.
    static QList<VariableValidation> validate(const QString& text, const QStringList& ids,
                                              const QHash<QString, QStringList>& outputs);
    // steps: (id, stored type name) of the editor's list; index: the step
    // being checked.
    static QList<VariableValidation> validateForStep(const QString& text, qsizetype index,
                                                     const QList<std::pair<QString, QString>>& steps);
};

} // namespace cirrodesk
