// The build-time generator of the catalogue classes, run on small data sets.
#include <gtest/gtest.h>
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace cirrodesk::test {
namespace {

// Gives each test its own temporary directory with a small valid data set, which the test then
// alters before it runs the generator as a separate process.
class CatalogueGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs without a
        // directory.
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        // One key of each kind used here: a getter without parameters, a method with a text and a
        // plural with an integer.
        write(QStringLiteral("keys.tsv"), "ok\tgetter\ngreet\tmethod\tname:text\nnFiles\tplural\tcount:int\n");
        write(QStringLiteral("en.tsv"),
              "ok\tOK\ngreet\tHello {name}\nnFiles\t{count, plural, one{1 file} other{{count} files}}\n");
        // These languages start without any texts, which is accepted because only en.tsv must be
        // complete.
        for (const char* language : {"de", "es", "fr", "id", "ja", "ko", "zh", "zh_TW"})
            write(QString::fromLatin1(language) + QStringLiteral(".tsv"), "");
    }

    // Truncation replaces the whole file, so a test that rewrites en.tsv must supply every key it
    // still wants. The file is closed on return, before the generator reads it.
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(QStringLiteral("data/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Runs the generator; answers its exit code and keeps its error output.
    int generate()
    {
        QProcess process;
        process.start(QStringLiteral(CIRRODESK_PYTHON),
                      {QStringLiteral(CIRRODESK_L10N_GENERATOR), QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                       QStringLiteral("--out"), dir.filePath(QStringLiteral("out"))});
        EXPECT_TRUE(process.waitForFinished(30000));
        // Overwritten by each run, so it must be checked before the next generate().
        errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }

    // Meaningful only after a successful generate(), which fills the out directory.
    QString generated(const QString& name)
    {
        QFile file(dir.filePath(QStringLiteral("out/") + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir dir;
    QString errors;
};

TEST_F(CatalogueGeneratorTest, TraditionalChineseOverridesOnlyWhatItWords)
{
    write(QStringLiteral("zh.tsv"), "ok\t确定\ngreet\t你好 {name}\nnFiles\t{count}个文件\n");
    write(QStringLiteral("zh_TW.tsv"), "ok\t確定\n");
    ASSERT_EQ(generate(), 0) << errors.toStdString();
    const QString zh = generated(QStringLiteral("app_localizations_zh.h"));
    const int twClass = zh.indexOf(QStringLiteral("class AppLocalizationsZhTw : public AppLocalizationsZh"));
    ASSERT_GE(twClass, 0) << zh.toStdString();
    // The base class in the same header declares greet and nFiles too, so the search is limited to
    // the text from the derived class onwards.
    const QString twPart = zh.mid(twClass);
    EXPECT_TRUE(twPart.contains(QStringLiteral("QString ok() const override")));
    EXPECT_FALSE(twPart.contains(QStringLiteral("greet(")));
    EXPECT_FALSE(twPart.contains(QStringLiteral("nFiles(")));
    // A language without a text of its own answers in English.
    EXPECT_TRUE(generated(QStringLiteral("app_localizations_de.cpp")).contains(QStringLiteral("Hello ")));
}

TEST_F(CatalogueGeneratorTest, RefusesBrokenData)
{
    struct Case {
        const char* file;
        QByteArray content;
        // A fragment of the expected error output, not the full message.
        const char* message;
    };
    const Case cases[] = {
        {"de.tsv", "greet\tHallo {nom}\n", "has no placeholder 'nom'"},
        {"de.tsv", "ok\tOK\nok\tJa\n", "given twice"},
        {"de.tsv", "unknownKey\tx\n", "unknown key"},
        {"de.tsv", "greet\tHallo {name\n", "expected '}'"},
        {"de.tsv", "ok\t{count, plural, other{x}}\n", "no placeholder 'count'"},
        {"de.tsv", "nFiles\t{count, plural, one{1 Datei}}\n", "needs an 'other' form"},
        {"en.tsv", "ok\tOK\n", "en.tsv lacks"},
    };
    for (const Case& c : cases) {
        // Restores the valid data set, so the file broken by the previous case can't cause the
        // next refusal. The directory itself stays the same.
        SetUp();
        write(QString::fromLatin1(c.file), c.content);
        EXPECT_NE(generate(), 0) << c.content.constData();
        // The exit code alone would also accept a run that failed for an unrelated reason, so the
        // message has to match as well.
        EXPECT_TRUE(errors.contains(QString::fromLatin1(c.message))) << errors.toStdString();
    }
}

} // namespace
} // namespace cirrodesk::test
