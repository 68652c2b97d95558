// Behaviour of the catalogue: locale lookup, plural selection, placeholder
// rendering and the interface language of a window process.
#include "l10n/app_localizations.h"
#include "rc/api_call_log.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/localization_scope.h"

#include "support/temp_environment.h"
#include "base/preferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QVariant>


namespace cirrodesk::test {
namespace {

// ---- one table of (locale, key, values, expected text) -----------------------

struct TextCase {
    // Tag as AppLocale::fromTag reads it, with or without script and country: "de_AT",
    // "zh_Hant_TW" and the old code "in_ID" are all valid here. Keep it ASCII, because the test
    // converts it with fromLatin1.
    const char* locale;
    // Name of the catalogue entry, looked up at run time by callAccessor. A misspelt key compiles
    // and shows up only as the failed assertion about a missing accessor.
    const char* key;
    // Arguments in the accessor's own order, which need not be the order in the text. For
    // completedSyncFromTo the destination comes first, so {"dst:", ""} renders as "from  to dst:",
    // with two spaces where the empty source stood.
    QVariantList values;
    // Compared character for character, so double spaces, trailing spaces and line breaks in a row
    // are part of the expectation.
    QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as TextCase. Without it a failing row would be printed as raw bytes instead of, for
// example, "de nFiles".
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.locale << " " << c.key;
}

// Needs no set-up of its own: each row looks up its catalogue afresh, so the rows share no state
// and can run in any order.
class CatalogueTextTest : public ::testing::TestWithParam<TextCase> {};

// Takes the same route for each row: the tag becomes a locale, the locale picks a catalogue, and
// the key with its values picks and runs one accessor. A failure can therefore come from locale
// resolution as well as from the wording. The row {"de_AT", "nFolders", 12} passes only if de_AT
// resolves to German and 12 then takes the other form, giving "12 Ordner".
TEST_P(CatalogueTextTest, RendersTheExpectedText)
{
    const TextCase& c = GetParam();
    const auto catalogue = lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(c.locale)));
    const auto text = l10n::callAccessor(*catalogue, QString::fromLatin1(c.key), c.values);
    // Must be an ASSERT: the next line dereferences the optional, which is undefined behaviour
    // when callAccessor has found no accessor for the key and values.
    ASSERT_TRUE(text.has_value()) << "no accessor for these values";
    EXPECT_EQ(*text, c.expected);
}

// Wraps whole numbers as qint64 variants. The explicit element type matters because a bare literal
// such as 3 would be stored as an int variant. Rows that mix numbers and texts can't use this
// helper, so they write qint64(1) themselves.
QVariantList ints(std::initializer_list<qint64> values)
{
    QVariantList list;
    for (qint64 v : values)
        list.append(v);
    return list;
}

// Each row becomes one test, and a new case needs nothing but a new row. Count rows pair a key
// with the counts at which its form changes: nFiles runs 0, 1, 2 to reach "No files", "1 file" and
// "2 files". The 1000000 row fails if a thousands separator slips in. Rows with a regional tag
// check locale resolution on the way.
const TextCase kTextCases[] = {
    // Plural selection: zero, one and other forms; large counts without grouping.
    {"en", "nFiles", ints({0}), QStringLiteral("No files")},
    {"en", "nFiles", ints({1}), QStringLiteral("1 file")},
    {"en", "nFiles", ints({2}), QStringLiteral("2 files")},
    {"en", "nFiles", ints({1000000}), QStringLiteral("1000000 files")},
    {"en", "nFolders", ints({0}), QStringLiteral("No folders")},
    {"en", "nFolders", ints({21}), QStringLiteral("21 folders")},
    // English-only plural without a zero form: 0 takes the other form.
    {"en", "copyMultipleItems", ints({0}), QStringLiteral("Copy 0 items")},
    {"en", "copyMultipleItems", ints({1}), QStringLiteral("Copy 1 item")},
    {"en", "deleteItems", ints({3}), QStringLiteral("Delete 3 items")},
    {"en", "itemsSelected", ints({0}), QStringLiteral("0 items selected.")},
    {"en", "itemsSelected", ints({1}), QStringLiteral("1 item selected.")},
    {"en", "confirmDragAndDropMoveText", {qint64(1), QStringLiteral("Docs")},
     QStringLiteral("Are you sure you want to move 1 item to Docs?")},
    {"en", "confirmDragAndDropMoveText", {qint64(4), QStringLiteral("Docs")},
     QStringLiteral("Are you sure you want to move 4 items to Docs?")},
    // Two plural counts in one text.
    {"en", "mountQueueBusyRestartConfirm", ints({0, 0}),
     QStringLiteral("Restarting rclone stops everything it is doing: no other drive is mounted, and no transfer is "
                    "running. Restart it now?")},
    {"en", "mountQueueBusyRestartConfirm", ints({1, 2}),
     QStringLiteral("Restarting rclone stops everything it is doing: 1 other mounted drive will be unmounted, and 2 "
                    "running transfers will stop. Restart it now?")},
    // Placeholders: integers in plain digits, texts unchanged, empty texts join.
    {"en", "rcloneIsAlreadyRunningOnPort", ints({0}), QStringLiteral("Rclone is already running on port 0.")},
    {"en", "jobError", ints({-12}), QStringLiteral("Job -12 encountered error(s). Please check the logs.")},
    {"en", "completedSyncFromTo", {QStringLiteral("dst:"), QString()}, QStringLiteral("Completed sync from  to dst:")},
    {"en", "remoteSignInFailedPanel", {QStringLiteral("gd"), QString()},
     QStringLiteral("Cirrodesk stopped connecting to \"gd\" because sign-in failed: ")},
    {"en", "quotaFree", {QStringLiteral(" 1.5 GiB ")}, QStringLiteral(" 1.5 GiB  free")},
    {"en", "multiThreadStreamsBelowBackendJob", {QStringLiteral("s3:"), qint64(4)},
     QStringLiteral("s3: uploads in 4 parallel parts (this Job's Upload concurrency), and rclone uses that when it "
                    "is higher, so values up to 4 change nothing here.")},
    {"en", "jobImportSuccessMsg", {QStringLiteral("a.json"), QStringLiteral("/p"), QStringLiteral("r")},
     QStringLiteral("Job imported successfully.\n\nFile Name: a.json\nRemote: r\nPath: /p")},
    // The level is not shown; the status reads as the enumeration's value.
    {"en", "apiCallError", {QStringLiteral("boom"), QStringLiteral("INFO"), QStringLiteral("Mount"), int(OperationStatus::failed)},
     QStringLiteral("API Call: ERROR for Mount with status OperationStatus.failed.\n\nDetails: boom")},
    {"en", "apiCallError", {QStringLiteral(""), QStringLiteral("ERROR"), QStringLiteral("Delete"), int(OperationStatus::exception)},
     QStringLiteral("API Call: ERROR for Delete with status OperationStatus.exception.\n\nDetails: ")},
    // German: plural forms of the restart question, single-text item counts.
    {"de", "mountQueueBusyRestartConfirm", ints({0, 1}),
     QStringLiteral("Ein Neustart von rclone beendet alles, was es gerade tut: kein anderes Laufwerk ist eingehängt, "
                    "und 1 laufende Übertragung wird abgebrochen. Jetzt neu starten?")},
    {"de", "mountQueueBusyRestartConfirm", ints({3, 2}),
     QStringLiteral("Ein Neustart von rclone beendet alles, was es gerade tut: 3 andere eingehängte Laufwerke werden "
                    "ausgehängt, und 2 laufende Übertragungen werden abgebrochen. Jetzt neu starten?")},
    {"de", "itemsSelected", ints({1}), QStringLiteral("1 Element ausgewählt.")},
    {"de", "itemsSelected", ints({0}), QStringLiteral("0 Elemente ausgewählt.")},
    {"de", "deleteItems", ints({1}), QStringLiteral("1 Element löschen")},
    {"de", "deleteItems", ints({4}), QStringLiteral("4 Elemente löschen")},
    {"de", "copyMultipleItems", ints({1}), QStringLiteral("1 Element(e) kopieren")},
    {"de", "confirmDeleteItems", ints({2}), QStringLiteral("Sind Sie sicher, dass Sie 2 Element(e) löschen möchten?")},
    {"de", "confirmDragAndDropCopyText", {qint64(1), QStringLiteral("B")},
     QStringLiteral("Sind Sie sicher, dass Sie 1 Element(e) nach B kopieren möchten?")},
    {"de", "nFiles", ints({0}), QStringLiteral("Keine Dateien")},
    {"de", "nFiles", ints({1}), QStringLiteral("1 Datei")},
    {"de_AT", "nFolders", ints({12}), QStringLiteral("12 Ordner")},
    // Spanish: the verb moves with the plural form; "(s)" item counts.
    {"es", "mountQueueBusyRestartConfirm", ints({1, 0}),
     QStringLiteral("Reiniciar rclone detiene todo lo que está haciendo: se desmontará 1 otra unidad montada, y no hay "
                    "transferencias en curso. ¿Reiniciar ahora?")},
    {"es", "mountQueueBusyRestartConfirm", ints({2, 5}),
     QStringLiteral("Reiniciar rclone detiene todo lo que está haciendo: se desmontarán 2 otras unidades montadas, y se "
                    "detendrán 5 transferencias en curso. ¿Reiniciar ahora?")},
    {"es", "copyMultipleItems", ints({1}), QStringLiteral("Copiar 1 elemento(s)")},
    {"es", "deleteItems", ints({1}), QStringLiteral("Eliminar 1 elemento")},
    {"es", "deleteItems", ints({3}), QStringLiteral("Eliminar 3 elementos")},
    {"es", "itemsSelected", ints({1}), QStringLiteral("1 elemento seleccionado.")},
    {"es_MX", "confirmDragAndDropMoveText", {qint64(3), QStringLiteral("X")},
     QStringLiteral("¿Estás seguro de que quieres mover 3 elemento(s) a X?")},
    // French: 0 takes the zero form, 1 the one form.
    {"fr", "mountQueueBusyRestartConfirm", ints({0, 1}),
     QStringLiteral("Redémarrer rclone arrête tout ce qu'il fait : aucun autre lecteur n'est monté, et 1 transfert en "
                    "cours sera arrêté. Redémarrer maintenant ?")},
    {"fr", "nFiles", ints({0}), QStringLiteral("Aucun fichier")},
    {"fr_CA", "itemsSelected", ints({0}), QStringLiteral("0 élément sélectionné.")},
    {"fr", "itemsSelected", ints({2}), QStringLiteral("2 éléments sélectionnés.")},
    {"fr", "deleteItems", ints({1}), QStringLiteral("Supprimer 1 élément")},
    {"fr", "confirmDeleteItems", ints({1}), QStringLiteral("Êtes-vous sûr de vouloir supprimer 1 élément(s) ?")},
    // Indonesian: zero and other forms only, so 1 takes the other form; "in" is Indonesian.
    {"id", "mountQueueBusyRestartConfirm", ints({1, 0}),
     QStringLiteral("Memulai ulang rclone menghentikan semua yang sedang dikerjakannya: 1 drive lain yang di-mount akan "
                    "di-unmount, dan tidak ada transfer yang berjalan. Mulai ulang sekarang?")},
    {"in", "itemsSelected", ints({1}), QStringLiteral("1 item dipilih.")},
    {"in_ID", "confirmDragAndDropCopyText", {qint64(2), QStringLiteral("D")},
     QStringLiteral("Apakah Anda yakin ingin menyalin 2 item ke D?")},
    // Japanese: 1 takes the other form with the digit; values in Japanese order.
    {"ja", "mountQueueBusyRestartConfirm", ints({1, 1}),
     QStringLiteral("rclone を再起動すると、実行中の処理がすべて止まります。ほかにマウントされた 1 個のドライブがアンマウン"
                    "トされ、実行中の転送 1 件が止まります。今すぐ再起動しますか？")},
    {"ja", "mountQueueBusyRestartConfirm", ints({0, 0}),
     QStringLiteral("rclone を再起動すると、実行中の処理がすべて止まります。ほかにマウントされたドライブはなく、実行中の転送は"
                    "ありません。今すぐ再起動しますか？")},
    {"ja", "nFiles", ints({2}), QStringLiteral("2ファイル")},
    {"ja_JP", "itemsSelected", ints({1}), QStringLiteral("1 個のアイテムが選択されました。")},
    {"ja", "dryRunNewFolderWillBeCreated", {QStringLiteral("F"), QStringLiteral("r:/p")},
     QStringLiteral("''r:/p'' にフォルダー ''F'' が作成されます")},
    {"ja", "completedSyncFromTo", {QStringLiteral("dst:"), QStringLiteral("src:")},
     QStringLiteral("src: から dst: への同期が完了しました")},
    {"ja", "confirmDeleteThisJob", {QStringLiteral("J")}, QStringLiteral("「J」を削除してもよろしいですか？")},
    {"ja", "quotaFree", {QStringLiteral("3 GB")}, QStringLiteral("残り 3 GB")},
    // Korean: zero and other forms only.
    {"ko", "mountQueueBusyRestartConfirm", ints({0, 3}),
     QStringLiteral("rclone 을 다시 시작하면 하던 일이 모두 멈춥니다. 다른 마운트는 없고, 진행 중인 전송 3개가 멈춥니다. "
                    "지금 다시 시작할까요?")},
    {"ko", "mountQueueBusyRestartConfirm", ints({1, 0}),
     QStringLiteral("rclone 을 다시 시작하면 하던 일이 모두 멈춥니다. 다른 마운트 1개가 풀리고, 진행 중인 전송은 없습니다. "
                    "지금 다시 시작할까요?")},
    {"ko_KR", "confirmDeleteItems", ints({1}), QStringLiteral("정말 1개의 항목을 삭제하시겠습니까?")},
    {"ko", "confirmDragAndDropMoveText", {qint64(2), QStringLiteral("T")}, QStringLiteral("2 개의 항목을 T 로 이동하시겠습니까?")},
    // Simplified Chinese, also for zh with other countries than TW.
    {"zh", "mountQueueBusyRestartConfirm", ints({2, 1}),
     QStringLiteral("重启 rclone 会停止它正在做的所有事情：其他 2 个已挂载的驱动器将被卸载，1 个正在进行的传输将停止。"
                    "现在重启吗？")},
    {"zh_HK", "itemsSelected", ints({4}), QStringLiteral("已选择 4 个项目。")},
    {"zh_CN", "nFiles", ints({7}), QStringLiteral("7个文件")},
    {"zh", "quotaFree", {QStringLiteral("1 GB")}, QStringLiteral("剩余 1 GB")},
    {"zh_Hant", "confirmDragAndDropCopyText", {qint64(2), QStringLiteral("X")},
     QStringLiteral("你确定要复制 2 个项目到 X 吗？")},
    // Traditional Chinese for zh with country TW only.
    {"zh_TW", "mountQueueBusyRestartConfirm", ints({0, 2}),
     QStringLiteral("重新啟動 rclone 會停止它正在做的所有事情：沒有其他已掛載的磁碟，2 個正在進行的傳輸將停止。現在重新啟動嗎？")},
    {"zh_Hant_TW", "mountQueueBusyRestartConfirm", ints({3, 0}),
     QStringLiteral("重新啟動 rclone 會停止它正在做的所有事情：其他 3 個已掛載的磁碟將被卸載，沒有正在進行的傳輸。現在重新啟動嗎？")},
    {"zh_TW", "itemsSelected", ints({1}), QStringLiteral("已選擇 1 個項目。")},
    {"zh_TW", "nFiles", ints({5}), QStringLiteral("5個文件")},
    {"zh_TW", "confirmDeleteItems", ints({0}), QStringLiteral("確定要刪除 0 個項目嗎？")},
    {"zh_TW", "quotaFree", {QStringLiteral("2 GB")}, QStringLiteral("剩餘 2 GB")},
    // Locale resolution: region and deprecated codes.
    {"en_GB", "ok", {}, QStringLiteral("OK")},
    // Notification, chat and settings texts: the argument order of each key,
    // whole numbers in plain digits (negative too), empty texts kept.
    {"en", "sendToMobileExpiresIn", ints({7}), QStringLiteral("Expires in 7s")},
    {"en", "slackJobFinishBytesLine", {qint64(5), QStringLiteral("5 B")}, QStringLiteral("> Transferred: 5 B (5 B)")},
    {"en", "discordJobFinishBytesLine", {QStringLiteral("1.2 KB"), qint64(1234)}, QStringLiteral("Bytes: 1.2 KB (1234 B)")},
    {"en", "emailJobNotificationDataTransferredLine", {QStringLiteral("1.2 KB"), qint64(1234)},
     QStringLiteral("Data transferred: 1234 (1.2 KB)")},
    {"de", "emailJobNotificationDataTransferredLine", {QStringLiteral("1,2 KB"), qint64(1234)},
     QStringLiteral("Übertragene Daten: 1234 (1,2 KB)")},
    {"en", "slackCommandStartOutOfRange", ints({12}),
     QString::fromUtf8("\u26A0\uFE0F Job number out of range.\nValid range: 1 ~ 12")},
    {"en", "discordCommandStatusNotFound", ints({7}), QString::fromUtf8("\u26A0\uFE0F Job not found: 7")},
    {"en", "botJobNotStartedSignInFailed", {QStringLiteral("Nightly \"A\""), QStringLiteral("gd")},
     QString::fromUtf8("\u26A0\uFE0F Job not started: Nightly \"A\" \u2014 sign-in to \"gd\" failed. Fix the sign-in "
                       "for this remote in Cirrodesk, then try again.")},
    {"en", "rcloneSelfUpdateFailed", ints({-3}), QStringLiteral("Rclone selfupdate failed: -3")},
    {"en", "databaseSetPathUnableMoveMsg", {QString()}, QStringLiteral("Unable to move database to the selected folder.\n\n")},
    {"en", "webServerRunningOnPort", {QStringLiteral("8080")}, QStringLiteral("Running on port 8080")},
    {"ja", "iCloudPhotosSyncProgress", {QStringLiteral("120"), QStringLiteral("4000")}, QStringLiteral("120 / 4000")},
    {"ja", "iCloudPhotosSMSSentTo", {QStringLiteral("+81 90")}, QStringLiteral("+81 90 にコードを送信しました")},
    {"ko", "iCloudPhotosSMSSentTo", {QStringLiteral("+82 10")}, QStringLiteral("+82 10(으)로 코드를 보냈습니다")},
};

// ValuesIn copies the rows, and without a name generator the tests are named by row index, from 0
// up. Inserting a row in the middle therefore renumbers the ones after it, which matters to anyone
// who filters tests by name.
INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueTextTest, ::testing::ValuesIn(kTextCases));

// Texts that hold in all nine languages: fixed words, the argument order of
// the e-mail's data line and the line layout of the test e-mail.
TEST(CatalogueTexts, NotificationTextsKeepTheirShapeInEveryLanguage)
{
    // The tags are written out here, not read from supportedLocales(), so a newly added language
    // has to be entered by hand to be covered.
    for (const char* tag : {"en", "de", "es", "fr", "id", "ja", "ko", "zh", "zh_TW"}) {
        // Adds the tag to each failure message inside this pass. Without it a failed check in the
        // loop wouldn't say which language it concerns.
        SCOPED_TRACE(tag);
        const auto texts = lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(tag)));
        // Guards the rest of the pass: if zh_TW resolved to zh, the checks below would quietly
        // test Simplified Chinese twice. As an ASSERT it leaves the whole test, so later languages
        // aren't checked after a failure here.
        ASSERT_EQ(texts->localeTag(), QString::fromLatin1(tag));
        EXPECT_EQ(texts->sendToMobilePin(), QStringLiteral("PIN"));
        EXPECT_EQ(texts->emailJobNotificationFooterLine1(), QStringLiteral("---"));
        EXPECT_EQ(texts->iCloudPhotosAppleId(), QStringLiteral("Apple ID"));
        EXPECT_EQ(texts->iCloudPhotosSyncProgress(QStringLiteral("120"), QStringLiteral("4000")), QStringLiteral("120 / 4000"));
        // The byte count comes first, the readable size second, in parentheses.
        const QString data = texts->emailJobNotificationDataTransferredLine(QStringLiteral("SIZE"), 987654321);
        // Finding the nine digits exactly once shows two things: the number is printed without
        // grouping, since "987,654,321" would not match, and it is really there. The order check
        // below needs the second, because indexOf returns -1 for a missing text and -1 is less
        // than any position found.
        EXPECT_EQ(data.count(QStringLiteral("987654321")), 1) << data.toStdString();
        EXPECT_EQ(data.count(QStringLiteral("SIZE")), 1) << data.toStdString();
        EXPECT_LT(data.indexOf(QStringLiteral("987654321")), data.indexOf(QStringLiteral("SIZE"))) << data.toStdString();
        // Four line breaks, the last two around an empty line before the closing line.
        const QString body = texts->emailServiceTestEmailBody();
        EXPECT_EQ(body.count(u'\n'), 4) << body.toStdString();
        // Ties the only empty line to the end of the body. In "a\nb\nc\n\nd" the breaks are at 1,
        // 3, 5 and 6; the first double break starts at 5 and the last break is at 6, so 5 equals 6
        // - 1. An empty line further up would make the left side smaller and fail.
        EXPECT_EQ(body.indexOf(QStringLiteral("\n\n")), body.lastIndexOf(u'\n') - 1) << body.toStdString();
        // Section -1 is the text after the last break. The two checks above would also accept a
        // body that ends in an empty line, with no closing line at all.
        EXPECT_FALSE(body.section(u'\n', -1).isEmpty());
    }
}

// The table above goes through callAccessor with string keys; here the typed methods are called
// directly, so both ways into the catalogue are held to the same texts.
TEST(CatalogueAccessors, TypedCallsMatchTheGenericCall)
{
    // Built directly, without the locale lookup, so nothing here depends on how tags are resolved.
    const AppLocalizationsEn en;
    EXPECT_EQ(en.localeTag(), QStringLiteral("en"));
    // The second argument, "WARNING", leaves no trace in the result: the text has a fixed "ERROR".
    // The typed call takes the enumeration value itself, while the generic call in the table
    // passes it as an int.
    EXPECT_EQ(en.apiCallError(QStringLiteral("d"), QStringLiteral("WARNING"), QStringLiteral("File List"),
                              OperationStatus::failed),
              QStringLiteral("API Call: ERROR for File List with status OperationStatus.failed.\n\nDetails: d"));
    // The method has a trailing underscore because delete is a C++ keyword.
    EXPECT_EQ(en.delete_(), QStringLiteral("Delete"));
    // One ellipsis character here but three full stops in the next text. The difference is part of
    // the wording, so unifying the two would break one of these checks.
    EXPECT_EQ(en.transferRetrying(), QStringLiteral("Retrying\u2026"));
    EXPECT_EQ(en.connecting(), QStringLiteral("Connecting..."));
    // Wrong value types are refused by the generic call.
    EXPECT_FALSE(l10n::callAccessor(en, u"nFiles", {QStringLiteral("2")}).has_value());
    // An unknown key gives the same empty result as values of the wrong type. A caller that sees
    // no value can't tell from that alone which of the two was at fault.
    EXPECT_FALSE(l10n::callAccessor(en, u"noSuchKey", {}).has_value());
}

// ---- placeholder order per language ----------------------------------------

TEST(CatalogueTexts, PlaceholderOrderFollowsTheLanguage)
{
    // Tags in the form localeTag() returns, with an underscore in "zh_TW". "zh-TW" would not be
    // found, and Traditional Chinese would then be expected to follow the European order.
    const QStringList cjk = {"ja", "ko", "zh", "zh_TW"};
    // Reads the languages from the delegate, so a new one is checked without an edit. It is then
    // expected to use the order of the non-Asian group unless its tag is added to the list above.
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales()) {
        const auto catalogue = AppLocalizationsDelegate::load(locale);
        const QString tag = catalogue->localeTag();
        SCOPED_TRACE(tag.toStdString());
        const bool asian = cjk.contains(tag);

        // The values are wrapped in ‹ › so that they can't be mistaken for the translation's own
        // letters. A bare "F" could match the first letter of an ordinary word and give a wrong
        // position.
        const QString created = catalogue->dryRunNewFolderWillBeCreated(QStringLiteral("‹F›"), QStringLiteral("‹L›"));
        // Comparing two booleans tests both directions at once: the location has to come first in
        // the four Asian catalogues and must not come first in the others. Japanese puts ''r:/p''
        // before ''F'', for instance.
        EXPECT_EQ(created.indexOf(u"‹L›") < created.indexOf(u"‹F›"), asian) << created.toStdString();

        // 111 and 999 share no digit, so a search for one can't hit inside the other. Counts such
        // as 1 and 10 would make the positions ambiguous.
        const QString partial = catalogue->jobDetailsPartialTransfers(111, 999);
        EXPECT_EQ(partial.indexOf(u"999") < partial.indexOf(u"111"), asian) << partial.toStdString();

        // The restart label follows the menu path in German and the Asian languages.
        const QString oci = catalogue->ociPrivateKeyNotFound(QStringLiteral("‹S›"), QStringLiteral("‹G›"),
                                                             QStringLiteral("‹E›"), QStringLiteral("‹R›"));
        // R stands for the last argument and E for the one before it. In English, Spanish, French
        // and Indonesian the last argument has to appear before E, so the order of the call can't
        // simply be copied into the text.
        EXPECT_EQ(oci.indexOf(u"‹R›") > oci.indexOf(u"‹E›"), asian || tag == u"de") << oci.toStdString();
        // Each of the four values has to be used exactly once. This also catches a missing marker,
        // whose position of -1 could otherwise satisfy the order check above.
        for (const char* marker : {"‹S›", "‹G›", "‹E›", "‹R›"})
            EXPECT_EQ(oci.count(QString::fromUtf8(marker)), 1) << marker;

        // File name, remote, path, whatever the call order.
        for (const QString& text : {catalogue->jobImportSuccessMsg(QStringLiteral("‹N›"), QStringLiteral("‹P›"), QStringLiteral("‹R›")),
                                    catalogue->jobExportSuccessMsg(QStringLiteral("‹N›"), QStringLiteral("‹P›"), QStringLiteral("‹R›"))}) {
            // The call passes name, path, remote, but the text shows name, remote, path. Together
            // the two comparisons pin N < R < P, so swapping the last two arguments in a
            // translation is caught even though all three are plain strings.
            EXPECT_LT(text.indexOf(u"‹N›"), text.indexOf(u"‹R›")) << text.toStdString();
            EXPECT_LT(text.indexOf(u"‹R›"), text.indexOf(u"‹P›")) << text.toStdString();
        }

        // The source comes before the destination everywhere.
        const QString sync = catalogue->completedSyncFromTo(QStringLiteral("‹D›"), QStringLiteral("‹S›"));
        // The destination is the first argument, so the markers must come out in the reverse of
        // the call order. A translation that filled its placeholders in call order would describe
        // the sync the wrong way round.
        EXPECT_LT(sync.indexOf(u"‹S›"), sync.indexOf(u"‹D›")) << sync.toStdString();

        // Both occurrences of a repeated value carry it.
        EXPECT_EQ(catalogue->multiThreadStreamsBelowBackend(QStringLiteral("r"), 6, QStringLiteral("f")).count(u"6"), 2);
        // A name that stays untranslated in each supported language, like the "Bi-sync" label
        // below.
        EXPECT_EQ(catalogue->googlePhotosTakeoutLink(), QStringLiteral("Google Takeout"));
        EXPECT_EQ(catalogue->bisync(), QStringLiteral("Bi-sync"));
    }
}

// ---- remote, connection and mount texts ----------------------------------------

TEST(CatalogueTexts, RemoteImportCountsUseEachLanguagesForms)
{
    // zero, one (empty: the language has none, so 1 takes "other"), other with the count 5.
    struct Forms {
        // Expected texts of two keys for the counts 0, 1 and 5. They are plain char pointers to
        // UTF-8, so they have to be converted with fromUtf8; fromLatin1 would garble "hinzufügen".
        const char* tag;
        const char* addZero;
        // Empty means that the language has no form of its own for 1, and the expected text is
        // derived from the one for 5. It must not be a null pointer, because the test reads its
        // first character.
        const char* addOne;
        // Has to contain the digit 5 exactly as the count is shown and nowhere else, since the
        // text for 1 may be made from it by swapping that digit.
        const char* addFive;
        const char* doneZero;
        const char* doneOne;
        const char* doneFive;
    };
    // Zero texts carry no number at all, as in "Nothing changed", so they can't be derived from
    // the others and are spelt out for each language. The rows are separate from
    // supportedLocales(); a new language needs its own row here.
    const Forms table[] = {
        {"de", "Remotes hinzufügen", "1 Remote hinzufügen", "5 Remotes hinzufügen", "Nichts geändert",
         "1 Remote hinzugefügt", "5 Remotes hinzugefügt"},
        {"en", "Add remotes", "Add 1 remote", "Add 5 remotes", "Nothing changed", "1 remote added", "5 remotes added"},
        {"es", "Añadir remotos", "Añadir 1 remoto", "Añadir 5 remotos", "No hubo cambios", "1 remoto añadido",
         "5 remotos añadidos"},
        {"fr", "Ajouter des remotes", "Ajouter 1 remote", "Ajouter 5 remotes", "Aucun changement", "1 remote ajouté",
         "5 remotes ajoutés"},
        {"id", "Tambah remote", "", "Tambah 5 remote", "Tidak ada perubahan", "", "5 remote ditambahkan"},
        {"ja", "リモートを追加", "", "5 個のリモートを追加", "変更なし", "", "5 個のリモートを追加しました"},
        {"ko", "리모트 추가", "", "리모트 5개 추가", "바뀐 것 없음", "", "리모트 5개 추가됨"},
        {"zh", "添加远程", "", "添加 5 个远程", "没有更改", "", "已添加 5 个远程"},
        {"zh_TW", "新增遠端", "", "新增 5 個遠端", "沒有變更", "", "已新增 5 個遠端"},
    };
    for (const Forms& f : table) {
        SCOPED_TRACE(f.tag);
        const auto catalogue = lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(f.tag)));
        // Gives the expected text for 1. For Indonesian the given text is empty, so "Tambah 5
        // remote" becomes "Tambah 1 remote"; for English the given "Add 1 remote" is used as it
        // stands. Deriving it shows that 1 really takes the other form, with nothing but the
        // number changed.
        const auto one = [](const char* given, const char* five) {
            return *given ? QString::fromUtf8(given) : QString::fromUtf8(five).replace(u'5', u'1');
        };
        EXPECT_EQ(catalogue->remoteImportAddCount(0), QString::fromUtf8(f.addZero));
        // In English, German, Spanish and French this fails if 1 falls through to the other form,
        // which would give "Add 1 remotes". In the remaining five it fails if the wording for 1
        // differs from the wording for 5.
        EXPECT_EQ(catalogue->remoteImportAddCount(1), one(f.addOne, f.addFive));
        EXPECT_EQ(catalogue->remoteImportAddCount(5), QString::fromUtf8(f.addFive));
        EXPECT_EQ(catalogue->remoteImportDone(0), QString::fromUtf8(f.doneZero));
        EXPECT_EQ(catalogue->remoteImportDone(1), one(f.doneOne, f.doneFive));
        EXPECT_EQ(catalogue->remoteImportDone(5), QString::fromUtf8(f.doneFive));
    }
}

// Checks what each translation must keep whatever its wording: how often a value appears, where it
// stands, and what remains when a value is empty. The complete English sentences follow after the
// loop.
TEST(CatalogueTexts, RemoteAndMountTextsKeepTheirValuesInEveryLanguage)
{
    const QStringList cjk = {"ja", "ko", "zh", "zh_TW"};
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales()) {
        const auto catalogue = AppLocalizationsDelegate::load(locale);
        const QString tag = catalogue->localeTag();
        SCOPED_TRACE(tag.toStdString());

        // The minimum version stands twice; the update path once.
        const QString oneDrive = catalogue->oneDriveOldRcloneNotice(QStringLiteral("‹V›"), QStringLiteral("‹M›"),
                                                                    QStringLiteral("‹P›"));
        // A translation that mentions the minimum version once would still read well, so only the
        // count shows that the second mention was dropped.
        EXPECT_EQ(oneDrive.count(u"‹M›"), 2) << oneDrive.toStdString();
        EXPECT_EQ(oneDrive.count(u"‹V›"), 1);
        EXPECT_EQ(oneDrive.count(u"‹P›"), 1);

        // The step limit reads the value it is given.
        const QString steps = catalogue->createRemoteStepLimitExceeded(7);
        // A translation with a fixed 50 in place of the placeholder fails on both halves: the 7 is
        // missing and the 50 is present.
        EXPECT_TRUE(steps.contains(u"7") && !steps.contains(u"50")) << steps.toStdString();

        // An empty message leaves the literal text, the rejection's blank line included.
        EXPECT_TRUE(catalogue->newRemoteSignInFailed(QString()).endsWith(u"\n\n"));
        // With a message there is one blank line before it and no second one. Three breaks in a
        // row would mean that the text and the caller's message were separated twice.
        EXPECT_FALSE(catalogue->newRemoteSignInFailed(QStringLiteral("‹E›")).contains(u"\n\n\n"));
        // Only the second argument is empty here. The remote's name still has to be shown, so an
        // empty reason must not suppress the rest of the sentence.
        EXPECT_TRUE(catalogue->remoteSignInNotConnected(QStringLiteral("box"), QString()).contains(u"box"));

        // All three counts of the mount manager's footer, in the language's own order.
        const QString summary = catalogue->mountManagerSummary(11, 22, 33);
        // Repeated digits that the other counts don't contain, so each search can match nothing
        // but its own value. With 1, 2 and 12 the counts would overlap.
        for (const char* n : {"11", "22", "33"})
            EXPECT_EQ(summary.count(QString::fromLatin1(n)), 1) << summary.toStdString();
        // Elsewhere the first argument opens the line, as in "3 mounts · ...". In Japanese, Korean
        // and both Chinese catalogues something else has to come first. The "zh" prefix test
        // covers zh and zh_TW together.
        EXPECT_EQ(summary.startsWith(u"11"), !tag.startsWith(u"zh") && tag != u"ja" && tag != u"ko")
            << summary.toStdString();

        // The location comes before the folder's name in German and the Asian languages.
        const QString exists = catalogue->mountFolderNameExists(QStringLiteral("‹N›"), QStringLiteral("‹L›"));
        // German joins the Asian group for this text though not for the new-folder text tested
        // earlier, so word order is a matter of each key and can't be set once per language.
        EXPECT_EQ(exists.indexOf(u"‹L›") < exists.indexOf(u"‹N›"), cjk.contains(tag) || tag == u"de")
            << exists.toStdString();

        // The version of an install label is always shown, "-" included.
        EXPECT_TRUE(catalogue->installStableVersion(QStringLiteral("-")).contains(u" -"));
        // The version is passed with its leading "v" and must come back unchanged; the label
        // doesn't strip or reformat it.
        EXPECT_TRUE(catalogue->installBetaVersion(QStringLiteral("v1.73.0")).contains(u"v1.73.0"));

        // Keys of their own whose wording is another key's.
        EXPECT_EQ(catalogue->remoteConfigMenuWhere(), catalogue->remoteWhereTitle());
        // These pairs have to agree in each language, so rewording one key, in any single
        // catalogue, means rewording its partner too.
        EXPECT_EQ(catalogue->remoteConfigMenuUndo(), catalogue->remoteUndoTitle());
        EXPECT_EQ(catalogue->connectionAddressLabel(), catalogue->address());
        EXPECT_EQ(catalogue->sendToMobileClose(), catalogue->close());
        EXPECT_EQ(catalogue->previewClose(), catalogue->close());
    }
    const AppLocalizationsEn en;
    EXPECT_EQ(en.installStableVersion(QStringLiteral("-")), QStringLiteral("Install Stable -"));
    // The words don't follow the counts: 0 gives "0 mounted" and 1 gives "1 need attention".
    // Adding plural forms to this key would change the expected text.
    EXPECT_EQ(en.mountManagerSummary(3, 0, 1), QStringLiteral("3 mounts · 0 mounted · 1 need attention"));
    EXPECT_EQ(en.newRemoteSignInFailed(QStringLiteral("denied")),
              QStringLiteral("Could not sign in to the server, so the remote was not saved. Check the user name and "
                             "password.\n\ndenied"));
    // An empty reason leaves the colon and its trailing space in place. Trimming the result would
    // break this check.
    EXPECT_EQ(en.mountRefreshFailed(QString()), QStringLiteral("Could not refresh new files: "));
    EXPECT_EQ(en.rcloneConfigReloadedRemount(QStringLiteral("gd")),
              QStringLiteral("The rclone config file was changed outside Cirrodesk. The changes are now in effect; "
                             "mounted remotes (gd) keep the old settings until they are mounted again."));
}

// ---- plural selection across languages ---------------------------------------

struct PluralCase {
    // Passed to selectPlural as a plain tag, without going through AppLocale or a catalogue, so
    // these rows test the selection rule on its own.
    const char* locale;
    qint64 count;
    // Whether a zero form is handed over at all. Together with hasOne it describes which forms a
    // text has, independently of what the language's grammar distinguishes.
    bool hasZero;
    bool hasOne;
    // Name of the form that has to be chosen, not a translated text: each form in the test simply
    // returns its own name.
    const char* expected;
};

class PluralSelectionTest : public ::testing::TestWithParam<PluralCase> {};

// Builds up to three forms that return "zero", "one" and "other", then lets selectPlural call the
// one it picks. The returned word thus tells directly which branch was taken.
TEST_P(PluralSelectionTest, PicksTheForm)
{
    const PluralCase& c = GetParam();
    // Makes a form from a name. The inner lambda keeps a copy of the pointer, which stays valid
    // because it is called with string literals, and those last for the whole program.
    auto form = [](const char* name) { return [name] { return QString::fromLatin1(name); }; };
    // A form that the text lacks is passed as nullptr, which becomes an empty std::function. The
    // explicit std::function is needed because a lambda and nullptr have no common type for the
    // conditional operator. The other form is passed without a condition, as the fallback when
    // nothing else applies.
    const QString chosen = l10n::selectPlural(QString::fromLatin1(c.locale), c.count,
                                              c.hasZero ? std::function<QString()>(form("zero")) : nullptr,
                                              c.hasOne ? std::function<QString()>(form("one")) : nullptr, form("other"));
    EXPECT_EQ(chosen, QString::fromLatin1(c.expected)) << c.locale << " " << c.count;
}

// The rows show two steps: an exact form for 0 or 1 wins if the text has one, and only then does
// the language's category count. Korean with 1 gives "one" although CLDR gives Korean just
// "other", because the text brought a one form. French with 0 and no zero form falls in the
// category "one"; if that form is missing too, the result is "other".
INSTANTIATE_TEST_SUITE_P(
    Catalogue, PluralSelectionTest,
    ::testing::Values(
        // 0 takes the zero form wherever there is one, whatever the language says of 0.
        PluralCase{"en", 0, true, true, "zero"}, PluralCase{"fr", 0, true, true, "zero"},
        PluralCase{"ja", 0, true, false, "zero"},
        // Without a zero form 0 is "other", except in French where CLDR puts 0 in "one".
        PluralCase{"en", 0, false, true, "other"}, PluralCase{"de", 0, false, true, "other"},
        PluralCase{"fr", 0, false, true, "one"}, PluralCase{"fr", 0, false, false, "other"},
        // 1 takes the one form where there is one, otherwise "other".
        PluralCase{"en", 1, false, true, "one"}, PluralCase{"ja", 1, true, false, "other"},
        PluralCase{"zh_TW", 1, true, false, "other"}, PluralCase{"ko", 1, false, true, "one"},
        // Everything else is "other", including French 2 and large counts.
        PluralCase{"fr", 2, true, true, "other"}, PluralCase{"de", 1000000, true, true, "other"},
        PluralCase{"id", 5, true, true, "other"}));

// Tests the category by itself, before it is matched with the forms a text has. French 0 as "one"
// is what makes the French row without a zero form choose "one" above, where English and German
// choose "other".
TEST(PluralSelection, UsesTheCldrCategories)
{
    EXPECT_EQ(l10n::pluralCategory(QStringLiteral("fr"), 0), QStringLiteral("one"));
    EXPECT_EQ(l10n::pluralCategory(QStringLiteral("en"), 0), QStringLiteral("other"));
    EXPECT_EQ(l10n::pluralCategory(QStringLiteral("ja"), 1), QStringLiteral("other"));
    // The tag carries a country, and the category must still come from the language part. A rule
    // looked up by the whole tag would have to know "zh_TW" as well as "zh".
    EXPECT_EQ(l10n::pluralCategory(QStringLiteral("zh_TW"), 1), QStringLiteral("other"));
    EXPECT_EQ(l10n::pluralCategory(QStringLiteral("de"), 1), QStringLiteral("one"));
}

// ---- locale lookup -------------------------------------------------------------

struct LookupCase {
    // Built from parts (language, country, script) or from a tag, so that both ways of making a
    // locale are covered by the same test.
    AppLocale locale;
    // Tag of the catalogue that must be chosen. It is often shorter than the locale's own, since
    // the country is dropped where no catalogue exists for it: fr with CA gives "fr".
    const char* expectedTag;
};

class LocaleLookupTest : public ::testing::TestWithParam<LookupCase> {};

// Asks the lookup and isSupported about the same locale, because the two must agree: a locale
// reported as unsupported must not load, and one that loads must be reported as supported.
TEST_P(LocaleLookupTest, ChoosesTheLanguageClass)
{
    const auto catalogue = lookupAppLocalizations(GetParam().locale);
    EXPECT_EQ(catalogue->localeTag(), QString::fromLatin1(GetParam().expectedTag)) << GetParam().locale.toString().toStdString();
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(GetParam().locale));
}

// For Chinese the country decides and the script doesn't: Hant without a country gives "zh", while
// zh-Hant-TW gives "zh_TW". The old code "in" leads to Indonesian, also in capitals, so the
// language is compared without regard to case. Tags are accepted with hyphens and with
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, LocaleLookupTest,
    ::testing::Values(LookupCase{AppLocale(QStringLiteral("zh"), QStringLiteral("TW")), "zh_TW"},
                      LookupCase{AppLocale(QStringLiteral("zh"), QStringLiteral("HK")), "zh"},
                      LookupCase{AppLocale(QStringLiteral("zh"), {}, QStringLiteral("Hant")), "zh"},
                      LookupCase{AppLocale(QStringLiteral("zh")), "zh"},
                      LookupCase{AppLocale(QStringLiteral("zh"), QStringLiteral("CN")), "zh"},
                      LookupCase{AppLocale(QStringLiteral("in")), "id"},
                      LookupCase{AppLocale(QStringLiteral("IN"), QStringLiteral("ID")), "id"},
                      LookupCase{AppLocale(QStringLiteral("fr"), QStringLiteral("CA")), "fr"},
                      LookupCase{AppLocale::fromTag(QStringLiteral("zh-Hant-TW")), "zh_TW"},
                      LookupCase{AppLocale::fromTag(QStringLiteral("de_DE")), "de"},
                      LookupCase{AppLocale(QStringLiteral("ja"), QStringLiteral("JP")), "ja"},
                      LookupCase{AppLocale(QStringLiteral("ko")), "ko"},
                      LookupCase{AppLocale(QStringLiteral("es"), QStringLiteral("MX")), "es"},
                      LookupCase{AppLocale(QStringLiteral("en"), QStringLiteral("US")), "en"}));

TEST(LocaleLookup, UnsupportedLanguageRaisesTheError)
{
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(AppLocale(QStringLiteral("pt"))));
    // TW selects a catalogue only together with zh. A lookup that tested the country first would
    // accept this locale and show Portuguese users Chinese.
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(AppLocale(QStringLiteral("pt"), QStringLiteral("TW"))));
    // Written as try and catch because the message is checked too; EXPECT_THROW alone would look
    // at the type and nothing more.
    try {
        lookupAppLocalizations(AppLocale(QStringLiteral("pt"), QStringLiteral("BR")));
        FAIL() << "no error for pt_BR";
    } catch (const UnsupportedLocaleError& e) {
        const QString text = QString::fromStdString(e.what());
        // Compares the beginning only, so the text after it may change. The locale appears as
        // "pt_BR", the form with an underscore, even though it was built from separate parts.
        EXPECT_TRUE(text.startsWith(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"pt_BR\". "
                                                   "This is likely an issue with the localizations generation tool.")))
            << e.what();
    }
    // The scope has to pass the lookup's error on to its caller instead of falling back to
    // English. Falling back is reserved for an unknown settings index, as the last test shows.
    EXPECT_THROW(LocalizationScope::instance().setLocale(AppLocale(QStringLiteral("pt"))), UnsupportedLocaleError);
}

TEST(LocaleLookup, SupportedLocalesAndMatching)
{
    QStringList tags;
    for (const AppLocale& l : AppLocalizationsDelegate::supportedLocales())
        tags << l.toString();
    // Compares the order as well as the content, so adding or moving a language in
    // supportedLocales() has to be repeated here.
    EXPECT_EQ(tags, QStringList({"de", "en", "es", "fr", "id", "ja", "ko", "zh", "zh_TW"}));
    EXPECT_EQ(AppLocalizationsDelegate::match(AppLocale(QStringLiteral("zh"), QStringLiteral("TW")))->toString(),
              QStringLiteral("zh_TW"));
    // match() returns the supported entry, not the locale asked for: CN is dropped because there
    // is no entry of its own for it. The result is an optional, empty for a language without a
    // catalogue, as the Portuguese check shows.
    EXPECT_EQ(AppLocalizationsDelegate::match(AppLocale(QStringLiteral("zh"), QStringLiteral("CN")))->toString(),
              QStringLiteral("zh"));
    EXPECT_FALSE(AppLocalizationsDelegate::match(AppLocale(QStringLiteral("pt"))).has_value());
    EXPECT_FALSE(AppLocalizationsDelegate::shouldReload(AppLocalizationsDelegate()));
}

TEST(LocaleLookup, TraditionalChineseFallsBackToSimplified)
{
    // The fallback is plain inheritance: a method that AppLocalizationsZhTw doesn't override runs
    // the one from AppLocalizationsZh. Checking it at compile time means that a changed base class
    // stops the build instead of changing texts unnoticed.
    static_assert(std::is_base_of_v<AppLocalizationsZh, AppLocalizationsZhTw>);
    const AppLocalizationsZh zh;
    const AppLocalizationsZhTw zhTw;
    const AppLocalizationsEn en;
    // Whatever Traditional Chinese does not word itself comes from Simplified
    // Chinese, never from English and never empty.
    for (const l10n::KeyInfo& info : l10n::catalogueKeys()) {
        // Makes one value per placeholder, in the declared order, so that every key can be called
        // without knowing its signature. For a count, 2 leads to the other form in all three
        // catalogues, so the same kind of sentence is compared.
        QVariantList values;
        for (const auto& p : info.placeholders)
            values.append(p.type == l10n::PlaceholderType::text ? QVariant(QStringLiteral("x")) : QVariant(qint64(2)));
        const QString key = QString::fromLatin1(info.key);
        // No accessor and an empty text both end up as an empty string, and the next line rejects
        // both. The key name in the message is the only hint to which text it was.
        const QString traditional = l10n::callAccessor(zhTw, key, values).value_or(QString());
        EXPECT_FALSE(traditional.isEmpty()) << info.key;
        const QString simplified = l10n::callAccessor(zh, key, values).value_or(QString());
        const QString english = l10n::callAccessor(en, key, values).value_or(QString());
        // Equal texts are not wrong in themselves: "---" and "PIN" are the same in each language.
        // They count as an English leftover only when Simplified Chinese has a wording of its own,
        // which inheritance should then have supplied.
        if (traditional == english) {
            EXPECT_EQ(simplified, english) << info.key << ": Traditional Chinese shows English";
        }
    }
}

// ---- the interface language of the window process --------------------------------

class LocalizationScopeTest : public ::testing::Test {
protected:
    // Gives each test fresh singletons. The first test depends on this: it expects no catalogue
    // before the installation, which would fail if an earlier test's scope were still in place.
    void SetUp() override
    {
        // Copies the reader out of its static holder, since it outlives the test and a replacement
        // would otherwise carry over into the following tests.
        savedReader = LocalizationScope::readUiLanguageIndex.function();
        LocalizationScope::resetInstance();
        // The fixture's members, env among them, are constructed before SetUp runs. The
        // Preferences object created after this reset therefore starts with the temporary
        // environment already in place.
        Preferences::resetInstance();
    }
    // Runs while the members still exist, so both singletons are dropped before env is destroyed.
    // GoogleTest also calls it after a failed ASSERT in the test body, so the reader is restored
    // then too.
    void TearDown() override
    {
        LocalizationScope::readUiLanguageIndex = savedReader;
        LocalizationScope::resetInstance();
        Preferences::resetInstance();
    }
    TempEnvironment env;
    // Holds the reader between SetUp and TearDown; the tests themselves don't use it.
    std::function<int()> savedReader;
};

TEST_F(LocalizationScopeTest, InstallsTheStoredLanguageAtStart)
{
    // Before a language is installed there is no catalogue, and of() answers with a null pointer
    // rather than with English. Code that runs this early has to check for it.
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);
    // The number is written out because it is what lies in the stored settings: 5 has to keep
    // meaning Traditional Chinese. Reordering the languages would change the choice of people who
    // have already stored one.
    ASSERT_TRUE(Preferences::instance().setInt(QStringLiteral("tovir.uiLanguage"), 5));
    LocalizationScope::instance().installFromSetting();
    // Has to stop the test, because the next line calls a method through this pointer.
    ASSERT_NE(AppLocalizations::of(nullptr), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr)->localeTag(), QStringLiteral("zh_TW"));
}

// Qt's own texts of dates and numbers follow the stored language from the
// start, as they do after a switch in the settings.
TEST_F(LocalizationScopeTest, TheStoredLanguageIsTheDefaultLocaleAtStart)
{
    // A default-constructed QLocale is a copy of the current default. It is taken before the
    // language changes, so that the last line can put back a setting that belongs to the whole
    // process.
    const QLocale before;
    ASSERT_TRUE(Preferences::instance().setInt(QStringLiteral("tovir.uiLanguage"), static_cast<int>(UILanguage::spanish)));
    LocalizationScope::instance().installFromSetting();
    // QLocale() picks up the default at the moment it is constructed, so a new one is made for
    // each check. An object created before the switch would keep its old language.
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    EXPECT_EQ(QLocale().monthName(12), QStringLiteral("diciembre"));
    LocalizationScope::instance().applyUiLanguage(static_cast<int>(UILanguage::german));
    // The decimal comma shows that the second route, a change while running, updates the default
    // locale too. With Spanish only installed at the start, this line alone could not tell them
    // apart, since Spanish also writes a comma; the month name above identifies Spanish.
    EXPECT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
    QLocale::setDefault(before);
}

// Nothing is stored, because SetUp has just reset the preferences. The installation must still
// leave a usable catalogue, so of() is dereferenced without a check.
TEST_F(LocalizationScopeTest, MissingSettingMeansEnglish)
{
    LocalizationScope::instance().installFromSetting();
    EXPECT_EQ(AppLocalizations::of(nullptr)->localeTag(), QStringLiteral("en"));
    EXPECT_EQ(AppLocalizations::of(nullptr)->cancel(), QStringLiteral("Cancel"));
}

TEST_F(LocalizationScopeTest, ChangingTheLanguageSwitchesCatalogueAndQtTranslations)
{
    LocalizationScope& scope = LocalizationScope::instance();
    // Has to be connected before the first change, or the count below would miss a signal.
    QSignalSpy changed(&scope, &LocalizationScope::changed);
    scope.applyUiLanguage(0);
    // Without a translation for this context, QCoreApplication::translate returns the source text.
    // That makes it the baseline for the German and Chinese checks.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    scope.applyUiLanguage(static_cast<int>(UILanguage::german));
    // One signal for each of the two calls so far, the first with index 0 and the second with
    // German. The first counts even though it chooses English, the language a missing setting
    // gives.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(AppLocalizations::of(nullptr)->localeTag(), QStringLiteral("de"));
    // Qt's own translations come from files installed on the system, not from the catalogue.
    // Stopping here with a message separates a missing package from a fault in switching.
    ASSERT_TRUE(scope.qtTranslationsLoaded()) << "qt6-translations-l10n is not installed";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    scope.applyUiLanguage(static_cast<int>(UILanguage::chineseTraditional));
    EXPECT_EQ(AppLocalizations::of(nullptr)->localeTag(), QStringLiteral("zh_TW"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

    scope.applyUiLanguage(static_cast<int>(UILanguage::english));
    // English uses Qt's source texts, so no translation file is loaded and false is the correct
    // state here, not a failure.
    EXPECT_FALSE(scope.qtTranslationsLoaded());
    // Qt asks the installed translators from the newest to the oldest. "Cancel" can come back only
    // when both the Chinese and the German one have been removed; a leftover would show "取消" or
    // "Abbrechen".
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // An index that no language has falls back to English.
    scope.applyUiLanguage(42);
    // The unknown index raises no error, unlike setLocale with an unsupported locale, which
    // throws. A damaged setting therefore can't keep the window from getting a language.
    EXPECT_EQ(scope.locale().toString(), QStringLiteral("en"));
}

} // namespace
} // namespace cirrodesk::test
