// The mount option form in a small host that plays the dialog's part: it
// owns the form values, applies every change and rebuilds the form.
#include "ui/mounts/mount_form_body.h"
#include "ui/mounts/mount_form_note.h"
#include "ui/mounts/mount_group_nav.h"
#include "ui/mounts/mount_kind_selector.h"
#include "ui/mounts/mount_option_field.h"
#include "ui/mounts/mount_refresh_interval_field.h"

#include "l10n/app_localizations_en.h"
#include "mounts/mount_form_hints.h"
#include "mounts/mount_form_storage.h"

#include "support/text.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Control runs in a loop: a field calls a callback from inputs(), the callback edits form, and
// rebuild() derives fresh inputs from form and hands them to the body. All of this happens within
// the one key press or click, so a test can check form, changes and the widgets straight after the
// event.
class MountFormHost : public QWidget {
public:
    explicit MountFormHost(MountFormValues values, const QString& platform = s("linux"), const QString& customFlags = {})
        : form(std::move(values))
        , hidden(hiddenMountFlags(platform))
        , custom(customFlags)
    {
        resize(900, 640);
        auto* column = new QVBoxLayout(this);
        // The selector's callback only records the chosen kind. It does not touch form, so
        // clicking a card in this host leaves the option values as they are.
        kinds = new MountKindSelector(form.kind, mediaAvailable, en.mountMediaNeedsNfsmount(),
                                      [this](const QString& kind) { chosenKinds.append(kind); }, this);
        column->addWidget(kinds);
        basic = new QLineEdit(s("remote:path"));
        cacheFolder = new QLineEdit(s("/var/cache/rclone"));
        customFlagsField = new QLineEdit(custom);
        // Refresh changes bypass onChanged and therefore never appear in changes. They still end
        // in rebuild(), like every other edit.
        refresh = new MountRefreshIntervalField({ form.refreshIntervalSec, false, false }, [this](qint64 seconds) {
            applyRefreshInterval(form, seconds, false);
            rebuild();
        });
        // The body has to come after the section widgets, because inputs() copies their pointers
        // and those members hold no valid value until the lines above have run.
        body = new MountFormBody(inputs(), this);
        column->addWidget(body, 1);
    }

    // Derives a complete set of inputs from the current members on each call. Nothing is cached,
    // so a test may change a member directly and the next rebuild() picks it up.
    MountFormBody::Inputs inputs()
    {
        MountFormBody::Inputs in;
        in.form = form;
        in.hiddenFlags = hidden;
        in.overriddenFlags = flagsOverriddenByCustomFlags(custom);
        in.placeholders = mountOptionHints(en, engineValues);
        MountNoteInputs notes;
        notes.cacheWarning = cacheWarning;
        notes.changeNotify = false;
        // The stale-cache note is judged on the values as they would be saved, not on the raw text
        // in the form.
        notes.dirCacheStale = dirCacheStaleWarning(formValuesForSave(form, false, true));
        // The engine's chunk size is passed along with the form and the custom flags. engineValues
        // holds only dir-cache-time, so this lookup finds no entry.
        notes.chunkStreamsMemory = chunkStreamsMemoryWarning(form, custom, engineValues.value(s("vfs-read-chunk-size")));
        in.notes = mountOptionNotes(en, notes);
        in.onChanged = [this](const QString& flag, std::optional<QString> value) {
            changes.append(flag + s("=") + value.value_or(s("<none>")));
            setFormValue(form, flag, value.value_or(QString()));
            rebuild();
        };
        // Resets are not added to changes, so a test has to check them through the form or the
        // widgets.
        in.onReset = [this](const QString& flag) {
            resetFlagToPreset(form, flag);
            rebuild();
        };
        in.basicSection = basic;
        in.cacheFolderSection = cacheFolder;
        in.refreshIntervalField = refresh;
        in.customFlagsSection = customFlagsField;
        return in;
    }

    // The refresh field reaches the body only as a widget pointer, so its state has to be set here
    // separately. setInputs() alone would hand over the field with its old interval.
    void rebuild()
    {
        refresh->setState({ form.refreshIntervalSec, false, false });
        body->setInputs(inputs());
    }

    // Switches groups the way a user does, by clicking the navigation entry. ASSERT_NE returns
    // from this helper only: with an unknown group name the failure is recorded, but the calling
    // test carries on with the old group.
    void select(const char* group)
    {
        auto* entry = body->findChild<QPushButton*>(s("mountGroup-") + s(group));
        ASSERT_NE(entry, nullptr) << group;
        QTest::mouseClick(entry, Qt::LeftButton);
    }

    template <class T>
    T* find(const QString& name) const
    {
        return findChild<T*>(name);
    }

    // Lists the flags on screen in widget tree order, which the tests compare with the expected
    // field order. isVisible() also needs every ancestor to be shown, so the list is empty until
    // the host has been shown.
    QStringList shownFields() const
    {
        QStringList flags;
        for (const MountOptionField* field : findChildren<MountOptionField*>())
            if (field->isVisible())
                flags.append(field->spec().flagText());
        return flags;
    }

    AppLocalizationsEn en;
    MountFormValues form;
    QStringList hidden;
    QString custom;
    // One known engine value is enough to tell the two placeholder texts apart: dir-cache-time
    // shows "Engine value: 5m", while attr-timeout has no entry and shows "rclone default: 1s".
    MountValueMap engineValues { { s("dir-cache-time"), s("5m") } };
    // Read on each inputs() call, so a value set after construction appears only with the next
    // rebuild.
    std::optional<MediaCacheWarning> cacheWarning;
    // Read once, when the constructor builds the selector. Changing it later has no effect on the
    // cards.
    bool mediaAvailable = true;
    QStringList chosenKinds;
    // One "flag=value" entry per onChanged call, oldest first.
    QStringList changes;
    MountKindSelector* kinds;
    QLineEdit* basic;
    QLineEdit* cacheFolder;
    QLineEdit* customFlagsField;
    MountRefreshIntervalField* refresh;
    MountFormBody* body;
};

// Media values just as the preset gives them, so the playback group starts without a modified dot.
// Read-ahead starts at the preset's 2G, the value a reset returns to.
MountFormValues mediaValues()
{
    return applyKindChange(60, s("media"), mediaPreset(std::nullopt, s("50G"), false, s("Movies"), true, 60));
}

// An empty list means no error, but also a field that is not on screen. The host must be shown and
// the flag's group selected before an empty result says anything about the value.
QStringList errorLines(const MountFormHost& host, const QString& flag)
{
    auto* label = host.find<QLabel>(s("mountErrors-") + flag);
    if (!label || !label->isVisible())
        return {};
    return label->text().split(QLatin1Char('\n'));
}

TEST(MountFormBodyTest, TypingShowsErrorsAtOnceAndClearingShowsTheRequiredLine)
{
    MountFormHost host(MountFormValues::newMount());
    host.show();
    EXPECT_EQ(host.body->selectedGroup(), MountOptionGroup::basic);
    EXPECT_TRUE(host.basic->isVisible());
    // A rebuild while the user types in the dialog's own section keeps it
    // where it is, with the focus.
    host.activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus checks below would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    host.basic->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.basic->hasFocus(); }));
    host.rebuild();
    EXPECT_TRUE(host.basic->hasFocus());
    EXPECT_TRUE(host.basic->isVisible());
    host.select("listing");
    EXPECT_FALSE(host.basic->isVisible());
    EXPECT_TRUE(host.refresh->isVisible());
    EXPECT_EQ(host.shownFields(), QStringList({ s("dir-cache-time"), s("poll-interval"), s("vfs-refresh"), s("attr-timeout") }));

    auto* editor = host.find<QLineEdit>(s("mountOpt-dir-cache-time"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), s("5m"));
    editor->clear();
    QTest::keyClicks(editor, s("5x"));
    EXPECT_EQ(errorLines(host, s("dir-cache-time")),
              QStringList({ s("Invalid value"), s("Expected form: 5m, 1h30m, 720h") }));
    EXPECT_EQ(host.form.values.value(s("dir-cache-time")), s("5x"));
    // The invalid text is stored in the form as typed rather than refused, so saving has to be
    // blocked by this separate check.
    EXPECT_FALSE(mountFormCanSave(host.form, host.hidden));
    // The field kept the same editor through the rebuilds.
    EXPECT_EQ(host.find<QLineEdit>(s("mountOpt-dir-cache-time")), editor);

    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(errorLines(host, s("dir-cache-time")), QStringList({ s("This value is required") }));
    EXPECT_FALSE(host.form.values.contains(s("dir-cache-time")));
    EXPECT_EQ(editor->placeholderText(), s("Engine value: 5m"));
    EXPECT_EQ(host.changes.last(), s("dir-cache-time=<none>"));

    // Blanks being typed are not eaten by the trimmed value coming back.
    QTest::keyClicks(editor, s("1h "));
    EXPECT_EQ(editor->text(), s("1h "));
    EXPECT_EQ(host.form.values.value(s("dir-cache-time")), s("1h"));
    EXPECT_TRUE(errorLines(host, s("dir-cache-time")).isEmpty());

    // Optional fields may stay empty; other kinds have their own hint line.
    auto* attr = host.find<QLineEdit>(s("mountOpt-attr-timeout"));
    EXPECT_EQ(attr->placeholderText(), s("rclone default: 1s"));
    // Editors belong to the selected group. Pointers fetched from the listing group, such as
    // editor and attr, must not be used after this switch.
    host.select("permissions");
    QTest::keyClicks(host.find<QLineEdit>(s("mountOpt-uid")), s("1.5"));
    EXPECT_EQ(errorLines(host, s("uid")), QStringList({ s("Invalid value"), s("Expected form: a whole number, e.g. 8") }));
    QTest::keyClicks(host.find<QLineEdit>(s("mountOpt-umask")), s("9"));
    // Only the second line is compared. value(1) gives an empty string when there are fewer lines,
    // so a missing hint fails the check instead of reading out of range.
    EXPECT_EQ(errorLines(host, s("umask")).value(1), s("Expected form: 3-4 octal digits, e.g. 644, 0755"));
    host.select("cache");
    EXPECT_TRUE(host.cacheFolder->isVisible());
    QLineEdit* size = host.find<QLineEdit>(s("mountOpt-vfs-cache-max-size"));
    // The preset text is selected first so that typing replaces it instead of adding to it.
    size->selectAll();
    QTest::keyClicks(size, s("lots"));
    EXPECT_EQ(errorLines(host, s("vfs-cache-max-size")).value(1), s("Expected form: 16M, 2G, off"));
    // The fields of a group left behind are gone.
    EXPECT_EQ(host.find<QLineEdit>(s("mountOpt-uid")), nullptr);
}

TEST(MountFormBodyTest, DropdownsOfferTheirChoices)
{
    MountFormValues values = MountFormValues::newMount();
    // Choices are matched by case: "Full" is not the valid "full", so it is kept as a fifth choice
    // and flagged as invalid. The saved value stays visible instead of silently turning into
    // another mode.
    values.values.set(s("vfs-cache-mode"), s("Full"));
    MountFormHost host(values);
    host.show();
    host.select("cache");
    auto* modeField = host.body->field(s("vfs-cache-mode"));
    ASSERT_NE(modeField, nullptr);
    EXPECT_EQ(modeField->choices(), QStringList({ s("off"), s("minimal"), s("writes"), s("full"), s("Full") }));
    EXPECT_EQ(modeField->dropdown()->count(), 5);
    EXPECT_EQ(modeField->dropdown()->currentText(), s("Full"));
    EXPECT_EQ(errorLines(host, s("vfs-cache-mode")), QStringList({ s("Invalid value") }));

    // Choosing a valid mode clears the error and drops the odd choice.
    modeField->dropdown()->activated(2);
    EXPECT_EQ(host.form.values.value(s("vfs-cache-mode")), s("writes"));
    EXPECT_EQ(modeField->dropdown()->count(), 4);
    EXPECT_EQ(modeField->dropdown()->currentText(), s("writes"));
    EXPECT_TRUE(errorLines(host, s("vfs-cache-mode")).isEmpty());

    host.select("write");
    EXPECT_EQ(host.body->field(s("read-only"))->choices(), QStringList({ s("true"), s("false") }));
    host.select("playback");
    MountOptionField* noSeek = host.body->field(s("no-seek"));
    // An optional switch has an extra first entry that stands for no value and is labelled with
    // the rclone default. read-only above has no such entry and must be either true or false.
    EXPECT_EQ(noSeek->choices(), QStringList({ s(""), s("true"), s("false") }));
    EXPECT_EQ(noSeek->dropdown()->itemText(0), s("rclone default: false"));
    EXPECT_EQ(noSeek->dropdown()->currentIndex(), 0);
    noSeek->dropdown()->activated(1);
    EXPECT_EQ(host.form.values.value(s("no-seek")), s("true"));
    noSeek->dropdown()->activated(0);
    EXPECT_FALSE(host.form.values.contains(s("no-seek")));
    EXPECT_EQ(host.changes.last(), s("no-seek=<none>"));
}

TEST(MountFormBodyTest, AHostHidesItsOptionsAndCustomFlagsMarkOverriddenOnes)
{
    // The platform is passed in as text, so the Windows and macOS forms can both be tested on
    // whichever system runs the tests.
    MountFormHost windows(MountFormValues::newMount(), s("windows"), s("--dir-perms 0700"));
    windows.show();
    windows.select("permissions");
    EXPECT_EQ(windows.shownFields(), QStringList({ s("file-perms"), s("dir-perms") }));
    // An overridden field stays in the form and only gets a mark. The custom flags name
    // --dir-perms alone, so file-perms remains unmarked.
    EXPECT_TRUE(windows.find<QLabel>(s("mountOverridden-dir-perms"))->isVisible());
    EXPECT_FALSE(windows.find<QLabel>(s("mountOverridden-file-perms"))->isVisible());
    EXPECT_EQ(windows.find<QLabel>(s("mountOverridden-dir-perms"))->text(), s("Overridden by Custom Flags"));
    windows.select("other");
    EXPECT_TRUE(windows.customFlagsField->isVisible());

    MountFormHost mac(MountFormValues::newMount(), s("macos"));
    mac.show();
    mac.select("permissions");
    EXPECT_EQ(mac.shownFields(),
              QStringList({ s("file-perms"), s("dir-perms"), s("link-perms"), s("umask"), s("uid"), s("gid") }));
    EXPECT_EQ(mac.find<QWidget>(s("mountGroupBody-permissions"))->objectName(), s("mountGroupBody-permissions"));
}

TEST(MountFormBodyTest, AMediaMountMarksModifiedValuesAndResetsThem)
{
    MountFormHost host(mediaValues());
    host.cacheWarning = MediaCacheWarning::lowSpace;
    host.show();
    // The constructor has already built the inputs without the warning set above, so a rebuild is
    // needed to bring it into the form.
    host.rebuild();
    auto* dot = host.find<QLabel>(s("mountGroupDot-playback"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isVisible());

    host.select("playback");
    EXPECT_FALSE(host.find<QToolButton>(s("mountOptReset-vfs-read-ahead"))->isVisible());
    QLineEdit* readAhead = host.find<QLineEdit>(s("mountOpt-vfs-read-ahead"));
    readAhead->selectAll();
    QTest::keyClicks(readAhead, s("4G"));
    EXPECT_TRUE(dot->isVisible());
    EXPECT_FALSE(host.find<QLabel>(s("mountGroupDot-cache"))->isVisible());
    QToolButton* reset = host.find<QToolButton>(s("mountOptReset-vfs-read-ahead"));
    ASSERT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->toolTip(), s("Reset to preset value"));

    // Eight parallel streams of the default chunk size warn under the field.
    QLineEdit* streams = host.find<QLineEdit>(s("mountOpt-vfs-read-chunk-streams"));
    streams->selectAll();
    QTest::keyClicks(streams, s("8"));
    // This edits the form directly, past onChanged, so the host has to be rebuilt by hand. With
    // the size gone from both the form and engineValues, the warning has to work from the default.
    host.form.values.remove(s("vfs-read-chunk-size"));
    host.rebuild();
    auto* note = host.find<MountFormNote>(s("mountNote-vfs-read-chunk-streams"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith(s("Parallel reads use more memory")));

    // The click runs onReset, which restores the preset in the form and rebuilds. The editor and
    // the button fetched earlier are still the live ones, as the group has not changed since.
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(readAhead->text(), s("2G"));
    EXPECT_FALSE(host.find<QToolButton>(s("mountOptReset-vfs-read-ahead"))->isVisible());

    host.select("cache");
    auto* lowSpace = host.find<MountFormNote>(s("mountNote-vfs-cache-max-size"));
    ASSERT_NE(lowSpace, nullptr);
    EXPECT_EQ(lowSpace->text(), s("The cache disk is low on free space."));
    EXPECT_EQ(host.find<MountFormNote>(s("mountNote-vfs-read-chunk-streams")), nullptr);
}

TEST(MountFormBodyTest, RefreshIntervalOffersItsChoicesAndAnOddSavedOne)
{
    AppLocalizationsEn en;
    // Declared before the field because the field's callback holds a reference to it, so it has to
    // outlive the field.
    QList<qint64> chosen;
    MountRefreshIntervalField field({ 7200, false, false }, [&](qint64 seconds) { chosen.append(seconds); });
    field.show();
    QComboBox* dropdown = field.dropdown();
    // The first six intervals are the fixed choices. 7200 is not among them, so it is added at the
    // end, index 6, and labelled in plain seconds.
    EXPECT_EQ(field.choices(), (QList<qint64> { 0, 60, 300, 900, 1800, 3600, 7200 }));
    EXPECT_EQ(dropdown->count(), 7);
    EXPECT_EQ(dropdown->itemText(6), s("7200s"));
    EXPECT_EQ(dropdown->currentText(), s("7200s"));
    EXPECT_EQ(dropdown->itemText(0), s("Off"));
    EXPECT_EQ(dropdown->itemText(5), s("Every hour"));
    dropdown->activated(2);
    EXPECT_EQ(chosen, (QList<qint64> { 300 }));

    // With the third member set, the dropdown is disabled and reads "Off" even though 300 seconds
    // is passed in, since no refresh can run in that state.
    field.setState({ 300, false, true });
    EXPECT_FALSE(dropdown->isEnabled());
    EXPECT_EQ(dropdown->currentText(), s("Off"));
    EXPECT_TRUE(field.findChild<QLabel*>(s("mountRefreshUnavailable"))->isVisible());
    EXPECT_EQ(field.findChild<QLabel*>(s("mountRefreshUnavailable"))->text(), s("Not available with cmount."));

    // With the second member set, the dropdown is hidden altogether and a label explains that
    // changes are reported by the remote.
    field.setState({ 0, true, false });
    EXPECT_FALSE(dropdown->isVisible());
    auto* automatic = field.findChild<QLabel*>(s("mountRefreshAuto"));
    EXPECT_TRUE(automatic->isVisible());
    EXPECT_EQ(automatic->text(), s("This remote reports changes, so new files appear automatically."));
    // An interval without a wording of its own falls back to its seconds, so 90 gives "90s" while
    // 3600 gives "Every hour".
    EXPECT_EQ(mountRefreshIntervalLabel(en, 90), s("90s"));
}

TEST(MountFormBodyTest, TheDisabledMediaCardExplainsWhy)
{
    AppLocalizationsEn en;
    QStringList chosen;
    MountKindSelector selector(s("general"), false, en.mountMediaNeedsNfsmount(),
                               [&](const QString& kind) { chosen.append(kind); });
    selector.resize(700, 120);
    selector.show();
    MountKindCard* media = selector.findChild<MountKindCard*>(s("mountKind-media"));
    MountKindCard* general = selector.findChild<MountKindCard*>(s("mountKind-general"));
    ASSERT_TRUE(media && general);
    EXPECT_FALSE(media->isEnabled());
    EXPECT_FALSE(media->isSelected());
    EXPECT_TRUE(general->isSelected());
    EXPECT_EQ(media->toolTip(), s("Media playback needs nfsmount, which this rclone does not offer."));

    // Hovering shows the explanation even though the card is disabled.
    const QPoint centre = media->rect().center();
    QHelpEvent help(QEvent::ToolTip, centre, media->mapToGlobal(centre));
    // The help event goes straight to the card, so the test does not depend on a real cursor or on
    // the hover delay.
    QApplication::sendEvent(media, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), s("Media playback needs nfsmount, which this rclone does not offer."));
    // Tooltips are shared by the whole application, so this one is hidden before the test goes on.
    QToolTip::hideText();

    // The disabled card ignores the click, which is why the list below holds only "general".
    QTest::mouseClick(media, Qt::LeftButton);
    QTest::mouseClick(general, Qt::LeftButton); // the current kind can be chosen again
    EXPECT_EQ(chosen, QStringList({ s("general") }));

    // Making the kind available also clears the explanation. The same card objects are updated in
    // place, so the pointers fetched above stay usable.
    selector.setState(s("media"), true, QString());
    EXPECT_TRUE(media->isEnabled());
    EXPECT_TRUE(media->isSelected());
    EXPECT_FALSE(general->isSelected());
    EXPECT_TRUE(media->toolTip().isEmpty());
    QTest::mouseClick(media, Qt::LeftButton);
    EXPECT_EQ(chosen.last(), s("media"));
    // An unknown kind falls back to the general description.
    EXPECT_EQ(mountKindDescription(en, s("other")), en.mountKindGeneralDescription());
}

// Saves a picture of the form for a look when CIRRODESK_MOUNT_FORM_SHOT names
// a folder (run under xvfb-run with QT_QPA_PLATFORM=xcb for real fonts).
TEST(MountFormBodyTest, RendersTheFormForALook)
{
    MountFormValues values = mediaValues();
    // Together these values put the special states into the pictures: a modified read-ahead in the
    // playback group, and an invalid dir-cache-time and an overridden poll-interval in the listing
    // group.
    setFormValue(values, s("vfs-read-ahead"), s("4G"));
    setFormValue(values, s("dir-cache-time"), s("5x"));
    MountFormHost host(values, s("linux"), s("--poll-interval 30s"));
    host.show();
    host.select("listing");
    const QImage listing = host.grab().toImage();
    // Without the environment variable, this null check is the only assertion on the pictures;
    // their content is not compared with anything.
    EXPECT_FALSE(listing.isNull());
    host.select("playback");
    const QImage playback = host.grab().toImage();
    if (const QString folder = qEnvironmentVariable("CIRRODESK_MOUNT_FORM_SHOT"); !folder.isEmpty()) {
        // save() does not create folders, so the test fails here if the named folder does not
        // exist.
        EXPECT_TRUE(listing.save(folder + s("/mount_form_listing.png")));
        EXPECT_TRUE(playback.save(folder + s("/mount_form_playback.png")));
    }
}

} // namespace
