// The About dialog and its rclone and toolkit dialogs: which pages their
// links open with which usage events, that closing a sub-dialog returns to
// the main one, also when a page cannot be opened, and that they speak the
// interface language.
#include "ui/shell/about_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "platform/linux_platform.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/shell/main_page_hooks.h"

#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Checks the About dialogs without opening a browser: this platform records the requested
// addresses, and the presenter hook collects the dialogs in the order they are shown. The fixture
// opens the main dialog in SetUp, so it is the first entry in presented and sub-dialogs follow it.
// Tests find a control by its text or object name, activate it, and compare the recorded
// addresses, usage events and failures. The hooks have to be in place before the main dialog is
// shown, and the language suite also applies its language before that.
class AboutTestPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        // The address is recorded even when opens is false and the call reports failure.
        opened.append(url.toString());
        return opens;
    }
    QStringList opened;
    bool opens = true;
};

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setInstance(&platform);
        // Shows the dialog without blocking, so a test can go on and operate it while it is open.
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        // Links open their pages in detached tasks that no caller awaits; this hook is where their
        // errors arrive.
        DetachedTaskHooks::reportFailure = [this](const QString& error) { failures.append(error); };
        about = CirrodeskAboutDialog::showAboutDialog(nullptr);
    }
    // Dialogs are deleted while the hooks and the platform are still in place. A dialog that has
    // already deleted itself left a null QPointer, and deleting null does nothing. The platform is
    // a member of the fixture, so it must be withdrawn before the fixture goes.
    void TearDown() override
    {
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
        DialogPresenter::present = savedPresent;
        Platform::setInstance(nullptr);
    }

    // The link of that text in dialog.
    static QAbstractButton* link(QWidget* dialog, const QString& text)
    {
        // The label must match in full, and null is returned when none does. Callers that click
        // the result directly depend on the text being there.
        for (auto* button : dialog->findChildren<ThemedButton*>()) {
            if (button->label() == text)
                return button;
        }
        return nullptr;
    }
    // The inline link of the sentence that holds text.
    static QLabel* sentence(QWidget* dialog, const QString& text)
    {
        // Searches the raw label text, markup included, and returns the first match, so the given
        // text must be specific enough.
        for (auto* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(text))
                return label;
        }
        return nullptr;
    }

    AboutTestPlatform platform;
    // Initialised when the fixture is constructed, before SetUp replaces the presenter, so it
    // holds the one to put back.
    decltype(DialogPresenter::present)::Function savedPresent = DialogPresenter::present.function();
    QList<QPointer<QDialog>> presented;
    QPointer<CirrodeskAboutDialog> about;
    QStringList events;
    QStringList failures;
};

TEST_F(AboutDialogTest, ShowsTheVersionAndOpensTheTwemojiAndLicencePages)
{
    ASSERT_TRUE(about);
    auto* version = about->findChild<QLabel*>(s("aboutVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), s("Version ") + QCoreApplication::applicationVersion());

    link(about, s("About Twemoji"))->click();
    link(about, s("End User License Agreement"))->click();
    // Two links were clicked but one event is expected: the licence agreement opens its page
    // without logging.
    EXPECT_EQ(events, QStringList { s("click_view_twemoji_license") });
    EXPECT_EQ(platform.opened, (QStringList { AboutLinks::twemojiLicense, AboutLinks::licenseAgreement }));
    EXPECT_TRUE(about->isVisible());

    about->findChild<QAbstractButton*>(s("aboutClose"))->click();
    EXPECT_FALSE(about->isVisible());
}

TEST_F(AboutDialogTest, TheDialogIsTitledAndItsCloseSymbolReadsClose)
{
    CirrodeskAboutDialog* again = CirrodeskAboutDialog::showAboutDialog(nullptr);
    EXPECT_EQ(again->windowTitle(), s("About Cirrodesk"));
    // The helper lists buttons that lack a name; an empty list means each one has something for a
    // screen reader to say.
    EXPECT_EQ(test::unnamedButtons(*again), std::vector<std::string>());
    auto* close = again->findChild<QWidget*>(s("aboutCloseSymbol"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), textsOf().close());
}

TEST_F(AboutDialogTest, SubDialogsOpenTheirPagesAndCloseBackToTheMainDialog)
{
    link(about, s("About Rclone"))->click();
    // The main dialog counts as the first, so the sub-dialog is the second and last.
    ASSERT_EQ(presented.size(), 2);
    QPointer<QDialog> rclone = presented.last();
    ASSERT_TRUE(sentence(rclone, s("rclone home page")));
    // The link lies inside a label's rich text, so its signal is emitted directly instead of
    // clicking at a position that depends on the layout.
    emit sentence(rclone, s("rclone home page"))->linkActivated(s("link"));
    EXPECT_TRUE(sentence(rclone, s("MIT License")));
    EXPECT_TRUE(sentence(rclone, s("WITHOUT WARRANTY OF ANY KIND")));
    link(rclone, s("Close"))->click();
    // Closing may delete the dialog or only hide it; both pass.
    EXPECT_FALSE(rclone && rclone->isVisible());
    EXPECT_TRUE(about->isVisible());

    link(about, s("About ") + AboutLinks::toolkitName)->click();
    ASSERT_EQ(presented.size(), 3);
    QPointer<QDialog> toolkit = presented.last();
    emit sentence(toolkit, AboutLinks::toolkitDocs)->linkActivated(s("link"));
    link(toolkit, s("View Licenses"))->click();
    link(toolkit, s("Close"))->click();
    EXPECT_FALSE(toolkit && toolkit->isVisible());
    EXPECT_TRUE(about->isVisible());

    // Three pages are opened but only two events logged: the rclone page leaves no event, while
    // the toolkit's documentation and licences each leave one.
    EXPECT_EQ(events, (QStringList { s("click_view_qt_docs"), s("click_view_licenses") }));
    EXPECT_EQ(platform.opened,
              (QStringList { AboutLinks::rcloneDownloads, AboutLinks::toolkitDocs, AboutLinks::toolkitLicenses }));
}

TEST_F(AboutDialogTest, APageThatCannotOpenReachesTheErrorHandlerAndTheDialogStays)
{
    platform.opens = false;
    link(about, s("End User License Agreement"))->click();
    // The failure is reported from the detached task, possibly after the click has returned, so it
    // is waited for.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !failures.isEmpty(); }, 5000));
    EXPECT_TRUE(failures.first().contains(s("Could not launch ") + AboutLinks::licenseAgreement))
        << failures.first().toStdString();
    EXPECT_TRUE(about->isVisible());
}

// ---- the interface language ----------------------------------------------

class AboutDialogLanguageTest : public AboutDialogTest, public ::testing::WithParamInterface<UILanguage> {
protected:
    // The language is set first because the base SetUp already builds the main dialog with its
    // texts.
    void SetUp() override
    {
        LocalizationScope::instance().applyUiLanguage(int(GetParam()));
        AboutDialogTest::SetUp();
    }
    // The dialogs are destroyed before the language changes back. The scope is shared by the whole
    // process, so English is restored for the tests that follow.
    void TearDown() override
    {
        AboutDialogTest::TearDown();
        LocalizationScope::instance().applyUiLanguage(int(UILanguage::english));
    }

    // Every text a dialog shows: labels (rich text as plain text), button labels.
    static QStringList shownTexts(QWidget* dialog)
    {
        QStringList texts;
        for (auto* label : dialog->findChildren<QLabel*>()) {
            // With AutoText a label decides by its content whether it is rich text, so the same
            // test is made here. Removing the markup turns a linked "<a href="link">page</a>" into
            // "page", which can be compared with a translation.
            const bool rich = label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            texts.append(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text());
        }
        for (auto* button : dialog->findChildren<ThemedButton*>())
            texts.append(button->label());
        return texts;
    }
};

TEST_P(AboutDialogLanguageTest, TheDialogsSpeakTheInterfaceLanguage)
{
    const AppLocalizations& texts = *LocalizationScope::instance().current();
    const AppLocalizationsEn english;
    ASSERT_TRUE(about);
    EXPECT_EQ(about->findChild<QLabel*>(s("aboutVersion"))->text(),
              texts.aboutVersion(QCoreApplication::applicationVersion()));

    ASSERT_TRUE(link(about, texts.aboutRclone()));
    link(about, texts.aboutRclone())->click();
    ASSERT_EQ(presented.size(), 2);
    QPointer<QDialog> rclone = presented.last();
    // The main dialog is used again while the rclone dialog is still open, so both sub-dialogs
    // exist together for the text check below.
    ASSERT_TRUE(link(about, texts.aboutToolkit(AboutLinks::toolkitName)));
    link(about, texts.aboutToolkit(AboutLinks::toolkitName))->click();
    ASSERT_EQ(presented.size(), 3);
    QPointer<QDialog> toolkit = presented.last();

    // The sentences hold their link where the language puts it.
    QLabel* distributed = sentence(rclone, s("<a href=\"link\">") + texts.aboutRcloneHomePage().toHtmlEscaped() + s("</a>"));
    ASSERT_TRUE(distributed);
    // The translation takes the link's words as an argument, so the plain text must equal the
    // whole sentence with them in the place that language gives them.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(distributed->text()).toPlainText(),
              texts.aboutRcloneDistributed(texts.aboutRcloneHomePage()));
    emit distributed->linkActivated(s("link"));
    QLabel* used = sentence(toolkit, AboutLinks::toolkitDocs);
    ASSERT_TRUE(used);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(used->text()).toPlainText(), texts.aboutToolkitUsed(AboutLinks::toolkitDocs));
    // Only the rclone link was activated; the toolkit's sentence was just read.
    EXPECT_EQ(platform.opened, QStringList { AboutLinks::rcloneDownloads });

    // Each text is the language's own, none is left in English; the licence
    // and the sub-dialogs' Close stay as written.
    const QStringList shown = shownTexts(about) + shownTexts(rclone) + shownTexts(toolkit);
    // Evaluates one text in English and in the current language, and returns them in that order.
    const auto both = [&](auto text) { return std::make_pair(text(english), text(texts)); };
    // The licence sentence is compared with a line break at its end, because shownTexts returns a
    // label's whole text and contains needs an exact match.
    const QList<std::pair<QString, QString>> pairs = {
        both([](const AppLocalizations& l) { return l.aboutVersion(QCoreApplication::applicationVersion()); }),
        both([](const AppLocalizations& l) { return l.aboutRightsNotice(); }),
        both([](const AppLocalizations& l) { return l.aboutRclone(); }),
        both([](const AppLocalizations& l) { return l.aboutToolkit(AboutLinks::toolkitName); }),
        both([](const AppLocalizations& l) { return l.aboutTwemoji(); }),
        both([](const AppLocalizations& l) { return l.aboutLicenseAgreement(); }),
        both([](const AppLocalizations& l) { return l.aboutRcloneDistributed(l.aboutRcloneHomePage()); }),
        both([](const AppLocalizations& l) { return l.aboutRcloneLicensed() + u'\n'; }),
        both([](const AppLocalizations& l) { return l.aboutToolkitUsed(AboutLinks::toolkitDocs); }),
        both([](const AppLocalizations& l) { return l.aboutViewLicenses(); }),
    };
    for (const auto& [englishText, shownText] : pairs) {
        EXPECT_TRUE(shown.contains(shownText)) << shownText.toStdString();
        // A text that is the same in both languages is rightly on screen, so English is required
        // to be absent only where the two differ.
        if (englishText != shownText) {
            EXPECT_FALSE(shown.contains(englishText)) << englishText.toStdString();
        }
    }
    // The main dialog's Close follows the language, unlike those of the sub-dialogs checked next.
    EXPECT_EQ(about->findChild<CustomFilledButton*>(s("aboutClose"))->label(), texts.close());
    EXPECT_TRUE(link(rclone, s("Close")));
    EXPECT_TRUE(sentence(rclone, s("WITHOUT WARRANTY OF ANY KIND")));
}

// The suffix must be unique for each language. Whatever is not Spanish is named German, so a third
// language needs its own case here.
INSTANTIATE_TEST_SUITE_P(Languages, AboutDialogLanguageTest, ::testing::Values(UILanguage::spanish, UILanguage::german),
                         [](const auto& info) { return info.param == UILanguage::spanish ? "Spanish" : "German"; });

} // namespace
