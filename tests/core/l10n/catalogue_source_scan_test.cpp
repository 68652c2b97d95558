// Scans the application sources for the catalogue texts they read and checks
// every one against the key table: accessor calls on a catalogue variable or
// on textsOf(...), and the keys that the code names as strings (the generic
// accessor call and the English fallback tables of keys looked up by name).
// A key read by name that the table lacks would silently fall back to its
// English text in every language; so would a key that one language file
// lacks, which the audit below reports together with placeholders that a
// language drops, renames or repeats.
#include "l10n/app_localizations.h"
#include "support/catalogue_text_scan.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

namespace cirrodesk::test {
namespace {

struct SourceScanUse {
    QString key;
    QString where; // file:line
};

QString sourceScanAppDir()
{
    // The data folder is app/core/l10n/data.
    return QDir::cleanPath(QStringLiteral(CIRRODESK_L10N_DATA_DIR "/../../.."));
}

int sourceScanLineOf(const QString& text, qsizetype offset)
{
    return int(text.left(offset).count(u'\n')) + 1;
}

QSet<QString> sourceScanCatalogueKeys()
{
    QSet<QString> keys;
    for (const l10n::KeyInfo& info : l10n::catalogueKeys())
        keys.insert(QString::fromLatin1(info.key));
    return keys;
}

// The catalogue keys that one source text reads. Accessors of C++ keywords
// carry a trailing '_' (delete_()), which the key itself does not.
QList<SourceScanUse> sourceScanUses(const QString& text, const QString& file)
{
    QList<SourceScanUse> uses;
    auto add = [&](const QString& key, qsizetype offset) {
        // The catalogue's own member, not a message.
        if (key == u"localeTag")
            return;
        uses.append({key, QStringLiteral("%1:%2").arg(file).arg(sourceScanLineOf(text, offset))});
    };

    // Variables, parameters and members that hold a catalogue.
    static const QRegularExpression declared(QStringLiteral(
        R"re((?:\bAppLocalizations\s*(?:const\s*)?[&*]\s*(?:const\s+)?|\bauto\s*(?:const\s*)?[&*]\s*)([A-Za-z_]\w*)\s*(?=[=,)\s;{]))re"));
    static const QRegularExpression autoFromTextsOf(QStringLiteral(R"re(\bauto\s*(?:const\s*)?[&*]\s*([A-Za-z_]\w*)\s*=\s*\*?textsOf\b)re"));
    QSet<QString> names;
    for (auto it = declared.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // "auto& x" declares a catalogue only when it is bound to textsOf().
        if (m.captured(0).trimmed().startsWith(u"auto"))
            continue;
        names.insert(m.captured(1));
    }
    for (auto it = autoFromTextsOf.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    names.remove(QStringLiteral("textsOf"));
    names.remove(QStringLiteral("of"));

    if (!names.isEmpty()) {
        QStringList alternatives(names.begin(), names.end());
        alternatives.sort();
        const QRegularExpression call(QStringLiteral(R"re((?<![\w.>])(%1)\s*(?:\.|->)\s*([A-Za-z_]\w*)\s*\()re")
                                          .arg(alternatives.join(u'|')));
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            add(m.captured(2), m.capturedStart(2));
        }
    }
    // textsOf(...).key( with up to one level of nested parentheses.
    static const QRegularExpression direct(
        QStringLiteral(R"re(\btextsOf\s*\((?:[^()]|\([^()]*\))*\)\s*(?:\.|->)\s*([A-Za-z_]\w*)\s*\()re"));
    for (auto it = direct.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m.captured(1), m.capturedStart(1));
    }

    // The English catalogue of the chat services, read without a variable.
    static const QRegularExpression english(QStringLiteral(R"re(\benglish\s*\(\s*\)\s*(?:\.|->)\s*([A-Za-z_]\w*)\s*\()re"));
    for (auto it = english.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m.captured(1), m.capturedStart(1));
    }

    // Keys named as strings: the generic accessor, and the fallback tables
    // { QStringLiteral("key"), QStringLiteral("English text") } of code that
    // reads the catalogue by key name.
    static const QRegularExpression byName(QStringLiteral(R"re(\bcallAccessor\s*\([^,;]*,\s*QStringLiteral\("(\w+)"\))re"));
    for (auto it = byName.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        add(m.captured(1), m.capturedStart(1));
    }
    if (text.contains(QStringLiteral("callAccessor")) || text.contains(QStringLiteral("GlobalFlagTexts"))) {
        static const QRegularExpression table(
            QStringLiteral(R"re(\{\s*QStringLiteral\("([a-z]\w*)"\)\s*,\s*QStringLiteral\()re"));
        for (auto it = table.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            add(m.captured(1), m.capturedStart(1));
        }
    }
    return uses;
}

bool sourceScanKnown(const QSet<QString>& keys, const QString& accessor)
{
    if (keys.contains(accessor))
        return true;
    return accessor.endsWith(u'_') && keys.contains(accessor.chopped(1));
}

TEST(CatalogueSourceScan, FindsCallsOfEveryForm)
{
    const QString sample = QStringLiteral(
        "void f(const AppLocalizations& texts, QObject* o) {\n"
        "    label->setText(texts.batchDryRun());\n"
        "    const AppLocalizations& l = textsOf(o);\n"
        "    l.wizardNext();\n"
        "    auto& t = textsOf(page.data());\n"
        "    t.cancel();\n"
        "    textsOf(context(1)).delete_();\n"
        "    l10n::callAccessor(*loc, QStringLiteral(\"byName\"), values);\n"
        "    const AppLocalizations* loc = AppLocalizations::of(o); loc->ok();\n"
        "    QString other; other.size(); auto& size = other; size.clear();\n"
        "}\n"
        "static const QHash<QString, QString> fallback { { QStringLiteral(\"tableKey\"), QStringLiteral(\"Text\") } };\n"
        "using T = GlobalFlagTexts;\n"
        "reply(SlackService::english().slackCommandUnknown(name));\n");
    QStringList found;
    for (const SourceScanUse& use : sourceScanUses(sample, QStringLiteral("sample.cpp")))
        found.append(use.key + u'@' + use.where.section(u':', 1));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("batchDryRun@2"), QStringLiteral("byName@8"), QStringLiteral("cancel@6"),
                                  QStringLiteral("delete_@7"),
                                  QStringLiteral("ok@9"), QStringLiteral("slackCommandUnknown@14"),
                                  QStringLiteral("tableKey@12"), QStringLiteral("wizardNext@4")}));
}

TEST(CatalogueSourceScan, EveryKeyTheApplicationReadsIsInTheKeyTable)
{
    const QSet<QString> keys = sourceScanCatalogueKeys();
    ASSERT_FALSE(keys.isEmpty());

    QStringList unknown;
    QSet<QString> used;
    int files = 0;
    QDirIterator it(sourceScanAppDir(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QString relative = QDir(sourceScanAppDir()).relativeFilePath(path);
        for (const SourceScanUse& use : sourceScanUses(QString::fromUtf8(file.readAll()), relative)) {
            used.insert(use.key);
            if (!sourceScanKnown(keys, use.key))
                unknown.append(use.key + QStringLiteral(" (") + use.where + u')');
        }
    }
    // The scan itself must see the application: hundreds of files and keys.
    EXPECT_GT(files, 200);
    EXPECT_GT(used.size(), 500) << "the scan found too few catalogue calls; has the calling style changed?";
    EXPECT_TRUE(unknown.isEmpty()) << "keys read by the code but missing from keys.tsv:\n"
                                   << unknown.join(u'\n').toStdString();
}

// ---- the audit: every key in use, in all nine language files ---------------

const QStringList kAuditLanguages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"),
                                     QStringLiteral("fr"), QStringLiteral("id"), QStringLiteral("ja"),
                                     QStringLiteral("ko"), QStringLiteral("zh"), QStringLiteral("zh_TW")};

struct CatalogueAudit {
    QStringList problems;
    QStringList unused; // keys of keys.tsv that no scanned source reads
    QSet<QString> used;
    int files = 0;
};

// Reads the key table (key, kind, placeholders) and the nine language files
// of dataDir, scans the sources under sourceDir and checks every key they
// read: in the table, with a text in every language whose placeholders are
// the English text's, each as often as there (plurals: the same names).
CatalogueAudit auditCatalogueUse(const QString& sourceDir, const QString& dataDir)
{
    CatalogueAudit audit;
    QMap<QString, bool> isPlural; // key -> plural kind
    {
        QFile table(dataDir + QStringLiteral("/keys.tsv"));
        if (!table.open(QIODevice::ReadOnly)) {
            audit.problems.append(QStringLiteral("cannot open keys.tsv"));
            return audit;
        }
        QTextStream in(&table);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList cols = line.split(u'\t');
            isPlural.insert(cols[0], cols.value(1) == u"plural");
        }
    }
    QMap<QString, QMap<QString, QString>> texts; // language -> key -> text
    for (const QString& language : kAuditLanguages)
        texts.insert(language, readCatalogueLanguageFile(dataDir + u'/' + language + QStringLiteral(".tsv"), &audit.problems));

    QMap<QString, QString> firstUse; // key -> file:line
    QDirIterator it(sourceDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            audit.problems.append(QStringLiteral("cannot read ") + path);
            continue;
        }
        ++audit.files;
        const QString relative = QDir(sourceDir).relativeFilePath(path);
        for (const SourceScanUse& use : sourceScanUses(QString::fromUtf8(file.readAll()), relative)) {
            QString key = use.key;
            if (!isPlural.contains(key) && key.endsWith(u'_') && isPlural.contains(key.chopped(1)))
                key.chop(1);
            audit.used.insert(key);
            if (!firstUse.contains(key))
                firstUse.insert(key, use.where);
        }
    }

    for (auto use = firstUse.constBegin(); use != firstUse.constEnd(); ++use) {
        const QString& key = use.key();
        const QString where = QStringLiteral(" (read at ") + use.value() + u')';
        if (!isPlural.contains(key)) {
            audit.problems.append(key + QStringLiteral(": not in keys.tsv") + where);
            continue;
        }
        QString error;
        const QMap<QString, int> english = cataloguePlaceholderCounts(texts[QStringLiteral("en")].value(key), &error);
        for (const QString& language : kAuditLanguages) {
            const auto text = texts[language].constFind(key);
            if (text == texts[language].constEnd() || text->trimmed().isEmpty()) {
                audit.problems.append(key + QStringLiteral(": no text in ") + language + where);
                continue;
            }
            const QMap<QString, int> counts = cataloguePlaceholderCounts(*text, &error);
            if (!error.isEmpty()) {
                audit.problems.append(key + QStringLiteral(": ") + language + QStringLiteral(": ") + error + where);
                continue;
            }
            const bool same = isPlural.value(key) ? counts.keys() == english.keys() : counts == english;
            if (!same) {
                QStringList shown, expected;
                for (auto c = counts.constBegin(); c != counts.constEnd(); ++c)
                    shown.append(QStringLiteral("%1x%2").arg(c.key()).arg(c.value()));
                for (auto c = english.constBegin(); c != english.constEnd(); ++c)
                    expected.append(QStringLiteral("%1x%2").arg(c.key()).arg(c.value()));
                audit.problems.append(QStringLiteral("%1: %2 has placeholders {%3}, English {%4}%5")
                                          .arg(key, language, shown.join(u','), expected.join(u','), where));
            }
        }
    }
    for (auto key = isPlural.constBegin(); key != isPlural.constEnd(); ++key)
        if (!audit.used.contains(key.key()))
            audit.unused.append(key.key());
    return audit;
}

void writeAuditFile(const QString& path, const QString& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content.toUtf8());
}

TEST(CatalogueAudit, EveryKeyInUseHasItsTextInAllNineLanguages)
{
    const CatalogueAudit audit = auditCatalogueUse(sourceScanAppDir(), QStringLiteral(CIRRODESK_L10N_DATA_DIR));
    EXPECT_GT(audit.files, 200);
    EXPECT_GT(audit.used.size(), 500);
    EXPECT_TRUE(audit.problems.isEmpty()) << audit.problems.join(u'\n').toStdString();
    // Keys that no code reads stay in the catalogue; the list says which.
    std::cout << "catalogue keys no source reads: " << audit.unused.size() << '\n';
    if (qEnvironmentVariableIsSet("CIRRODESK_LIST_UNUSED_KEYS"))
        std::cout << audit.unused.join(u'\n').toStdString() << '\n';
}

// A small tree: one source reading three keys, a key table and nine language
// files. Complete, the audit passes; one language lacking a key, one
// renaming a placeholder and one repeating it each fail it.
TEST(CatalogueAudit, ReportsAKeyOneLanguageLacksAndPlaceholdersThatDiffer)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString source = root.filePath(QStringLiteral("app"));
    const QString data = root.filePath(QStringLiteral("data"));
    writeAuditFile(source + QStringLiteral("/ui/panel.cpp"),
                   QStringLiteral("void show(const AppLocalizations& texts) {\n"
                                  "    title(texts.auditTitle());\n"
                                  "    line(texts.auditSentTo(number));\n"
                                  "    count(texts.auditFiles(3));\n"
                                  "}\n"));
    writeAuditFile(data + QStringLiteral("/keys.tsv"),
                   QStringLiteral("# fixture\nauditTitle\tgetter\nauditSentTo\tmethod\tnumber:text\n"
                                  "auditFiles\tplural\tcount:int\nauditSpare\tgetter\n"));
    auto writeLanguages = [&](const QMap<QString, QString>& overrides) {
        for (const QString& language : kAuditLanguages) {
            const QString content = overrides.value(
                language, QStringLiteral("auditTitle\tTitle\nauditSentTo\tSent to {number}\n"
                                         "auditFiles\t{count, plural, one{1 file} other{{count} files}}\nauditSpare\tSpare\n"));
            writeAuditFile(data + u'/' + language + QStringLiteral(".tsv"), content);
        }
    };

    writeLanguages({{QStringLiteral("ja"), QStringLiteral("auditTitle\tタイトル\nauditSentTo\t{number} に送信\n"
                                                          "auditFiles\t{count} ファイル\nauditSpare\t予備\n")}});
    CatalogueAudit audit = auditCatalogueUse(source, data);
    EXPECT_TRUE(audit.problems.isEmpty()) << audit.problems.join(u'\n').toStdString();
    EXPECT_EQ(audit.unused, QStringList{QStringLiteral("auditSpare")});

    writeLanguages({{QStringLiteral("de"), QStringLiteral("auditSentTo\tGesendet an {number}\n"
                                                          "auditFiles\t{count} Dateien\nauditSpare\tReserve\n")},
                    {QStringLiteral("fr"), QStringLiteral("auditTitle\tTitre\nauditSentTo\tEnvoyé au {numero}\n"
                                                          "auditFiles\t{count} fichiers\nauditSpare\tRéserve\n")},
                    {QStringLiteral("ko"), QStringLiteral("auditTitle\t제목\nauditSentTo\t{number}({number})\n"
                                                          "auditFiles\t파일\nauditSpare\t예비\n")}});
    audit = auditCatalogueUse(source, data);
    EXPECT_EQ(audit.problems,
              (QStringList{QStringLiteral("auditFiles: ko has placeholders {}, English {countx2} (read at ui/panel.cpp:4)"),
                           QStringLiteral("auditSentTo: fr has placeholders {numerox1}, English {numberx1} (read at ui/panel.cpp:3)"),
                           QStringLiteral("auditSentTo: ko has placeholders {numberx2}, English {numberx1} (read at ui/panel.cpp:3)"),
                           QStringLiteral("auditTitle: no text in de (read at ui/panel.cpp:2)")}));
}

} // namespace
} // namespace cirrodesk::test
