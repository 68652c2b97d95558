// The scheduling section, its cron field inputs and the schedule dialog.
#include "ui/schedule/cron_field_input.h"
#include "ui/schedule/schedule_preview_views.h"
#include "ui/schedule/scheduling_dialog.h"
#include "ui/schedule/scheduling_widget.h"

#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "l10n/localization_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

using namespace cirrodesk;

namespace {

QDateTime schedUiTime(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// Joins the number and the time of each row as "1|2026-04-01 02:30", so one list comparison covers
// both columns. A row without a time ends in the bar, as in "5|". Both cells must exist in every
// row, since the items are read without a check.
QStringList schedUiRunColumn(QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, 0)->text() + QStringLiteral("|") + table->item(row, 1)->text());
    return texts;
}

QStringList schedUiTabLabels(QTabBar* tabs)
{
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels.append(tabs->tabText(i));
    return labels;
}

} // namespace

TEST(CronFieldInputTest, TheFieldRefusesEditsOutsideItsSyntaxAndBounds)
{
    QLineEdit field;
    QWidget* row = buildNumberInputField(QStringLiteral("Minute"), &field, 0, 59);
    // The row has no parent widget, so the unique_ptr deletes it at the end of the test.
    std::unique_ptr<QWidget> owner(row);
    field.setParent(nullptr); // the row would delete the stack object
    const auto hint = row->findChild<QLabel*>(QStringLiteral("rangeHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("( 0 to 59 )"));

    field.setFocus();
    // The next lines build one text key by key, and a refused key leaves it as it was. "0-5" and
    // "9/" give "0-59/", the 0 is dropped, and "15,6" gives "0-59/15,6".
    QTest::keyClicks(&field, QStringLiteral("0-5"));
    QTest::keyClicks(&field, QStringLiteral("9/"));
    QTest::keyClicks(&field, QStringLiteral("0")); // a step of 0 is refused
    QTest::keyClicks(&field, QStringLiteral("15,6"));
    // The bound applies to the number being typed, not to the single digit: the 6 would become 60,
    // above 59.
    QTest::keyClicks(&field, QStringLiteral("0")); // 60 is refused
    QTest::keyClicks(&field, QStringLiteral("*a ")); // other characters too
    EXPECT_EQ(field.text(), QStringLiteral("0-59/15,6"));

    QLineEdit untidy;
    untidy.setText(QStringLiteral("1 , ,2,"));
    // Empty entries and blanks go, so "1 , ,2," becomes "1,2". The result is returned and also
    // written back into the field.
    EXPECT_EQ(tidyScheduleController(&untidy), QStringLiteral("1,2"));
    EXPECT_EQ(untidy.text(), QStringLiteral("1,2"));
    // The cursor ends up behind the last character of the shortened text.
    EXPECT_EQ(untidy.cursorPosition(), 3);
}

TEST(SchedulingWidgetTest, PreviewTabsAndRunTable)
{
    SchedulingWidget section({});
    section.setScheduleEnabled(true);
    QTableWidget* table = section.runTable()->table();
    QTabBar* tabs = section.calendarPanel()->tabs();

    // An empty preview: no tabs, ten numbered rows without times.
    ASSERT_EQ(table->rowCount(), 10);
    EXPECT_EQ(tabs->count(), 0);
    // The rows are numbered from 1, so the row at index 9 shows 10.
    EXPECT_EQ(table->item(9, 0)->text(), QStringLiteral("10"));
    EXPECT_TRUE(table->item(0, 1)->text().isEmpty());

    // Four run times fill the first four rows.
    SchedulePreview preview = computeSchedulePreview({ QStringLiteral("30"), QStringLiteral("2"), {}, QStringLiteral("1"), {} },
                                                     schedUiTime(2026, 3, 10, 12, 0));
    // The fourth text is the day of the month, so this schedule runs on the 1st at 02:30; empty
    // texts set no limit. Cutting the run times to four leaves a preview shorter than the table.
    preview.nextRunTimes = preview.nextRunTimes.mid(0, 4);
    section.setPreview(preview);
    // The preview starts on 10 March, after that month's run, so April comes first. The fifth row
    // keeps its number and has no time.
    EXPECT_EQ(schedUiRunColumn(table).mid(0, 5),
              QStringList({ "1|2026-04-01 02:30", "2|2026-05-01 02:30", "3|2026-06-01 02:30", "4|2026-07-01 02:30", "5|" }));
    // Three tabs stand against four run times: July is in the table but gets no tab.
    EXPECT_EQ(schedUiTabLabels(tabs), QStringList({ "04", "05", "06" }));
    // A new preview opens on the month of its first tab.
    EXPECT_EQ(section.calendarPanel()->calendar()->monthShown(), 4);
    // Days are marked as year * 10000 + month * 100 + day, so 1 May 2026 is 20260501.
    EXPECT_TRUE(section.calendarPanel()->calendar()->markedDays().contains(20260501));

    // Months across a new year carry their year.
    const SchedulePreview turn = computeSchedulePreview({ QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("15"), {} },
                                                        schedUiTime(2025, 12, 1, 0, 0));
    section.setPreview(turn);
    // Once the months span two years, all labels carry the year, including those that would be
    // clear without it.
    EXPECT_EQ(schedUiTabLabels(tabs), QStringList({ "2025-12", "2026-01", "2026-02" }));

    // The spy is attached after the preview is set, so it counts the click alone.
    QSignalSpy selected(&section, &SchedulingWidget::monthSelected);
    // Emitting the tab bar's signal stands for a mouse click on the third tab and needs no visible
    // widget.
    emit tabs->tabBarClicked(2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toInt(), 2);
}

TEST(SchedulingWidgetTest, EnableBoxSimulateAndModeSwitch)
{
    SchedulingWidget section({});
    QSignalSpy toggled(&section, &SchedulingWidget::toggled);
    QSignalSpy simulate(&section, &SchedulingWidget::simulateRequested);
    QSignalSpy mode(&section, &SchedulingWidget::modeChanged);
    // The section must be shown, because isVisible() is false for the children of a hidden window
    // and the panel checks below rely on it.
    section.show();

    ASSERT_NE(section.toggle(), nullptr);
    EXPECT_FALSE(section.simulateButton()->isEnabled());
    // click() on a disabled button has no effect, so the signal count must stay 0.
    section.simulateButton()->click();
    EXPECT_EQ(simulate.count(), 0);
    section.toggle()->click();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.first().first().toBool());
    // The click above merely reported the wish. The host answers with this call, and that is what
    // enables the simulate button.
    section.setScheduleEnabled(true);
    EXPECT_TRUE(section.toggle()->isChecked());
    section.simulateButton()->click();
    EXPECT_EQ(simulate.count(), 1);

    // Advanced: the five fields; simple: the panel instead.
    section.setUiMode(ScheduleUiMode::advanced);
    EXPECT_TRUE(section.fieldsPanel()->isVisible());
    EXPECT_FALSE(section.simplePanel()->isVisible());
    // Pressing the mode button sends modeChanged and leaves the panels alone; the switch comes
    // with setUiMode below.
    section.modeButton(ScheduleUiMode::simple)->click();
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode.first().first().value<ScheduleUiMode>(), ScheduleUiMode::simple);
    EXPECT_TRUE(section.fieldsPanel()->isVisible()); // until the host switches
    section.setUiMode(ScheduleUiMode::simple);
    EXPECT_FALSE(section.fieldsPanel()->isVisible());
    EXPECT_TRUE(section.simplePanel()->isVisible());

    section.setFields({ QStringLiteral("5"), QStringLiteral("1"), {}, {}, QStringLiteral("2") });
    // The texts come back as they were set, with the empty ones still empty.
    EXPECT_EQ(section.fields(), (CronFieldTexts { QStringLiteral("5"), QStringLiteral("1"), {}, {}, QStringLiteral("2") }));
}

TEST(SchedulingWidgetTest, TheBatchEditorsSection)
{
    // With all three options off, the enable box, the mode buttons, the simple panel and the
    // surrounding container are not created at all. Their accessors return null, which callers
    // have to expect.
    SchedulingWidget section({ false, false, false });
    section.show();
    EXPECT_EQ(section.toggle(), nullptr);
    EXPECT_EQ(section.modeButton(ScheduleUiMode::simple), nullptr);
    EXPECT_EQ(section.simplePanel(), nullptr);
    EXPECT_TRUE(section.fieldsPanel()->isVisible());
    // There is no enable box in this form, so simulating is possible without a call to
    // setScheduleEnabled.
    EXPECT_TRUE(section.simulateButton()->isEnabled());
    EXPECT_EQ(section.findChild<CustomContainerInDlg*>(), nullptr);
}

TEST(SchedulingWidgetTest, SimplePanelReportsEveryChange)
{
    SchedulingWidget section({});
    section.setUiMode(ScheduleUiMode::simple);
    section.show();
    QList<SchedulePreset> changes;
    // Plays the host: each reported preset is noted and handed straight back. The counts below
    // also show that setPreset itself reports nothing, or the list would grow by more than one per
    // click.
    QObject::connect(&section, &SchedulingWidget::presetChanged, [&](const SchedulePreset& preset) {
        changes.append(preset);
        section.setPreset(preset);
    });

    SchedulePreset preset;
    preset.type = SchedulePresetType::daily;
    preset.minute = 37;
    section.setPreset(preset);
    // The box shows 37 as 35, while the hour is padded to two digits.
    EXPECT_EQ(section.minuteBox()->currentText(), QStringLiteral("35"));
    EXPECT_EQ(section.hourBox()->currentText(), QStringLiteral("02"));

    // The signal is emitted by hand because QComboBox sends activated for a user's choice and not
    // for an index set in code. The row is looked up by its stored type, so the order of the
    // entries does not matter.
    emit section.repeatBox()->activated(section.repeatBox()->findData(static_cast<int>(SchedulePresetType::weekly)));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.last().type, SchedulePresetType::weekly);
    EXPECT_TRUE(section.dayChip(0)->isVisible());

    section.dayChip(3)->click();
    section.dayChip(0)->click();
    ASSERT_EQ(changes.size(), 3);
    // Days are kept in the order they were clicked, not sorted: 3 comes before 0.
    EXPECT_EQ(changes.last().days, QList<int>({ 3, 0 }));
    section.dayChip(3)->click();
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes.last().days, QList<int>({ 0 }));
    // The last selected day cannot be cleared.
    section.dayChip(0)->click();
    // The click would have left no day at all, so nothing is reported and the chip is checked
    // again, although a click on a checkable button normally flips it.
    EXPECT_EQ(changes.size(), 4);
    EXPECT_TRUE(section.dayChip(0)->isChecked());

    // An interval stored by other means is shown as it is.
    section.setPreset(preset.copyWith(SchedulePresetType::everyXMinutes, 7));
    EXPECT_EQ(section.intervalBox()->currentText(), QStringLiteral("7"));
    section.setPreset(preset.copyWith(SchedulePresetType::everyXMinutes, 20));
    EXPECT_EQ(section.intervalBox()->currentText(), QStringLiteral("20"));
    // Taken after 20 has replaced 7, so the box must hold six entries again or still at this
    // point.
    EXPECT_EQ(section.intervalBox()->count(), 6);
}

// The weekly chips carry the interface language's short weekday names,
// Sunday first, and a screen reader reads each chip's whole day name; the
// time's two boxes read as hour and minute, not both as the row's label.
TEST(SchedulingWidgetTest, DayChipsAreNamedInTheInterfaceLanguage)
{
    // The language is shared by the whole process, so English is set again on every way out of the
    // test, including a failed assertion.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    for (const auto& [language, sunday, wednesday, sundayName] :
         { std::tuple { UILanguage::german, "So", "Mi", "Sonntag" },
           std::tuple { UILanguage::spanish, "dom", "mié", "domingo" } }) {
        // The language is applied before the section is built, so its texts are made in that
        // language from the start.
        LocalizationScope::instance().applyUiLanguage(int(language));
        const AppLocalizations& l = *LocalizationScope::instance().current();
        SchedulingWidget section({});
        const QString first = section.dayChip(0)->text();
        const QString fourth = section.dayChip(3)->text();
        // Only the beginning is compared, since locale data may put a dot after a short name, as
        // in "Mi.".
        EXPECT_TRUE(first.startsWith(QString::fromUtf8(sunday))) << first.toStdString();
        EXPECT_TRUE(fourth.startsWith(QString::fromUtf8(wednesday))) << fourth.toStdString();
        QStringList names;
        for (int day = 0; day < 7; ++day)
            names.append(section.dayChip(day)->accessibleName());
        EXPECT_EQ(names.first(), QString::fromUtf8(sundayName));
        // A set drops repeated names, so a size of 7 means that no two chips share one.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 7) << names.join(u',').toStdString();
        // A chip that was named after the row's label would leave a listener without the day.
        EXPECT_FALSE(names.contains(l.schedulingOnDays()));
        EXPECT_EQ(section.hourBox()->accessibleName(), l.schedulingHour());
        EXPECT_EQ(section.minuteBox()->accessibleName(), l.schedulingMinute());
        EXPECT_EQ(section.repeatBox()->accessibleName(), l.schedulingRepeat());
    }
}

TEST(SchedulingDialogTest, ReadOnlyFieldsAndItsOwnSelectedMonth)
{
    QWidget page;
    page.resize(1200, 700);
    page.show();
    // The presenter is a static hook shared by all dialogs. It is saved here and put back as soon
    // as the dialog has been shown.
    const auto savedPresent = DialogPresenter::present.function();
    QList<QDialog*> shown;
    // Shows the dialog without blocking, so the test can go on working with it, and counts how
    // many were presented.
    DialogPresenter::present = [&shown](QDialog* dialog) {
        shown.append(dialog);
        dialog->show();
    };
    const SchedulePreview preview = computeSchedulePreview({ QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("15"), {} },
                                                           schedUiTime(2025, 12, 1, 0, 0));
    QList<int> hostSelections;
    QDialog* dialog = SchedulingDialog::show(&page, { QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("15"), {} },
                                             preview, [&hostSelections](int index) { hostSelections.append(index); });
    DialogPresenter::present = savedPresent;
    ASSERT_EQ(shown.size(), 1);
    // Closing may delete the dialog, and a plain pointer could not tell; the QPointer turns null
    // in that case.
    QPointer<QDialog> guard(dialog);
    auto* body = dialog->findChild<SchedulingDialog*>();
    ASSERT_NE(body, nullptr);
    for (QLineEdit* field : body->fieldEdits())
        EXPECT_TRUE(field->isReadOnly());
    // Index 3 is the day of the month, in the same order as the texts passed to show().
    EXPECT_EQ(body->fieldEdits().at(3)->text(), QStringLiteral("15"));

    emit body->calendarPanel()->tabs()->tabBarClicked(1);
    EXPECT_EQ(body->selectedTab(), 1);
    // The tabs are December, January and February, so index 1 is January 2026, and the focus goes
    // to its first day.
    EXPECT_EQ(body->focusedDay(), QDate(2026, 1, 1));
    EXPECT_EQ(body->calendarPanel()->calendar()->monthShown(), 1);
    // The host's callback receives the index once for the click, and the dialog keeps a selected
    // tab of its own as well.
    EXPECT_EQ(hostSelections, QList<int>({ 1 }));
    // Choosing a month changes the calendar and not the table, which still begins with the first
    // run in December.
    EXPECT_EQ(schedUiRunColumn(body->runTable()->table()).first(), QStringLiteral("1|2025-12-15 00:00"));

    // Escape, the desktop's click beside it, closes it like "Close".
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Either outcome counts as closed: the dialog was deleted, or it is merely hidden.
    ASSERT_TRUE(QTest::qWaitFor([&guard] { return guard.isNull() || !guard->isVisible(); }, 5000));
}
