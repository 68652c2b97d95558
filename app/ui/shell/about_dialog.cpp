/*
 * Shows the About dialog and the two smaller dialogs it opens, for rclone and for the toolkit. The
 * helpers at the top draw the banner and make the text links; the constructor stacks them in the
 * base dialog's layout, and presentSubDialog() gives both smaller dialogs the same frame and Close
 * button. Links to the web go through aboutOpen() to launchURL(), which throws when the platform
 * cannot open the address. The dialogs delete themselves on closing, so a returned pointer is
 * valid just until then.
 */
#include "ui/shell/about_dialog.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace cirrodesk {

namespace {

// The space at the end is needed: showRcloneAbout() sets a link directly after this text.
constexpr char kAboutRcloneCopyright[] = "Copyright (C) 2012 by Nick Craig-Wood ";
// Shown as it stands and not taken from the catalogue. It is read with fromLatin1(), so it must
// keep to Latin-1 characters; the double line breaks separate the paragraphs.
constexpr char kAboutMitLicense[]
    = "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated "
      "documentation files (the \"Software\"), to deal in the Software without restriction, including without "
      "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the "
      "Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
      "conditions:\n\n"
      "The above copyright notice and this permission notice shall be included in all copies or substantial portions "
      "of the Software.\n\n"
      "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED "
      "TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
      "THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
      "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
      "DEALINGS IN THE SOFTWARE.";

// Opens an address without waiting; a failure reaches the handler of
// application errors, and the dialog stays open.
void aboutOpen(const QString& address, const QString& what)
{
    // launchURL() takes its address by value, so the running coroutine has its own copy and does
    // not depend on this reference.
    runDetached(CirrodeskAboutDialog::launchURL(address), what);
}

// An underlined text that runs its action when clicked.
class AboutLinkButton : public ThemedButton {
public:
    // The label must be set through setLabel(), because sizeHint() and paintEvent() both read it
    // from label().
    AboutLinkButton(const QString& label, std::function<void()> onClick, QWidget* parent = nullptr)
        : ThemedButton(parent)
    {
        setLabel(label);
        setCursor(Qt::PointingHandCursor);
        // Holds the button at its size hint, so the clickable area ends with the text and does not
        // stretch over the whole row of the dialog.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
            // An empty function may be passed; calling it unchecked would throw
            // std::bad_function_call.
            if (onClick)
                onClick();
        });
    }

    // Measures with the same font that paintEvent() draws with, so the text fits. A label 80
    // pixels wide in a font 17 high gives 82 by 23.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(linkFont());
        return { fm.horizontalAdvance(label()) + 2, fm.height() + 6 };
    }

protected:
    // Asks for the theme's colours and font at each painting instead of storing them, so the next
    // repaint after a theme change is already right.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(linkFont());
        const AppTheme& t = AppTheme::current();
        p.setPen(isHovered() ? t.textColor(ColorRole::primary) : t.color(ColorRole::onSurface));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label());
    }

private:
    // The one source of the font for measuring and drawing. The underline is added to a local
    // copy, so the theme's own font is not changed.
    static QFont linkFont()
    {
        QFont font = AppTheme::current().font(TextStyle::bodyMedium);
        font.setUnderline(true);
        return font;
    }
};

// The application's banner: the logo and the name in the theme's colours,
// so that it follows a switch between the light and the dark theme.
class AboutBanner : public QWidget {
public:
    explicit AboutBanner(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(150, 30);
        // QWidget::update has several overloads; the empty qOverload picks the one without
        // arguments, which repaints the whole banner.
        connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintAppLogo(p, QRectF(0, 0, 30, 30), t.color(ColorRole::primary), t.color(ColorRole::onPrimary));
        p.setPen(t.color(ColorRole::onSurface));
        p.setFont(t.font(20, QFont::Bold));
        // The text starts at 38, which is the logo's 30 pixels and a gap of 8. With the fixed
        // width of 150 that leaves 112 for the name; a longer name or a larger font needs a wider
        // banner.
        p.drawText(QRectF(38, 0, width() - 38, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Cirrodesk"));
    }
};

// Changes just the text colour in a copy of the label's palette and sets it back, so the other
// colours stay as contentLabel() left them.
QLabel* aboutSmallGreyLabel(const QString& text)
{
    auto* label = CustomDialog::contentLabel(text);
    const AppTheme& t = AppTheme::current();
    label->setFont(t.font(TextStyle::bodySmall));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    label->setPalette(pal);
    return label;
}

// Where a sentence of the catalogue takes its link: the sentence is asked
// for with this mark as the link's text and cut around it.
constexpr char16_t kAboutLinkMark = u'\x1f';

// A sentence with one link in it.
QLabel* aboutSentenceWithLink(const QString& before, const QString& linkText, const QString& after,
                              std::function<void()> onLink)
{
    // Made without a parent; the layout the caller adds it to takes it over and so decides its
    // lifetime.
    auto* label = new QLabel;
    label->setWordWrap(true);
    // The three parts are escaped separately, so an ampersand or angle bracket in a translation
    // appears as text and cannot break the link. The href is a placeholder: the real target is
    // known to onLink.
    setLinkText(label, before.toHtmlEscaped() + QStringLiteral("<a href=\"link\">") + linkText.toHtmlEscaped()
                           + QStringLiteral("</a>") + after.toHtmlEscaped());
    label->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // QLabel emits this signal because opening external links is off by default. The address it
    // passes is the placeholder, so it is ignored.
    QObject::connect(label, &QLabel::linkActivated, label, [onLink = std::move(onLink)](const QString&) {
        if (onLink)
            onLink();
    });
    return label;
}

// A catalogue sentence made with kAboutLinkMark for its link, with the link
// put back in its place.
QLabel* aboutSentenceWithLink(const QString& sentence, const QString& linkText, std::function<void()> onLink)
{
    // For the sentence "See", a space, the mark and " now.", the mark is at index 4: left(4) gives
    // "See " and mid(5) gives " now.", with the mark itself dropped.
    const qsizetype mark = sentence.indexOf(QChar(kAboutLinkMark));
    // A translation that lost its mark still shows its link, placed at the end of the sentence.
    if (mark < 0)
        return aboutSentenceWithLink(sentence, linkText, QString(), std::move(onLink));
    return aboutSentenceWithLink(sentence.left(mark), linkText, sentence.mid(mark + 1), std::move(onLink));
}

// Built while the dialog's constructor runs, so it uses the dialog just as a source of texts and
// as the target of the close button.
QWidget* aboutHeader(CirrodeskAboutDialog* dialog)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new AboutBanner(header));
    auto* version = CustomDialog::contentLabel(CirrodeskAboutDialog::versionText(dialog), false, header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setWordWrap(false);
    row->addWidget(version);
    row->addStretch(1);
    // The raw pointer holds because the button sits in the header, which becomes a child of the
    // dialog and is destroyed with it.
    auto* close = new CustomIconButton(AppIcon::close, [dialog] { dialog->reject(); }, {}, false, header);
    // The button shows a symbol and no text, so its meaning has to come from the tool tip and, for
    // screen readers, the accessible name.
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    close->setObjectName(QStringLiteral("aboutCloseSymbol"));
    row->addWidget(close);
    return header;
}

} // namespace

// Uses the window of context as the parent, or the main page when context is null. Returns without
// waiting for the dialog to close; as it then deletes itself, a caller that keeps the pointer
// should hold it in a QPointer.
CirrodeskAboutDialog* CirrodeskAboutDialog::showAboutDialog(QWidget* context)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new CirrodeskAboutDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

QCoro::Task<void> CirrodeskAboutDialog::launchURL(QString address)
{
    const QUrl url(address);
    // The exception does not leave the call directly: this is a coroutine, so it is kept in the
    // task and reaches whoever awaits or runs that task.
    if (!Platform::instance().openUrl(url))
        throw std::runtime_error(("Could not launch " + url.toString()).toStdString());
    // Makes the function a coroutine although nothing in it is awaited.
    co_return;
}

// Reads the version set on QCoreApplication, which must have been set before the dialog is made;
// context just selects the texts.
QString CirrodeskAboutDialog::versionText(const QObject* context)
{
    return textsOf(context).aboutVersion(QCoreApplication::applicationVersion());
}

// The base class gets no title, content or buttons. The rows are added straight to its layout
// instead, so that the header and the footer can have their own arrangement.
CirrodeskAboutDialog::CirrodeskAboutDialog(QWidget* parent)
    : CustomDialog(nullptr, nullptr, {}, 0, std::nullopt, parent)
{
    setObjectName(QStringLiteral("cirrodeskAboutDialog"));
    setDismissible(true);
    setMinimumWidth(460);
    const AppLocalizations& texts = textsOf(this);
    setWindowTitle(texts.aboutToolkit(QStringLiteral("Cirrodesk")));
    // Depends on CustomDialog using a QVBoxLayout as its top layout. With another kind the cast
    // would give null, and the next line uses column at once, so a change in the base class has to
    // be matched here.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    column->addWidget(aboutHeader(this));
    column->addSpacing(10);
    column->addWidget(aboutSmallGreyLabel(texts.aboutRightsNotice()));
    column->addSpacing(14);
    column->addWidget(new AboutLinkButton(texts.aboutRclone(), [this] { showRcloneAbout(); }, this));
    column->addWidget(new AboutLinkButton(texts.aboutToolkit(AboutLinks::toolkitName), [this] { showToolkitAbout(); }, this));
    // Unlike the two links above, this one opens the licence outside the application and has no
    // dialog of its own.
    column->addWidget(new AboutLinkButton(texts.aboutTwemoji(), [] {
        MainPageHooks::logUsageEvent(QStringLiteral("click_view_twemoji_license"), {});
        aboutOpen(AboutLinks::twemojiLicense, QStringLiteral("Twemoji licence"));
    }, this));
    column->addSpacing(16);

    auto* footerContent = new QWidget;
    auto* footerColumn = new QVBoxLayout(footerContent);
    footerColumn->setContentsMargins(12, 8, 12, 10);
    auto* eulaRow = new QHBoxLayout;
    // The stretch ahead of the link pushes it to the right edge; the row of the Close button does
    // the same.
    eulaRow->addStretch(1);
    eulaRow->addWidget(new AboutLinkButton(texts.aboutLicenseAgreement(), [] {
        aboutOpen(AboutLinks::licenseAgreement, QStringLiteral("License agreement"));
    }, footerContent));
    footerColumn->addLayout(eulaRow);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    // Accepts, while the symbol in the header rejects. Both close the dialog, and the dialog's
    // result is the one difference.
    auto* close = new CustomFilledButton(texts.close(), [this] { accept(); }, true, footerContent);
    close->setObjectName(QStringLiteral("aboutClose"));
    closeRow->addWidget(close);
    footerColumn->addLayout(closeRow);
    auto* footer = new CustomContainerInDlg(footerContent, CustomContainerInDlg::cardDecoration(), QMargins(), this);
    column->addWidget(footer);
}

// Takes over title and content and makes this dialog the parent, so a smaller dialog still open is
// destroyed together with the About dialog.
CustomDialog* CirrodeskAboutDialog::presentSubDialog(QWidget* title, QWidget* content)
{
    // The sub-dialogs' button reads "Close" in every language, as their
    // licence texts stay in English.
    auto* closeButton = new CustomFilledButton(QStringLiteral("Close"), {}, true);
    auto* dialog = new CustomDialog(title, content, { closeButton }, 16, std::nullopt, this);
    // The action is set afterwards because the button has to exist before the dialog that receives
    // it, and the action needs that dialog.
    closeButton->setOnPressed([dialog] { dialog->accept(); });
    dialog->setDismissible(true);
    dialog->setMinimumWidth(520);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

CustomDialog* CirrodeskAboutDialog::showRcloneAbout()
{
    const AppLocalizations& texts = textsOf(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The catalogue puts the mark where the link belongs in its language, so the word order is
    // left to the translation; the three-argument overload then cuts the sentence there.
    column->addWidget(aboutSentenceWithLink(texts.aboutRcloneDistributed(QString(kAboutLinkMark)), texts.aboutRcloneHomePage(),
                                            [] { aboutOpen(AboutLinks::rcloneDownloads, QStringLiteral("rclone home page")); }));
    // The added line break leaves an empty line between this text and the licence box.
    column->addWidget(CustomDialog::contentLabel(texts.aboutRcloneLicensed() + u'\n'));
    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 10, 12, 10);
    // Calls the four-argument overload directly, as this text is fixed and carries no mark. The
    // link's text and its target are the same address, and nothing follows it.
    boxColumn->addWidget(aboutSentenceWithLink(QString::fromLatin1(kAboutRcloneCopyright), AboutLinks::rcloneCopyrightSite,
                                               QString(), [] {
                                                   aboutOpen(AboutLinks::rcloneCopyrightSite,
                                                             QStringLiteral("rclone copyright"));
                                               }));
    boxColumn->addWidget(CustomDialog::contentLabel(QString::fromLatin1(kAboutMitLicense), true));
    column->addWidget(new CustomContainerInDlg(box, CustomContainerInDlg::cardDecoration()));
    return presentSubDialog(CustomDialog::titleLabel(texts.aboutRclone()), content);
}

CustomDialog* CirrodeskAboutDialog::showToolkitAbout()
{
    const AppLocalizations& texts = textsOf(this);
    // The lambda below captures this copy by value, because it runs on a click, after this method
    // has returned.
    const QString name = AboutLinks::toolkitName;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(aboutSentenceWithLink(texts.aboutToolkitUsed(QString(kAboutLinkMark)), AboutLinks::toolkitDocs, [name] {
            // Puts the lower-case name into the event: a toolkit called Abc would be logged as
            // click_view_abc_docs. Changing the name therefore changes the event too.
            MainPageHooks::logUsageEvent(QStringLiteral("click_view_") + name.toLower() + QStringLiteral("_docs"), {});
            aboutOpen(AboutLinks::toolkitDocs, QStringLiteral("toolkit documentation"));
        }));
    column->addWidget(new AboutLinkButton(texts.aboutViewLicenses(), [] {
        MainPageHooks::logUsageEvent(QStringLiteral("click_view_licenses"), {});
        aboutOpen(AboutLinks::toolkitLicenses, QStringLiteral("toolkit licences"));
    }, content));
    return presentSubDialog(CustomDialog::titleLabel(texts.aboutToolkit(name)), content);
}

} // namespace cirrodesk
