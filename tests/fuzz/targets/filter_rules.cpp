// Filter texts: the compare dialog's saved filters (one JSON rule a line, as
// the preferences keep them) rebuilt into its tree and saved back, the same
// lines as filter rules the comparison applies, and the input as a job's
// filter preset.
#include "fuzz_support.h"

#include "compare/filter_settings_notifier.h"
#include "compare/rclone_filter.h"
#include "jobs/job_config.h"
#include "jobs/job_filter_tree.h"
#include "settings/exclude_rule.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::inputText(data, size);
    const QStringList lines = text.split(u'\n');

    QList<ExcludeRule> saved;
    for (const QString& line : lines) {
        try {
            saved.append(ExcludeRule::fromJson(nlohmann::ordered_json::parse(line.toStdString())));
        } catch (const std::exception&) {
        }
    }
    {
        JobFilterTree tree;
        const CompareFilterForm form = loadCompareFilterTree(tree, saved);
        (void)buildCompareExcludeRules(tree, form);
        (void)FilterSettingsNotifier::extractCheckedFilters(tree.roots());
        (void)parseCompareMaxSizeMb(form.maxSizeText);
    }

    RcloneFilter filter;
    for (const QString& line : lines) {
        try {
            filter.addRule(line);
        } catch (const FilterFormatError&) {
        }
    }
    for (const ExcludeRule& rule : saved) {
        try {
            filter.addRule(rule.rule);
        } catch (const FilterFormatError&) {
        }
    }
    static const QString kPaths[] = {QStringLiteral("/a/b/c.txt"), QStringLiteral("/a/.DS_Store"),
                                     QStringLiteral("/a/b/Thumbs.db"), QStringLiteral("/a/x y/é.jpg")};
    for (const QString& path : kPaths)
        (void)filter.shouldExclude(path, QStringLiteral("/a"), false, QStringLiteral("mem"));
    (void)RcloneFilter::normalizeFilterPath(text, true);
    (void)RcloneFilter::normalizeFilterPath(text, false);

    JobConfigForm form;
    JobFilterTree tree;
    if (applyFilterPresetJson(text, form, tree))
        (void)buildFilterPresetJson(form, tree);
    return 0;
}
