// Scans the application sources for the catalogue texts they read and checks
// every one against the key table: accessor calls on a catalogue variable or
// on textsOf(...), and the keys that the code names as strings (the generic
// accessor call and the English fallback tables of keys looked up by name).
// A key read by name that the table lacks would silently fall back to its
// English text in every language.
#include "l10n/app_localizations.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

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
        "using T = GlobalFlagTexts;\n");
    QStringList found;
    for (const SourceScanUse& use : sourceScanUses(sample, QStringLiteral("sample.cpp")))
        found.append(use.key + u'@' + use.where.section(u':', 1));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("batchDryRun@2"), QStringLiteral("byName@8"), QStringLiteral("cancel@6"),
                                  QStringLiteral("delete_@7"),
                                  QStringLiteral("ok@9"), QStringLiteral("tableKey@12"), QStringLiteral("wizardNext@4")}));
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

} // namespace
} // namespace cirrodesk::test
