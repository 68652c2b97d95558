/*
 * Shows a failed transfer's message, details and file in a dialog whose text can be selected or
 * copied whole. The constructor prepares the text for the clipboard up front, and open creates the
 * sheet and hands it to DialogPresenter. Copying also closes the sheet and leaves a short notice
 * on its parent.
 */
#include "ui/info_panel/transfer_error_sheet.h"

#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

TransferErrorSheet::TransferErrorSheet(const QString& message, const QString& details, const QString& file,
                                       QWidget* parent)
    : QDialog(parent)
    , _copy(copyText(message, details, file))
{
    setObjectName(QStringLiteral("transferErrorSheet"));
    // The sheet frees itself on closing, so callers of open keep no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    const AppTheme& theme = AppTheme::current();
    const QColor error = theme.color(ColorRole::error);
    // The rule names this dialog by its object name, which keeps the border off the labels and
    // buttons inside. The name set above must match it.
    setStyleSheet(QStringLiteral("QDialog#transferErrorSheet { background: %1; border: 1px solid %2; }")
                      .arg(theme.color(ColorRole::surface).name(), error.name()));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::errorCircle, error, 20).pixmap(20, 20));
    auto* title = new QLabel(QStringLiteral("Error Details"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
    head->addWidget(icon);
    head->addWidget(title, 1);
    setWindowTitle(title->text());
    layout->addLayout(head);
    // Each entry holds a caption, its value and the object name by which the label can be found.
    // An empty value still gets its line.
    for (const auto& [caption, value, name] :
         { std::tuple { QStringLiteral("Message: "), message, QStringLiteral("errorMessage") },
           std::tuple { QStringLiteral("Details: "), details, QStringLiteral("errorDetails") },
           std::tuple { QStringLiteral("File: "), file, QStringLiteral("errorFile") } }) {
        auto* line = new QLabel(caption + value, this);
        line->setObjectName(name);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(line);
    }
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("Copy error"), this);
    copy->setObjectName(QStringLiteral("copyError"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeError"));
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(_copy);
        // The parent is read before accept() and carries the notice, because the sheet itself is
        // about to disappear. Without a parent the text is still copied, but no notice appears.
        QWidget* host = parentWidget();
        accept();
        if (host)
            showTransientNotice(host, QStringLiteral("Error text copied"), 1000);
    });
    setMinimumWidth(420);
}

// Joins the three values into captioned lines, each ending in a line break, the last included:
// "a", "b" and "c" give "Message: a", "Details: b" and "File: c" on separate lines.
QString TransferErrorSheet::copyText(const QString& message, const QString& details, const QString& file)
{
    return QStringLiteral("Message: ") + message + QLatin1Char('\n') + QStringLiteral("Details: ") + details
        + QLatin1Char('\n') + QStringLiteral("File: ") + file + QLatin1Char('\n');
}

void TransferErrorSheet::open(QWidget* parent, const QString& message, const QString& details, const QString& file)
{
    DialogPresenter::present(new TransferErrorSheet(message, details, file, parent));
}

} // namespace cirrodesk
