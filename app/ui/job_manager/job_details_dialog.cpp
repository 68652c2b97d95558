/*
 * Builds and opens the dialog for one stored transfer run. showJobDetailsDialog picks the window
 * and the texts, then makes a body: a single notice when there is no run record, otherwise a
 * scrollable column of label and value rows, followed by the items that jobDetailsListingOf
 * selects. Text values that are absent can stay std::optional until jobDetailsInfoRow turns them
 * into N/A, while absent counts are shown as zero. Title, body and Close button go to
 * showClosableDialog, whose dialog is returned.
 */
#include "ui/job_manager/job_details_dialog.h"

#include "job_manager/job_details_content.h"
#include "rc/job_group_type.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

QLabel* jobDetailsHeading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::current().font(TextStyle::titleMedium));
    return label;
}

// Makes one "label: value" line. std::nullopt shows as N/A, but an empty string is a value and
// stays empty. The value label takes the spare width through its stretch of 1.
QWidget* jobDetailsInfoRow(const QString& label, const std::optional<QString>& value, bool isError)
{
    const AppTheme& theme = AppTheme::current();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("jobDetailsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* name = new QLabel(label + QStringLiteral(": "));
    name->setTextFormat(Qt::PlainText);
    QFont bold = theme.font(TextStyle::bodyMedium);
    bold.setBold(true);
    name->setFont(bold);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, theme.color(ColorRole::onSurfaceVariant));
    name->setPalette(namePalette);
    auto* text = new QLabel(value.value_or(QStringLiteral("N/A")));
    text->setObjectName(QStringLiteral("jobDetailsValue"));
    // Remote names and paths are data, and QLabel would otherwise render text that looks like
    // HTML.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette valuePalette = text->palette();
    valuePalette.setColor(QPalette::WindowText, isError ? AppColors::current().danger : theme.color(ColorRole::onSurface));
    text->setPalette(valuePalette);
    // Keeps the flag on the label as a dynamic property, so the error state can be read without
    // comparing colours.
    text->setProperty("isError", isError);
    layout->addWidget(name);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

CustomDialog* showJobDetailsDialog(QWidget* context, const std::optional<DbJobGroupInfo>& run,
                                   const QList<DbTransferredItem>& items)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    const AppLocalizations& t = textsOf(parent);
    auto* close = new CustomFilledButton(t.close(), {});

    QWidget* body = nullptr;
    if (!run) {
        body = CustomDialog::contentLabel(t.jobGroupInformationNotFound());
    } else {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(jobDetailsHeading(t.jobGroupInformation()));
        // The type is empty when the stored value maps to none, and its row then reads N/A.
        const std::optional<JobGroupType> type = run->jobGroupTypeEnum();
        const qint64 errors = run->errors.valueOr(0);
        std::optional<QString> transferTime;
        // Two decimals and a unit: 12.5 becomes "12.50s". Without a stored time the optional stays
        // empty and the row reads N/A, not 0.00s.
        if (run->transferTime.hasValue())
            transferTime = QString(QString::number(*run->transferTime, 'f', 2) + QStringLiteral("s"));
        // One entry for each line, in display order. An endpoint is joined as remote, colon, path,
        // so "drive" and "docs" give "drive:docs"; 3 transfers of 10 read "3 / 10". Only the error
        // row can be flagged, once its count is above zero.
        const struct {
            QString label;
            std::optional<QString> value;
            bool isError;
        } rows[] = {
            { t.jobGroupID(), run->jobGroupIdString.toOptional(), false },
            { t.jobType(),
              type ? std::optional<QString>(jobDetailsCapitalizeFirst(jobGroupTypeLabel(*type))) : std::nullopt, false },
            { t.source(), QString(run->srcRemote.valueOr(QString()) + QLatin1Char(':') + run->srcPath.valueOr(QString())), false },
            { t.destination(), QString(run->dstRemote.valueOr(QString()) + QLatin1Char(':') + run->dstPath.valueOr(QString())),
              false },
            { t.startTime(), jobDetailsStartTimeText(run->startTimeAsDateTime()), false },
            { t.totalSize(), jobDetailsBytesText(run->totalBytes.valueOr(0)), false },
            { t.filesTransferred(),
              QString(QString::number(run->transfers.valueOr(0)) + QStringLiteral(" / ")
                      + QString::number(run->totalTransfers.valueOr(0))),
              false },
            { t.transferTime(), transferTime, false },
            { t.errors(), QString::number(errors), errors > 0 },
        };
        for (const auto& row : rows)
            layout->addWidget(jobDetailsInfoRow(row.label, row.value, row.isError));

        const JobDetailsListing listing = jobDetailsListingOf(*run, items);
        // A partial listing gets its heading even without items, so that the note below has
        // something to stand under; the heading then ends in (0).
        if (!listing.items.isEmpty() || listing.partial) {
            auto* heading = jobDetailsHeading(t.jobDetailsChangedItems() + QStringLiteral(" (")
                                              + QString::number(listing.items.size()) + QStringLiteral(")"));
            heading->setObjectName(QStringLiteral("changedItemsHeading"));
            layout->addWidget(heading);
        }
        // The note sets the transfers the listing accounts for against the number stored with the
        // run.
        if (listing.partial) {
            auto* note = new QLabel(t.jobDetailsPartialTransfers(listing.countedTransfers, run->transfers.valueOr(0)));
            note->setObjectName(QStringLiteral("partialNote"));
            note->setWordWrap(true);
            note->setFont(AppTheme::current().font(TextStyle::bodySmall));
            layout->addWidget(note);
        }
        if (!listing.items.isEmpty()) {
            auto* table = new QTableWidget(int(listing.items.size()), 5);
            table->setAccessibleName(textsOf(table).files());
            table->setObjectName(QStringLiteral("changedItems"));
            table->setHorizontalHeaderLabels({ t.name(), t.jobDetailsAction(), t.size(), t.startedAt(), t.completedAt() });
            table->verticalHeader()->hide();
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            table->setFixedHeight(300);
            // The columns add up to 240 + 90 + 90 + 165 + 165 = 750 pixels; in a narrower dialog
            // the table scrolls sideways, pixel by pixel.
            table->setColumnWidth(0, 240);
            table->setColumnWidth(1, 90);
            table->setColumnWidth(2, 90);
            table->setColumnWidth(3, 165);
            table->setColumnWidth(4, 165);
            for (int i = 0; i < listing.items.size(); ++i) {
                const DbTransferredItem& item = listing.items[i];
                const bool failed = jobDetailsItemHasError(item);
                auto* name = new QTableWidgetItem(item.name.valueOr(QStringLiteral("N/A")));
                QString tooltip = item.name.valueOr(QStringLiteral("N/A"));
                // A failed item is marked on its name cell alone: the danger colour, and the error
                // text on a new line of the tooltip.
                if (failed) {
                    tooltip += QStringLiteral("\nError: ") + item.error.valueOr(QString());
                    name->setForeground(AppColors::current().danger);
                }
                name->setToolTip(tooltip);
                table->setItem(i, 0, name);
                table->setItem(i, 1, new QTableWidgetItem(jobDetailsActionText(item)));
                table->setItem(i, 2, new QTableWidgetItem(jobDetailsBytesText(item.size.valueOr(0))));
                table->setItem(i, 3, new QTableWidgetItem(jobDetailsTimeText(item.startedAtAsDateTime())));
                table->setItem(i, 4, new QTableWidgetItem(jobDetailsTimeText(item.completedAtAsDateTime())));
            }
            layout->addWidget(table);
        }
        layout->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("jobDetailsScroll"));
        // Lets the content follow the width of the scroll area; without it the content would keep
        // its own size.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content);
        const int windowWidth = parent ? parent->width() : 1000;
        // Seven tenths of the window, kept between 400 and 800 pixels: 1000 gives 700, 1200 would
        // give 840 and is cut to 800, 500 would give 350 and is raised to 400.
        scroll->setFixedWidth(std::clamp(windowWidth * 7 / 10, 400, 800));
        scroll->setMinimumHeight(360);
        body = scroll;
    }

    auto* title = CustomDialog::titleLabel(t.jobDetails());
    QFont titleFont(QStringLiteral("monospace"));
    titleFont.setStyleHint(QFont::Monospace);
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    return showClosableDialog(title, body, close, parent, QStringLiteral("jobDetailsDialog"));
}

} // namespace cirrodesk
