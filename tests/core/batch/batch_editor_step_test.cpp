// The batch editor's step model: the catalogues, the round trip through the
// stored step for every kind, the lenient decoders of the JSON-valued
// parameters, and the reading of damaged or unusual stored values.
#include "batch/batch_editor_catalogue.h"
#include "batch/batch_editor_step.h"

#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A step with every field set to something other than its default.
BatchEditorStep editorStepWithEverySet(BatchStepType type)
{
    // Starts from the defaults of the kind and then overwrites them, so a field that is lost on
    // the way through the stored form falls back to something the comparison can tell apart.
    BatchEditorStep step = BatchEditorStep::fromType(type);
    step.id = s("step7");
    step.name = s("My step");
    step.description = s("does things");
    step.srcRemote = s("src");
    step.srcPath = s("a/b");
    step.dstRemote = s("dst");
    step.dstPath = s("{{step1.dst_path}}/c");
    step.remote = s("one");
    step.path = s("p");
    step.pattern = s("*.txt");
    step.flags = { s("--checksum"), s("--backup-dir") };
    step.syncFlags = { s("--delete-after") };
    // The order of the entries is deliberate: "--backup-dir" stands before "--a", so a decoder
    // that sorted the keys would be noticed. The empty value must come back as an entry, not
    // vanish.
    step.flagValues = { { s("--backup-dir"), s("old") }, { s("--a"), s("") } };
    step.dryRun = true;
    step.customFlags = s("--low-level-retries 10");
    step.transfers = s("4");
    step.checkers = s("8");
    step.bwLimit = s("1M");
    step.include = s("*.jpg");
    step.exclude = s("*.tmp");
    step.minAge = s("1d");
    step.maxAge = s("2d");
    step.minSize = s("1k");
    step.maxSize = s("1G");
    step.sleepSeconds = 42;
    step.shellCommand = s("echo hi");
    step.shellWorkingDir = s("/tmp");
    step.shellTimeout = 99;
    step.errorPolicy = s("continue");
    step.retryCount = 5;
    step.retryDelaySec = 7;
    // The default is true, so false is the value that shows whether the field is stored.
    step.leaveRoot = false;
    step.existingOnly = true;
    return step;
}

// Checks the tables against each other: each step kind against its record, and the flags offered
// by the records against the flag entries. A new kind or flag changes the counts here.
TEST(BatchEditorCatalogueTest, EveryKindHasItsRecordAndTheFlagListsDiffer)
{
    EXPECT_EQ(operationMetas().size(), 15);
    // Comparing the type catches a lookup that answers with the record of another kind when one is
    // missing.
    for (BatchStepType type : batchStepTypes())
        EXPECT_EQ(operationMetaByType(type).type, type) << batchStepTypeName(type).toStdString();
    // The legacy kind still has both endpoints, but offers no flags, no filters and no transfer
    // settings.
    const OperationMeta& legacy = operationMetaByType(BatchStepType::copy);
    EXPECT_TRUE(legacy.hasSource && legacy.hasDestination);
    EXPECT_FALSE(legacy.supportsTransfer || legacy.supportsFilters || !legacy.flags.isEmpty());

    // Tells whether the record of a kind lists the flag. Only the flags member is searched, not
    // the separate syncFlags.
    const auto offers = [](BatchStepType type, const char* flag) {
        return operationMetaByType(type).flags.contains(s(flag));
    };
    // Copy, sync and move have lists of their own: tracking renames belongs to sync alone, and
    // deleting empty source folders to move alone.
    EXPECT_EQ(operationMetaByType(BatchStepType::copyFolder).flags.size(), 30);
    EXPECT_FALSE(offers(BatchStepType::copyFolder, "--delete-empty-src-dirs"));
    EXPECT_FALSE(offers(BatchStepType::copyFolder, "--track-renames"));
    EXPECT_TRUE(offers(BatchStepType::sync, "--track-renames"));
    EXPECT_FALSE(offers(BatchStepType::sync, "--delete-empty-src-dirs"));
    EXPECT_TRUE(offers(BatchStepType::move, "--delete-empty-src-dirs"));
    EXPECT_FALSE(offers(BatchStepType::move, "--track-renames"));
    const QStringList sync = operationMetaByType(BatchStepType::sync).flags;
    // The position counts too, as the flag must follow "--suffix-keep-extension" directly.
    EXPECT_EQ(sync.indexOf(s("--track-renames")), sync.indexOf(s("--suffix-keep-extension")) + 1);

    // Filters and transfer settings are independent of each other: check has the first without the
    // second.
    EXPECT_TRUE(operationMetaByType(BatchStepType::check).supportsFilters);
    EXPECT_FALSE(operationMetaByType(BatchStepType::check).supportsTransfer);
    EXPECT_TRUE(operationMetaByType(BatchStepType::deleteFolder).supportsTransfer);
    for (BatchStepType type : { BatchStepType::purge, BatchStepType::rmdirs, BatchStepType::deleteFile,
                                BatchStepType::copyFile, BatchStepType::rename })
        EXPECT_FALSE(operationMetaByType(type).supportsTransfer || operationMetaByType(type).supportsFilters);

    // Every offered flag has an entry; 20 of the 50 take a value.
    EXPECT_EQ(flagInfos().size(), 50);
    // An entry without a value type is a plain switch; one with a value type needs an argument.
    int valued = 0;
    for (const FlagInfo& info : flagInfos())
        valued += info.valueType ? 1 : 0;
    EXPECT_EQ(valued, 20);
    // The editor looks flags up by name and gets null for one that is not known, so each name
    // offered by a record, sync flags included, must have an entry.
    for (const OperationMeta& meta : operationMetas())
        for (const QString& flag : meta.flags + meta.syncFlags)
            EXPECT_NE(flagInfoByName(flag), nullptr) << flag.toStdString();
    ASSERT_NE(flagInfoByName(s("--checkers")), nullptr);
    EXPECT_EQ(flagInfoByName(s("--checkers"))->valueType, s("int"));
    EXPECT_FALSE(flagTakesValue(s("--checksum")));
    // A flag without an entry is treated as a switch, not as an error.
    EXPECT_FALSE(flagTakesValue(s("--not-a-flag")));
}

TEST(BatchEditorCatalogueTest, TabsFollowTheOperationAndTheLastChoice)
{
    using E = EditorTab;
    // The tabs are compared as lists, so their order is checked along with their presence.
    const QList<E> all { E::basic, E::flags, E::transfer, E::filters, E::errorPolicy, E::output };
    // What remains for kinds that support neither transfer settings nor filters.
    const QList<E> plain { E::basic, E::flags, E::errorPolicy, E::output };
    const struct {
        BatchStepType type;
        QList<E> tabs;
    } cases[] = {
        { BatchStepType::copyFolder, all },
        { BatchStepType::sync, all },
        { BatchStepType::move, all },
        { BatchStepType::deleteFolder, all },
        { BatchStepType::check, { E::basic, E::flags, E::filters, E::errorPolicy, E::output } },
        { BatchStepType::mkdir, plain },
        { BatchStepType::copy, plain },
        { BatchStepType::shellCommand, plain },
        { BatchStepType::rename, plain },
        { BatchStepType::sleep, { E::basic } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(availableEditorTabsFor(c.type), c.tabs) << batchStepTypeName(c.type).toStdString();
    // The last choice comes in as a plain number and is kept only when the tabs of the present
    // operation include it. Filters stays for a copy, but becomes Basic for a kind without that
    // tab, as do numbers such as 9 and -1 that match no tab.
    EXPECT_EQ(resolveCurrentEditorTab(int(E::filters), all), E::filters);
    EXPECT_EQ(resolveCurrentEditorTab(int(E::filters), plain), E::basic);
    EXPECT_EQ(resolveCurrentEditorTab(9, all), E::basic);
    EXPECT_EQ(resolveCurrentEditorTab(-1, plain), E::basic);

    // Case and surrounding blanks do not matter when a risk is read. A text that is neither high
    // nor low, the empty one included, reads as medium.
    for (const char* high : { "HIGH", "high", " High " })
        EXPECT_EQ(templateRiskFromString(s(high)), TemplateRisk::high);
    EXPECT_EQ(templateRiskFromString(s("low")), TemplateRisk::low);
    for (const char* medium : { "", "extreme", "MEDIUM" })
        EXPECT_EQ(templateRiskFromString(s(medium)), TemplateRisk::medium);
}

TEST(BatchEditorStepTest, EveryKindSurvivesTheStoredFormAsItsKindStoresIt)
{
    // Each kind stores only the fields it uses. The expected step therefore starts as the
    // original, and the fields its kind does not store are put back to their defaults, one rule at
    // a time.
    for (BatchStepType type : batchStepTypes()) {
        SCOPED_TRACE(batchStepTypeName(type).toStdString());
        const BatchEditorStep original = editorStepWithEverySet(type);
        const BatchStep stored = original.toBatchStep(3);
        EXPECT_EQ(stored.order, 3);
        // Through the engine's JSON, as a save and a load do.
        const BatchEditorStep read = BatchEditorStep::fromBatchStep(BatchStep::fromJson(stored.toJson()));

        BatchEditorStep expected = original;
        // The position given to toBatchStep wins over the order the editor step had.
        expected.order = 3;
        expected.folderName.clear();
        const OperationMeta& meta = operationMetaByType(type);
        const bool single = !meta.hasSource;
        // Sleep and shell command have no source, yet no single remote and path either, so they
        // are taken out of the kinds that have these.
        const bool endpointsOfSingle = single && type != BatchStepType::sleep && type != BatchStepType::shellCommand;
        if (single) {
            expected.srcRemote.clear();
            expected.srcPath.clear();
            expected.dstRemote.clear();
            expected.dstPath.clear();
        }
        // Reached by the kinds with a source and a destination as well as by sleep and shell
        // command: none of them stores the single remote and path.
        if (!endpointsOfSingle) {
            expected.remote.clear();
            expected.path.clear();
        }
        if (type != BatchStepType::filelist)
            expected.pattern.clear();
        // The timeout goes back to 300 seconds, not to zero, since that is the default read when
        // the key is absent.
        if (type != BatchStepType::shellCommand) {
            expected.shellCommand.clear();
            expected.shellWorkingDir.clear();
            expected.shellTimeout = 300;
        }
        if (type != BatchStepType::sleep)
            expected.sleepSeconds = 10;
        // The mark is stored for the two copy kinds only; elsewhere it reads as false.
        if (type != BatchStepType::copy && type != BatchStepType::copyFolder)
            expected.existingOnly = false;
        // The legacy kind opens as a copy folder step; a rename is fitted.
        if (type == BatchStepType::copy)
            expected.type = BatchStepType::copyFolder;
        // Must come after the clearing above, so that it works on the fields a stored rename
        // really brings back.
        if (type == BatchStepType::rename)
            expected.fitToOperation();
        // Prints both steps in full, as a failed comparison of so many fields would not say which
        // one differs.
        EXPECT_EQ(read, expected) << read.snapshotText().toStdString() << "\n" << expected.snapshotText().toStdString();
    }
}

TEST(BatchEditorStepTest, TheStoredKeysComeInTheirOrder)
{
    BatchEditorStep shell = BatchEditorStep::fromType(BatchStepType::shellCommand);
    QStringList keys = shell.toBatchStep(0).parameters.keys();
    // The common keys come first and those of the kind last: leave_root has index 19, and the
    // command and the timeout bring the total to 22. An empty working directory gets no key.
    EXPECT_EQ(keys.size(), 22);
    EXPECT_EQ(keys.first(), s("_name"));
    EXPECT_EQ(keys.mid(19), (QStringList { s("leave_root"), s("command"), s("timeout_seconds") }));
    // The absent key reads back as an empty folder, so leaving it out loses nothing.
    EXPECT_FALSE(BatchEditorStep::fromBatchStep(shell.toBatchStep(0)).shellWorkingDir.size());

    const BatchStep sleep = BatchEditorStep::fromType(BatchStepType::sleep).toBatchStep(0);
    EXPECT_EQ(sleep.parameters.keys().size(), 21);
    // Empty lists and maps are written as "[]" and "{}", so their keys are present even when
    // nothing was chosen.
    EXPECT_EQ(sleep.parameters.value(s("_flags")), s("[]"));
    EXPECT_EQ(sleep.parameters.value(s("_flagValues")), s("{}"));
    EXPECT_FALSE(sleep.parameters.contains(s("remote")));

    const BatchStep copy = BatchEditorStep::fromType(BatchStepType::copyFolder).toBatchStep(0);
    // For a copy folder step the keys from index 20 on are its own: the existing-only mark, then
    // the source, then the destination.
    EXPECT_EQ(copy.parameters.keys().mid(20),
              (QStringList { s("_existingOnly"), s("src_remote"), s("src_path"), s("dst_remote"), s("dst_path") }));
}

TEST(BatchEditorStepTest, DecodersReadWhatTheyCanAndNeverFail)
{
    // Valid JSON counts only when it is an array, whose elements are turned into text, so 1
    // becomes "1" and null becomes "null". An object or a bare number gives an empty list. Text
    // that is not JSON is split at blanks, and the double blank adds no empty entry.
    const struct {
        const char* text;
        QStringList list;
    } lists[] = {
        { "", {} },
        { "   ", {} },
        { R"(["--a","--b"])", { s("--a"), s("--b") } },
        { R"([1,true,"x",null])", { s("1"), s("true"), s("x"), s("null") } },
        { R"({"a":"b"})", {} },
        { "7", {} },
        { "--checksum  --update", { s("--checksum"), s("--update") } },
        { "--only", { s("--only") } },
    };
    for (const auto& c : lists)
        EXPECT_EQ(decodeListString(s(c.text)), c.list) << c.text;
    // A parameter that is absent altogether reads like an empty one.
    EXPECT_TRUE(decodeListString(std::nullopt).isEmpty());

    using Map = QList<std::pair<QString, QString>>;
    // The map has no such second reading: text that is no JSON object gives an empty map. The
    // entries keep the order in which they were written, here "--b" before "--a", and values that
    // are not strings become their JSON text.
    const struct {
        const char* text;
        Map map;
    } maps[] = {
        { "", {} },
        { R"({"--b":"2","--a":"1"})", { { s("--b"), s("2") }, { s("--a"), s("1") } } },
        { R"({"n":null,"x":3,"t":true})", { { s("n"), s("null") }, { s("x"), s("3") }, { s("t"), s("true") } } },
        { R"(["a"])", {} },
        { "not json", {} },
    };
    for (const auto& c : maps)
        EXPECT_EQ(decodeStringMap(s(c.text)), c.map) << c.text;
}

TEST(BatchEditorStepTest, StoredValuesReadLeniently)
{
    // Builds a stored step from the given parameters alone, so each check shows what one value, or
    // its absence, turns into.
    const auto read = [](std::initializer_list<std::pair<QString, QString>> parameters,
                         BatchStepType type = BatchStepType::copyFolder) {
        BatchStep stored;
        stored.id = s("x");
        stored.type = type;
        stored.parameters = BatchParameters(parameters);
        return BatchEditorStep::fromBatchStep(stored);
    };
    // A name of blanks only is replaced by the label of the kind, but a real name keeps the blanks
    // around it.
    EXPECT_EQ(read({ { s("_name"), s("   ") } }).name, s("Copy Folder"));
    EXPECT_EQ(read({ { s("_name"), s(" kept ") } }).name, s(" kept "));
    EXPECT_EQ(read({}).description, s("Copy folder content to destination."));
    // Text that is no number gives the default of 3 retries and does not fail the load.
    EXPECT_EQ(read({ { s("retry_count"), s("many") } }).retryCount, 3);
    EXPECT_EQ(read({ { s("sleep_seconds"), s("15") } }).sleepSeconds, 15);
    EXPECT_TRUE(read({ { s("leave_root"), s("TRUE") } }).leaveRoot);
    EXPECT_FALSE(read({ { s("leave_root"), s("False") } }).leaveRoot);
    EXPECT_TRUE(read({}).leaveRoot);
    // This mark is stricter than leave_root and _dryRun: only the lower-case "true" switches it
    // on, while the other two accept other cases.
    EXPECT_FALSE(read({ { s("_existingOnly"), s("TRUE") } }).existingOnly);
    EXPECT_TRUE(read({ { s("_existingOnly"), s("true") } }).existingOnly);
    EXPECT_EQ(read({}).errorPolicy, s("stop"));
    // An absent policy becomes "stop", but a stored empty one is kept as empty. The two must not
    // be merged when the reading changes.
    EXPECT_EQ(read({ { s("error_policy"), s("") } }).errorPolicy, s(""));
    EXPECT_EQ(read({ { s("folder_name"), s("f") } }).folderName, s("f"));
    EXPECT_TRUE(read({ { s("_dryRun"), s("True") } }).dryRun);
    // A rename keeps only what a rename takes.
    const BatchEditorStep rename = read({ { s("_flags"), s(R"(["--metadata","--checksum"])") },
                                          { s("_transfers"), s("4") } },
                                        BatchStepType::rename);
    // The fitting happens while the step is read: "--checksum" and the number of transfers are
    // gone although they were stored.
    EXPECT_EQ(rename.flags, QStringList { s("--metadata") });
    EXPECT_TRUE(rename.transfers.isEmpty());
}

TEST(BatchEditorStepTest, ChangingTheOperationDropsWhatItDoesNotTakeAndCopiesAreIndependent)
{
    BatchEditorStep step = editorStepWithEverySet(BatchStepType::sync);
    // One flag that move offers as well with its value, one plain flag that move offers, and one
    // that only sync has.
    step.flags = { s("--checksum"), s("--max-age"), s("--track-renames") };
    step.flagValues = { { s("--max-age"), s("1d") }, { s("--delete-after"), s("") } };

    BatchEditorStep asMove = step.copy();
    asMove.type = BatchStepType::move;
    // The fitting goes by the type the step has at that moment, so the type must be set first.
    asMove.fitToOperation();
    EXPECT_EQ(asMove.flags, (QStringList { s("--checksum"), s("--max-age") }));
    EXPECT_TRUE(asMove.syncFlags.isEmpty());
    // A value stays as long as its flag is offered. The entry of "--delete-after" goes, as that
    // sync flag is not one of move.
    EXPECT_EQ(asMove.flagValues, (QList<std::pair<QString, QString>> { { s("--max-age"), s("1d") } }));
    EXPECT_EQ(asMove.include, s("*.jpg"));

    BatchEditorStep asMkdir = step.copy();
    asMkdir.type = BatchStepType::mkdir;
    asMkdir.fitToOperation();
    EXPECT_TRUE(asMkdir.flags.isEmpty() && asMkdir.flagValues.isEmpty());
    // Mkdir has neither filters nor transfer settings, so those fields are emptied along with the
    // flags.
    EXPECT_TRUE(asMkdir.include.isEmpty() && asMkdir.maxSize.isEmpty() && asMkdir.transfers.isEmpty());
    // The endpoints are left alone although mkdir has no source, so they are not lost by a change
    // of the operation.
    EXPECT_EQ(asMkdir.srcRemote, s("src"));

    // The source of the copies kept its flags.
    EXPECT_EQ(step.flags.size(), 3);
    EXPECT_EQ(step.syncFlags, QStringList { s("--delete-after") });
}

} // namespace
