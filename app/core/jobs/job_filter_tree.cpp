/*
 * Keeps the tree of exclusion patterns that a job can tick, and turns the ticks into rule lists
 * and back. Each JobFilterTree starts as a deep copy of one shared default tree plus a node for
 * the user's own rules, which is reached both through _others and as the last of _roots. Ticks
 * live on the patterns, and a category's state is worked out again from its children after a
 * change of ticks. Loading goes in a fixed order: reset, add the custom rules, then tick by title,
 * since only nodes already in the tree can be ticked. The preset functions carry the limits and
 * both rule lists as JSON.
 */
#include "jobs/job_filter_tree.h"

#include "base/json_parse.h"
#include "jobs/job_config.h"
#include "l10n/app_localizations.h"
#include "rc/job_filter_rules.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <deque>

namespace cirrodesk {

namespace {

// One built-in category as plain constants, from which defaultFilters builds the nodes.
struct FilterTreeCategory {
    const char* title;
    // Start state of the heading and of its patterns alike, so a category begins wholly ticked or
    // wholly unticked.
    bool ticked;
    std::initializer_list<const char*> patterns;
};

// Names the category in the default tree and is the key by which filterTreeShownTitle finds its
// translation, so both must use this constant.
constexpr char kFilterTreeSystemFilesTitle[] = "System files";

// The system-file category holds the explorer's own system-file patterns.
const FilterTreeCategory kFilterTreeCategories[] = {
    { "Music", false, {
        "*.aac", "*.aif", "*.aifc", "*.aiff", "*.ape", "*.au", "*.cdda", "*.dff", "*.dsf", "*.eaac", "*.flac",
        "*.kar", "*.l16", "*.m3u", "*.m4a", "*.m4b", "*.m4p", "*.mid", "*.midi", "*.mp1", "*.mp2", "*.mp3",
        "*.mpc", "*.mpga", "*.ogg", "*.pcm", "*.pls", "*.ra", "*.ram", "*.snd", "*.tta", "*.wav", "*.wma"
    } },
    { "Video", false, {
        "*.3g2", "*.3gp", "*.aaf", "*.amr", "*.ani", "*.asf", "*.asx", "*.avi", "*.dat", "*.dif", "*.divx", "*.dv",
        "*.dvr-ms", "*.f4v", "*.flv", "*.ifo", "*.m1v", "*.m2t", "*.m2ts", "*.m2v", "*.m4u", "*.m4v", "*.mkv",
        "*.mov", "*.movie", "*.mp4", "*.mpe", "*.mpeg", "*.mpeg1", "*.mpeg2", "*.mpeg4", "*.mpg", "*.mts", "*.mxf",
        "*.mxu", "*.ogm", "*.ogv", "*.qt", "*.qtx", "*.rec", "*.rm", "*.rmvb", "*.swf", "*.tp", "*.trp", "*.ts",
        "*.vob", "*.webm", "*.wmv", "*.wmv9", "*.wmx", "*.xvid"
    } },
    { "Image", false, {
        "*.3fr", "*.ari", "*.arw", "*.bay", "*.bmp", "*.cap", "*.cgm", "*.cr2", "*.crw", "*.dcr", "*.dcs", "*.dng",
        "*.drf", "*.elp", "*.erf", "*.fff", "*.gif", "*.ico", "*.ief", "*.iiq", "*.ilbm", "*.jp2", "*.jpe",
        "*.jpeg", "*.jpg", "*.k25", "*.kdc", "*.lbm", "*.mac", "*.mef", "*.mng", "*.mos", "*.mrw", "*.nef",
        "*.nrw", "*.obm", "*.orf", "*.pbm", "*.pct", "*.pcx", "*.pef", "*.pgm", "*.pic", "*.pict", "*.png",
        "*.pnm", "*.pnt", "*.pntg", "*.ppm", "*.psd", "*.ptx", "*.pxn", "*.qti", "*.qtif", "*.r3d", "*.raf",
        "*.ras", "*.raw", "*.rgb", "*.rw2", "*.sr2", "*.srf", "*.srw", "*.svg", "*.tga", "*.tif", "*.tiff",
        "*.ufo", "*.wbmp", "*.x3f", "*.xpm", "*.xwd"
    } },
    { "Document", false, {
        "*.doc", "*.docx", "*.epub", "*.htm", "*.html", "*.key", "*.mobi", "*.numbers", "*.ods", "*.odt",
        "*.pages", "*.pdf", "*.pps", "*.ppsx", "*.ppt", "*.pptx", "*.prc", "*.txt", "*.xls", "*.xlsx"
    } },
    { "Google Docs", true, {
        "*.gdoc", "*.gdraw", "*.gjam", "*.gform", "*.gscript", "*.gsheet", "*.gslides", "*.gtable"
    } },
    { "Box Docs", true, {
        "*.boxnote", "*.webdoc"
    } },
};

// Makes a new node on each call, so a reset tree starts without the rules of the earlier one. The
// title is the untranslated key; filterTreeShownTitle supplies the text for display.
FilterTreeNodePtr filterTreeOthersNode()
{
    auto node = std::make_shared<FilterTreeNode>();
    node->title = QString::fromLatin1(kFilterTreeOthersTitle);
    return node;
}

} // namespace

// Copies the children too, so ticking a node in one tree cannot reach the shared defaults or
// another tree. isIndeterminate is not copied; it follows from the children and is set by
// updateIndeterminateState.
std::shared_ptr<FilterTreeNode> FilterTreeNode::deepCopy() const
{
    auto copy = std::make_shared<FilterTreeNode>();
    copy->title = title;
    copy->isChecked = isChecked;
    copy->isCustom = isCustom;
    for (const FilterTreeNodePtr& child : children)
        copy->children.append(child->deepCopy());
    return copy;
}

// Finds the child by identity, not by title, then works out this node's state from those that
// remain. With one ticked and one unticked child, removing the unticked one leaves this node fully
// ticked. With no children left it is unticked.
void FilterTreeNode::removeChildAndRefresh(const FilterTreeNode* child)
{
    children.removeIf([child](const FilterTreeNodePtr& node) { return node.get() == child; });
    qsizetype ticked = 0;
    bool anyIndeterminate = false;
    for (const FilterTreeNodePtr& node : std::as_const(children)) {
        ticked += node->isChecked ? 1 : 0;
        // A partly ticked child has isChecked false and would be missed by the count, so it is
        // noted separately and makes this node partly ticked as well.
        anyIndeterminate = anyIndeterminate || node->isIndeterminate;
    }
    if (children.isEmpty()) {
        isChecked = false;
        isIndeterminate = false;
    } else if (ticked == children.size()) {
        isChecked = true;
        isIndeterminate = false;
    } else if (ticked == 0) {
        isChecked = false;
        isIndeterminate = anyIndeterminate;
    } else {
        isChecked = false;
        isIndeterminate = true;
    }
}

// Built once on the first call and then shared by all trees, hence the const nodes. The
// system-file category comes last because its patterns are fetched from systemFilePresetPatterns
// and not from the table.
const QList<std::shared_ptr<const FilterTreeNode>>& defaultFilters()
{
    static const QList<std::shared_ptr<const FilterTreeNode>> tree = [] {
        QList<std::shared_ptr<const FilterTreeNode>> out;
        const auto category = [](const QString& title, bool ticked, const QStringList& patterns) {
            auto node = std::make_shared<FilterTreeNode>();
            node->title = title;
            node->isChecked = ticked;
            for (const QString& pattern : patterns) {
                auto child = std::make_shared<FilterTreeNode>();
                child->title = pattern;
                child->isChecked = ticked;
                node->children.append(child);
            }
            return std::shared_ptr<const FilterTreeNode>(node);
        };
        for (const FilterTreeCategory& entry : kFilterTreeCategories) {
            QStringList patterns;
            for (const char* pattern : entry.patterns)
                patterns.append(QString::fromLatin1(pattern));
            out.append(category(QString::fromLatin1(entry.title), entry.ticked, patterns));
        }
        out.append(category(QString::fromLatin1(kFilterTreeSystemFilesTitle), false, systemFilePresetPatterns()));
        return out;
    }();
    return tree;
}

// A custom rule is shown as typed, even if its text happens to be "Music". Titles without an entry
// in the table, such as "Google Docs" or a pattern like "*.mp3", are shown unchanged.
QString filterTreeShownTitle(const FilterTreeNode& node, const AppLocalizations& texts)
{
    if (node.isCustom)
        return node.title;
    const struct {
        const char* title;
        QString (AppLocalizations::*shown)() const;
    } names[] = {
        { "Music", &AppLocalizations::filterCategoryMusic },
        { "Video", &AppLocalizations::filterCategoryVideo },
        { "Image", &AppLocalizations::filterCategoryImage },
        { "Document", &AppLocalizations::filterCategoryDocument },
        { kFilterTreeSystemFilesTitle, &AppLocalizations::filterCategorySystemFiles },
        { kFilterTreeOthersTitle, &AppLocalizations::filterCategoryOthers },
    };
    for (const auto& name : names) {
        if (node.title == QLatin1String(name.title))
            return (texts.*name.shown)();
    }
    return node.title;
}

JobFilterTree::JobFilterTree() { reset(); }

// Drops the user's rules and returns every tick to its default. Node pointers taken before the
// call no longer belong to the tree.
void JobFilterTree::reset()
{
    _roots.clear();
    for (const std::shared_ptr<const FilterTreeNode>& category : defaultFilters())
        _roots.append(category->deepCopy());
    // The same node goes into both places, so a rule appended through _others is seen by walk.
    _others = filterTreeOthersNode();
    _roots.append(_others);
}

// Visits level by level: all roots first, then their children in root order. This order is also
// the order of the rules that enabledRules answers.
void JobFilterTree::walk(const std::function<void(const FilterTreeNodePtr&)>& visit) const
{
    std::deque<FilterTreeNodePtr> queue(_roots.cbegin(), _roots.cend());
    while (!queue.empty()) {
        FilterTreeNodePtr node = std::move(queue.front());
        queue.pop_front();
        // The visit comes before the children are queued, so a visitor may change the node's child
        // list, as removeRule does; a child removed there is not visited any more.
        visit(node);
        for (const FilterTreeNodePtr& child : std::as_const(node->children))
            queue.push_back(child);
    }
}

// Sets each parent from its direct children: with 2 of 3 ticked it is unticked and indeterminate,
// with 3 of 3 ticked. Visiting parents first is enough because the trees built here have only two
// levels.
void JobFilterTree::updateIndeterminateState()
{
    walk([](const FilterTreeNodePtr& node) {
        // A node without children keeps its own tick. This holds for the patterns and also for the
        // node of the user's rules while it is empty.
        if (node->children.isEmpty())
            return;
        qsizetype ticked = 0;
        for (const FilterTreeNodePtr& child : std::as_const(node->children))
            ticked += child->isChecked ? 1 : 0;
        node->isChecked = ticked == node->children.size();
        node->isIndeterminate = ticked > 0 && ticked < node->children.size();
    });
}

// A partly ticked category has isChecked false, so toggling it ticks all of its patterns. Nodes do
// not know their parent, so a toggled pattern updates its category through a pass over the whole
// tree.
void JobFilterTree::toggle(FilterTreeNode* node)
{
    if (!node)
        return;
    node->isChecked = !node->isChecked;
    for (const FilterTreeNodePtr& child : std::as_const(node->children))
        child->isChecked = node->isChecked;
    updateIndeterminateState();
}

bool JobFilterTree::addRule(const QString& text)
{
    const QString title = text.trimmed();
    // An empty rule would hand rclone "--exclude=" with nothing behind it.
    if (title.isEmpty())
        return false;
    // Only the user's own rules are compared, exactly and with case, so a text equal to a built-in
    // pattern is still accepted.
    for (const FilterTreeNodePtr& child : std::as_const(_others->children))
        if (child->title == title)
            return false;
    auto node = std::make_shared<FilterTreeNode>();
    node->title = title;
    node->isCustom = true;
    _others->children.append(node);
    return true;
}

// Applies the same conditions as addRule to many texts, with a set in place of a search through
// the list for each. The set also takes in the new titles, so " *.tmp" and "*.tmp" in one call add
// a single rule.
void JobFilterTree::addRules(const QStringList& texts)
{
    QSet<QString> titles;
    for (const FilterTreeNodePtr& child : std::as_const(_others->children))
        titles.insert(child->title);
    for (const QString& text : texts) {
        const QString title = text.trimmed();
        if (title.isEmpty() || titles.contains(title))
            continue;
        titles.insert(title);
        auto node = std::make_shared<FilterTreeNode>();
        node->title = title;
        node->isCustom = true;
        _others->children.append(node);
    }
}

bool JobFilterTree::removeRule(const FilterTreeNode* node)
{
    // Built-in patterns cannot be removed, only unticked.
    if (!node || !node->isCustom)
        return false;
    bool removed = false;
    walk([node, &removed](const FilterTreeNodePtr& parent) {
        // walk cannot be stopped early, so the remaining visits do nothing once the rule is gone.
        if (removed)
            return;
        for (const FilterTreeNodePtr& child : std::as_const(parent->children))
            if (child.get() == node) {
                parent->removeChildAndRefresh(node);
                removed = true;
                // The return must follow at once, because the removal changed the list this loop
                // runs over and may have freed the node.
                return;
            }
    });
    return removed;
}

QStringList JobFilterTree::enabledRules() const
{
    QStringList rules;
    walk([this, &rules](const FilterTreeNodePtr& node) {
        // Only patterns are rules, not headings. The check for roots is needed for the user's
        // node: while empty it has no children and can be ticked, and its title would otherwise be
        // answered as a rule.
        if (!node->isChecked || !node->children.isEmpty() || _roots.contains(node))
            return;
        rules.append(node->title);
    });
    return rules;
}

// Lists the user's rules whether ticked or not; the ticks are kept separately through
// enabledRules.
QStringList JobFilterTree::customRules() const
{
    QStringList rules;
    for (const FilterTreeNodePtr& child : std::as_const(_others->children))
        rules.append(child->title);
    return rules;
}

// A non-empty list replaces all ticks, the default ones included. An empty list leaves them as
// they are: on a fresh tree without custom rules, the 8 Google Docs and 2 Box Docs patterns stay
// ticked.
void JobFilterTree::checkEnabledRules(const QStringList& enabled)
{
    if (!enabled.isEmpty()) {
        walk([](const FilterTreeNodePtr& node) { node->isChecked = false; });
        walk([&enabled](const FilterTreeNodePtr& node) {
            // Matching is by title, so a custom rule and a built-in pattern with the same text are
            // ticked together. A tick set on a category this way does not last, since the update
            // below derives it from the children.
            if (enabled.contains(node->title))
                node->isChecked = true;
        });
    }
    updateIndeterminateState();
}

// Takes the stored rules as they stand, without trimming or a check for duplicates, and appends
// them to those present. Call reset first when the stored rules are to replace the current ones.
void JobFilterTree::loadStored(const QStringList& customRules, const QStringList& enabledRules)
{
    for (const QString& rule : customRules) {
        auto node = std::make_shared<FilterTreeNode>();
        node->title = rule;
        node->isCustom = true;
        _others->children.append(node);
    }
    checkEnabledRules(enabledRules);
}

void JobFilterTree::storeInto(JobConfigForm& form) const
{
    form.excludeRules = customRules();
    form.excludeRulesEnabled = enabledRules();
}

QString buildFilterPresetJson(const JobConfigForm& form, const JobFilterTree& tree)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["maxSize"] = form.maxSize.toStdString();
    json["maxSizeEnabled"] = form.maxSizeEnabled;
    json["maxAge"] = form.maxAge.toStdString();
    json["maxAgeEnabled"] = form.maxAgeEnabled;
    json["maxDepth"] = form.maxDepth.toStdString();
    json["maxDepthEnabled"] = form.maxDepthEnabled;
    // Both lists come from the tree and not from the form, so ticks that storeInto has not yet
    // copied to the form are included.
    json["excludeRules"] = toJsonList(tree.customRules());
    json["excludeRulesEnabled"] = toJsonList(tree.enabledRules());
    return QString::fromStdString(json.dump());
}

bool applyFilterPresetJson(const QString& json, JobConfigForm& form, JobFilterTree& tree)
{
    const nlohmann::ordered_json value = readOutsideJsonOrDiscarded(json, kStoredJsonLimits);
    // Leaves before anything is changed, so form and tree keep their values when the text is no
    // JSON object.
    if (!value.is_object())
        return false;
    // A missing key or a value of another type reads as empty or off, so a preset replaces the
    // settings and does not merge with them. {"maxSize":"10M"} sets that text, but switches the
    // size limit off and clears the age and depth.
    const auto text = [&value](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const auto flag = [&value](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_boolean() && it->get<bool>();
    };
    const auto list = [&value](const char* key) {
        const auto it = value.find(key);
        return it != value.end() ? jsonTextList(*it) : QStringList();
    };
    form.maxSize = text("maxSize");
    form.maxSizeEnabled = flag("maxSizeEnabled");
    form.maxAge = text("maxAge");
    form.maxAgeEnabled = flag("maxAgeEnabled");
    form.maxDepth = text("maxDepth");
    form.maxDepthEnabled = flag("maxDepthEnabled");
    tree.reset();
    tree.loadStored(list("excludeRules"), list("excludeRulesEnabled"));
    // Copies the result back so that the form agrees with the tree; a stored enabled rule that
    // matches no node is thereby dropped from the form.
    tree.storeInto(form);
    return true;
}

} // namespace cirrodesk
