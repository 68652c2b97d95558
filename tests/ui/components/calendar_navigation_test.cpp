#include "ui/components/form_rows.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

QDialog* shownDatePicker()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QCalendarWidget*>())
            return dialog;
    }
    return nullptr;
}

QString spokenName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The history's From field and its calendar, opened with a click as a user opens them, in English and Japanese:
// the field and its button say what they are, the picker is titled, its month and year steps are buttons that
// say what they do and turn the calendar's page, the calendar is never cut below its own size, and Qt's own
// buttons read in the interface language (its translations are loaded with the catalogue).
TEST(CalendarNavigationTest, TheDatePickerIsTitledAndEveryButtonSaysWhatItDoesInEachLanguage)
{
    struct English {
        ~English() { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); }
    } restore;
    const struct {
        UILanguage language;
        const char* nextMonth;
        const char* cancel;
    } cases[] = {
        { UILanguage::english, "Next month", "Cancel" },
        { UILanguage::japanese, "次の月", "キャンセル" },
        { UILanguage::german, "Nächster Monat", "Abbrechen" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.language));
        LocalizationScope::instance().applyUiLanguage(int(c.language));
        const AppLocalizations& l = textsOf();
        QWidget window;
        auto* from = new DatePickerField(l.selectDate(), {}, &window);
        from->setName(l.from());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(spokenName(from->field()), l.from());
        EXPECT_EQ(spokenName(from->calendarButton()), l.selectDate());

        QTest::mouseClick(from->calendarButton(), Qt::LeftButton);
        QPointer<QDialog> picker;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = shownDatePicker()) != nullptr; }, 5000));
        EXPECT_EQ(picker->windowTitle(), l.selectDate());
        EXPECT_EQ(unnamedButtons(*picker), std::vector<std::string>());
        auto* calendar = picker->findChild<QCalendarWidget*>();
        EXPECT_GE(calendar->width(), calendar->sizeHint().width());
        EXPECT_GE(calendar->height(), calendar->sizeHint().height());

        auto* next = picker->findChild<QToolButton*>(s("calendarNextMonth"));
        ASSERT_TRUE(next);
        EXPECT_EQ(spokenName(next), s(c.nextMonth));
        const int month = calendar->monthShown();
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(calendar->monthShown(), month % 12 + 1);
        // The calendar and its grid of days say the month they show.
        const QString shownMonth = calendar->locale().toString(QDate(calendar->yearShown(), calendar->monthShown(), 1),
                                                               s("MMMM yyyy"));
        EXPECT_EQ(spokenName(calendar), shownMonth);
        ASSERT_TRUE(calendar->focusProxy());
        EXPECT_EQ(spokenName(calendar->focusProxy()), shownMonth);
        QTest::mouseClick(picker->findChild<QToolButton*>(s("calendarPreviousYear")), Qt::LeftButton);
        EXPECT_EQ(calendar->monthShown(), month % 12 + 1);
        EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year() - 1 + (month == 12 ? 1 : 0));

        QPushButton* cancel = picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        EXPECT_EQ(cancel->text(), s(c.cancel));
        cancel->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker || !picker->isVisible(); }, 5000));
        EXPECT_TRUE(from->field()->text().isEmpty()) << "a cancelled picker leaves the field as it was";
    }
}

} // namespace
} // namespace cirrodesk::test
