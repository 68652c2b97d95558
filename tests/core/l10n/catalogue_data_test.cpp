// Checks the catalogue's text data files: every key in every language, with
// the English text's placeholders, and the English texts as the product
// wording fixes them.
#include "l10n/app_localizations.h"
#include "test_paths.h"
#include "support/catalogue_text_scan.h"
#include "l10n/app_localizations_en.h"
#include "rc/api_call_log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QVariant>

namespace cirrodesk::test {
namespace {

// The language files held to completeness: all nine.
const QStringList kLanguageFiles = {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                    QStringLiteral("fr"), QStringLiteral("id"), QStringLiteral("ja"),
                                    QStringLiteral("ko"), QStringLiteral("zh"), QStringLiteral("zh_TW")};

// Reduces the scan's occurrence counts to the set of names, so a plural that repeats {count} in
// several forms equals one that names it once. The counts themselves are compared separately
// further down.
QSet<QString> placeholdersOf(const QString& text, QString* error)
{
    // Whatever the scan writes to error is passed through, so callers must look at error before
    // they use the set.
    const QMap<QString, int> counts = cataloguePlaceholderCounts(text, error);
    return QSet<QString>(counts.keyBegin(), counts.keyEnd());
}

QMap<QString, QString> readLanguage(const QString& path, QStringList* problems)
{
    return readCatalogueLanguageFile(path, problems);
}

QString dataPath(const QString& language)
{
    // The directory macro has to expand to a string literal, because it is joined with "/" at
    // compile time. For "zh_TW" the path ends in /zh_TW.tsv.
    return QStringLiteral(CIRRODESK_L10N_DATA_DIR "/") + language + QStringLiteral(".tsv");
}

// One test per language file, so a report names the language whose file is
// incomplete and lists its missing keys.
class LanguageFileTest : public ::testing::TestWithParam<QString> {};

TEST_P(LanguageFileTest, EveryKeyHasATextWithTheEnglishPlaceholders)
{
    QStringList problems;
    // English is read in every parameterised test, since it is the yardstick. Both reads share one
    // problem list, so a defect in en.tsv shows up under each language. For "en" itself the file
    // is compared with itself.
    const auto english = readLanguage(dataPath(QStringLiteral("en")), &problems);
    const auto texts = readLanguage(dataPath(GetParam()), &problems);

    QStringList missing;
    // The loop runs over the compiled key table and not over the file, which is how an absent key
    // gets noticed.
    for (const l10n::KeyInfo& info : l10n::catalogueKeys()) {
        const QString key = QString::fromLatin1(info.key);
        QSet<QString> declared;
        for (const auto& placeholder : info.placeholders)
            declared.insert(QString::fromLatin1(placeholder.name));
        const auto it = texts.constFind(key);
        if (it == texts.constEnd()) {
            missing.append(key);
            continue;
        }
        // This has to come before the front() and back() calls below, which need a non-empty
        // string.
        if (it->trimmed().isEmpty()) {
            problems.append(key + QStringLiteral(": empty text"));
            continue;
        }
        // Only the presence of a space at each end is compared, not its kind or length. If English
        // has "Name: " and a translation has "Name:", the key is reported.
        if (it->front().isSpace() != english.value(key).front().isSpace()
            || it->back().isSpace() != english.value(key).back().isSpace())
            problems.append(key + QStringLiteral(": leading or trailing space differs from English"));
        QString error;
        const QSet<QString> used = placeholdersOf(*it, &error);
        // A text that can't be scanned is reported once and then left, so its set doesn't cause
        // misleading follow-up messages about differing placeholders.
        if (!error.isEmpty()) {
            problems.append(key + QStringLiteral(": ") + error);
            continue;
        }
        QString englishError;
        const QSet<QString> englishUsed = placeholdersOf(english.value(key), &englishError);
        // Set comparison ignores order, because languages may arrange placeholders differently.
        // The sets are sorted only for the message, as QSet iterates in no fixed order.
        if (used != englishUsed) {
            QStringList a(used.begin(), used.end()), b(englishUsed.begin(), englishUsed.end());
            a.sort();
            b.sort();
            problems.append(QStringLiteral("%1: placeholders {%2}, English has {%3}")
                                .arg(key, a.join(QLatin1Char(',')), b.join(QLatin1Char(','))));
        }
        // A subset test: a key may declare a placeholder that its text leaves out, but a text may
        // not use an undeclared one. Together with the comparison above, this also holds English
        // to the declaration.
        if (!declared.contains(used))
            problems.append(key + QStringLiteral(": uses a placeholder the key does not declare"));
        // The warning sign (U+26A0 U+FE0F) of the chat replies, and the em
        // dash of the e-mail subjects and of the replies, stay in every language.
        const QString englishText = english.value(key);
        // Both code points are searched for as one sequence, so a translation with U+26A0 alone
        // counts as lacking the sign.
        const QString warning = QString::fromUtf8("\u26A0\uFE0F");
        if (englishText.contains(warning) && !it->contains(warning))
            problems.append(key + QStringLiteral(": lacks the warning sign U+26A0 U+FE0F"));
        // The dash is demanded only where English opens with the product tag or the warning sign.
        // Elsewhere a translation may replace an English dash with its own punctuation.
        if ((englishText.startsWith(QStringLiteral("[Cirrodesk]")) || englishText.startsWith(warning))
            && englishText.contains(QChar(0x2014)) && !it->contains(QChar(0x2014)))
            problems.append(key + QStringLiteral(": lacks the em dash U+2014"));
        // Outside plurals (whose forms differ by language) every placeholder
        // occurs as often as in English: none is repeated.
        if (info.kind != l10n::KeyKind::plural && used == englishUsed
            && cataloguePlaceholderCounts(*it, &error) != cataloguePlaceholderCounts(english.value(key), &englishError))
            problems.append(key + QStringLiteral(": repeats a placeholder or drops a repetition of the English text"));
    }
    // The opposite direction: keys in the file that the table doesn't know. A misspelt key
    // therefore appears twice, as missing under its right name and as unknown under the wrong one.
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        const bool known = std::any_of(l10n::catalogueKeys().begin(), l10n::catalogueKeys().end(),
                                       [&](const l10n::KeyInfo& info) { return it.key() == QLatin1String(info.key); });
        if (!known)
            problems.append(it.key() + QStringLiteral(": not in keys.tsv"));
    }
    // Both results use EXPECT, so one run lists missing keys and faulty texts together.
    EXPECT_TRUE(missing.isEmpty()) << GetParam().toStdString() << ".tsv lacks " << missing.size()
                                   << " keys: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// The language code becomes the test name. GoogleTest accepts letters, digits and underscores
// there and requires unique names, so "zh_TW" works where "zh-TW" would not.
INSTANTIATE_TEST_SUITE_P(Catalogue, LanguageFileTest, ::testing::ValuesIn(kLanguageFiles),
                         [](const auto& info) { return info.param.toStdString(); });

// ---- English texts against the reference list ---------------------------

struct ReferenceEntry {
    QString key;
    // The order matters: the test matches these by index with the key's declared placeholders and
    // passes arguments in the same order.
    QList<QPair<QString, QString>> params; // name, type
    // The first character selects the check: "-" for free wording, "@" for given integers, "[" for
    // plural forms, anything else for plain notation.
    QString text;                          // reference notation
    int line = 0;
};

// Reads tab-separated lines of key, parameters and text. Malformed lines are reported and skipped,
// so the remaining entries are still checked.
QList<ReferenceEntry> readReference()
{
    QList<ReferenceEntry> entries;
    QFile file(QStringLiteral(CIRRODESK_L10N_TEST_DATA_DIR "/english_reference.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "english_reference.tsv missing";
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Counted before blank lines and comments are skipped, so the number matches the one an
        // editor shows.
        ++number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Empty columns are kept, so a key without parameters still yields three columns from two
        // adjacent tabs.
        const QStringList cols = line.split(QLatin1Char('\t'));
        EXPECT_EQ(cols.size(), 3) << "line " << number;
        // ASSERT can't be used in a function that returns a value, so this explicit test keeps
        // cols[2] from being read on a short line.
        if (cols.size() != 3)
            continue;
        ReferenceEntry entry{cols[0], {}, cols[2], number};
        for (const QString& p : cols[1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // "name:text,count:integer" gives two pairs. Without a colon the type becomes empty,
            // which the type check in the test then rejects.
            const QStringList nt = p.split(QLatin1Char(':'));
            entry.params.append({nt[0].trimmed(), nt.value(1).trimmed()});
        }
        entries.append(entry);
    }
    return entries;
}

// Renders the reference notation ("piece" {name} ...) with the given values.
QString renderReference(const QString& notation, const QMap<QString, QString>& values)
{
    // One token is a quoted piece, in which a backslash escapes the next character, or a name in
    // braces. Spaces between tokens produce no output: "Hello " {name} "!" with name=Ann renders
    // as Hello Ann!
    static const QRegularExpression token(QStringLiteral(R"re(\s*("(?:[^"\\]|\\.)*"|\{[A-Za-z]+\}))re"));
    QString out;
    int pos = 0;
    while (pos < notation.size()) {
        // Anchoring makes the match start exactly at pos. An unanchored search would silently jump
        // over malformed notation.
        const auto m = token.match(notation, pos, QRegularExpression::NormalMatch,
                                   QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "bad reference notation: " << notation.mid(pos).toStdString();
            return {};
        }
        const QString t = m.captured(1);
        if (t.startsWith(u'{')) {
            // A name missing from the values renders as <unknown>, which makes the mismatch
            // visible in the failure output.
            out += values.value(t.mid(1, t.size() - 2), QStringLiteral("<unknown>"));
        } else {
            QString body = t.mid(1, t.size() - 2);
            // Only \n and \" are translated; another escape such as \t stays as its two
            // characters.
            body.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("\\\""), QStringLiteral("\""));
            out += body;
        }
        pos = m.capturedEnd(1);
        // Trailing spaces are consumed here, as otherwise the next round would find no token after
        // them and report bad notation.
        while (pos < notation.size() && notation[pos].isSpace())
            ++pos;
    }
    return out;
}

TEST(EnglishTexts, MatchTheReferenceList)
{
    const AppLocalizationsEn en;
    const QList<ReferenceEntry> entries = readReference();
    ASSERT_FALSE(entries.isEmpty());

    QSet<QString> referenceKeys;
    for (const ReferenceEntry& entry : entries) {
        SCOPED_TRACE(QStringLiteral("%1 (reference line %2)").arg(entry.key).arg(entry.line).toStdString());
        referenceKeys.insert(entry.key);
        const auto info = std::find_if(l10n::catalogueKeys().begin(), l10n::catalogueKeys().end(),
                                       [&](const l10n::KeyInfo& k) { return entry.key == QLatin1String(k.key); });
        // This and the size check are fatal because the code below dereferences info and indexes
        // its placeholders with the reference's parameter positions. Either failure ends the whole
        // test, including the later entries.
        ASSERT_NE(info, l10n::catalogueKeys().end()) << "key missing from the catalogue";
        ASSERT_EQ(info->placeholders.size(), size_t(entry.params.size()));
        for (int i = 0; i < entry.params.size(); ++i) {
            EXPECT_EQ(entry.params[i].first, QLatin1String(info->placeholders[i].name));
            const auto type = info->placeholders[i].type;
            const QString& refType = entry.params[i].second;
            EXPECT_TRUE((refType == u"integer" && type == l10n::PlaceholderType::integer)
                        || (refType == u"text" && type == l10n::PlaceholderType::text)
                        || (refType.contains(u"OperationStatus") && type == l10n::PlaceholderType::enumeration))
                << "placeholder " << i << " has another type";
        }

        // Values: texts as ‹name›, integers 7, 8, ..., the enumeration's `failed`.
        auto valuesFor = [&](qint64 count, const QList<qint64>& fixed) {
            // args holds the values by position for the accessor, and shown holds the same values
            // by name for renderReference. Both must be filled together.
            QVariantList args;
            QMap<QString, QString> shown;
            int fixedIndex = 0;
            for (int i = 0; i < entry.params.size(); ++i) {
                const QString& name = entry.params[i].first;
                switch (info->placeholders[i].type) {
                case l10n::PlaceholderType::integer: {
                    // Fixed values go to the integers in turn, whatever their position. Otherwise
                    // count goes to the first parameter only, so a plural's counting placeholder
                    // must come first; -1 means no count. Two integers with count 1 get 1 and 8,
                    // without a count 7 and 8, so swapped arguments show.
                    const qint64 value = fixedIndex < fixed.size() ? fixed[fixedIndex++]
                                         : (i == 0 && count >= 0) ? count
                                                                  : 7 + i;
                    args.append(value);
                    shown.insert(name, QString::number(value));
                    break;
                }
                case l10n::PlaceholderType::text:
                    args.append(QStringLiteral("‹%1›").arg(name));
                    shown.insert(name, QStringLiteral("‹%1›").arg(name));
                    break;
                case l10n::PlaceholderType::enumeration:
                    args.append(int(OperationStatus::failed));
                    shown.insert(name, QStringLiteral("OperationStatus.failed"));
                    break;
                }
            }
            return std::make_pair(args, shown);
        };

        const auto rendered = [&](const QVariantList& args) {
            // Looks the accessor up by key. If it yields nothing, the failure is recorded and an
            // empty string is compared instead of reading an empty optional.
            const auto text = l10n::callAccessor(en, entry.key, args);
            EXPECT_TRUE(text.has_value());
            return text.value_or(QString());
        };

        if (entry.text == u"-") {
            EXPECT_FALSE(rendered(valuesFor(-1, {}).first).trimmed().isEmpty());
        } else if (entry.text.startsWith(u'@')) {
            // The integers stand between "@" and the first space. For @2,5 {done} "/" {total} the
            // space is at index 4, fixed becomes 2 and 5, and the expected text is 2/5.
            const int space = entry.text.indexOf(u' ');
            QList<qint64> fixed;
            for (const QString& v : entry.text.mid(1, space - 1).split(u','))
                fixed.append(v.toLongLong());
            const auto [args, shown] = valuesFor(-1, fixed);
            EXPECT_EQ(rendered(args), renderReference(entry.text.mid(space + 1), shown));
        } else if (entry.text.startsWith(u'[')) {
            // A form's text runs up to the next [zero], [one] or [other], so other square brackets
            // inside it don't cut it short.
            static const QRegularExpression forms(QStringLiteral(R"(\[(zero|one|other)\] ((?:(?!\[(?:zero|one|other)\]).)*))"));
            auto it = forms.globalMatch(entry.text);
            while (it.hasNext()) {
                const auto m = it.next();
                const QString form = m.captured(1);
                // 7 stands for "other". With [one] {n} " file" [other] {n} " files" the accessor
                // is called with 1 and 7 and must give "1 file" and "7 files".
                const qint64 count = form == u"zero" ? 0 : form == u"one" ? 1 : 7;
                const auto [args, shown] = valuesFor(count, {});
                EXPECT_EQ(rendered(args), renderReference(m.captured(2).trimmed(), shown)) << "form " << form.toStdString();
            }
        } else {
            const auto [args, shown] = valuesFor(-1, {});
            EXPECT_EQ(rendered(args), renderReference(entry.text, shown));
        }
    }

    // The catalogue holds no key that the reference list lacks.
    for (const l10n::KeyInfo& info : l10n::catalogueKeys())
        EXPECT_TRUE(referenceKeys.contains(QLatin1String(info.key))) << info.key << " has no English reference";
}

} // namespace
} // namespace cirrodesk::test
