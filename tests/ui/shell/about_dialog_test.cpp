// The About dialog and its rclone and toolkit dialogs: which pages their
// links open with which usage events, and that closing a sub-dialog returns
// to the main one, also when a page cannot be opened.
#include "ui/shell/about_dialog.h"

#include "base/detached_task.h"
#include "platform/linux_platform.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/shell/main_page_hooks.h"

#include "support/text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class AboutTestPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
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
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        DetachedTaskHooks::reportFailure = [this](const QString& error) { failures.append(error); };
        about = CirrodeskAboutDialog::showAboutDialog(nullptr);
    }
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
        for (auto* button : dialog->findChildren<ThemedButton*>()) {
            if (button->label() == text)
                return button;
        }
        return nullptr;
    }
    // The inline link of the sentence that holds text.
    static QLabel* sentence(QWidget* dialog, const QString& text)
    {
        for (auto* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(text))
                return label;
        }
        return nullptr;
    }

    AboutTestPlatform platform;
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
    EXPECT_EQ(events, QStringList { s("click_view_twemoji_license") });
    EXPECT_EQ(platform.opened, (QStringList { AboutLinks::twemojiLicense, AboutLinks::licenseAgreement }));
    EXPECT_TRUE(about->isVisible());

    about->findChild<QAbstractButton*>(s("aboutClose"))->click();
    EXPECT_FALSE(about->isVisible());
}

TEST_F(AboutDialogTest, SubDialogsOpenTheirPagesAndCloseBackToTheMainDialog)
{
    link(about, s("About Rclone"))->click();
    ASSERT_EQ(presented.size(), 2);
    QPointer<QDialog> rclone = presented.last();
    ASSERT_TRUE(sentence(rclone, s("rclone home page")));
    emit sentence(rclone, s("rclone home page"))->linkActivated(s("link"));
    EXPECT_TRUE(sentence(rclone, s("MIT License")));
    EXPECT_TRUE(sentence(rclone, s("WITHOUT WARRANTY OF ANY KIND")));
    link(rclone, s("Close"))->click();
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

    EXPECT_EQ(events, (QStringList { s("click_view_qt_docs"), s("click_view_licenses") }));
    EXPECT_EQ(platform.opened,
              (QStringList { AboutLinks::rcloneDownloads, AboutLinks::toolkitDocs, AboutLinks::toolkitLicenses }));
}

TEST_F(AboutDialogTest, APageThatCannotOpenReachesTheErrorHandlerAndTheDialogStays)
{
    platform.opens = false;
    link(about, s("End User License Agreement"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !failures.isEmpty(); }, 5000));
    EXPECT_TRUE(failures.first().contains(s("Could not launch ") + AboutLinks::licenseAgreement))
        << failures.first().toStdString();
    EXPECT_TRUE(about->isVisible());
}

} // namespace
