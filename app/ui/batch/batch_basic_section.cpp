// The Basic tab of the step editor: the operation, the step's name and its
// endpoints (source and destination cards, one path card, the rename card,
// or the shell and sleep fields).
#include "ui/batch/batch_step_sections.h"

#include "base/detached_task.h"
#include "batch/batch_step_validation.h"
#include "explorer/google_photos_notice.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/platform.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/remote_text_field.h"
#include "ui/batch/variable_autocomplete_field.h"
#include "ui/components/app_icons.h"
#include "ui/explorer/google_photos_notices.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// The section width from which parts may stand side by side. It counts the whole section, while
// the row predicates receive only the inner width and add kBasicSectionInset before comparing: an
// inner width of 414 gives 480 and counts as wide, 413 gives 479 and does not.
constexpr int kBasicWideSection = 480;
// The section's padding and border around its rows.
constexpr int kBasicSectionInset = 66;
// The tab content's margins left and right of the section.
constexpr int kBasicContentMargins = 24;

// The order here is the order of the entries in the operation box. BatchStepType::copy and
// BatchStepType::unknown are not offered, although the switches below handle both.
const BatchStepType kBasicOfferedOperations[] = {
    BatchStepType::mkdir,      BatchStepType::copyFolder, BatchStepType::copyFile,     BatchStepType::sync,
    BatchStepType::check,      BatchStepType::move,       BatchStepType::rename,       BatchStepType::deleteFolder,
    BatchStepType::deleteFile, BatchStepType::purge,      BatchStepType::rmdirs,       BatchStepType::filelist,
    BatchStepType::sleep,      BatchStepType::shellCommand,
};

// A symbol for an operation, from the application's icon set.
AppIcon basicOperationIcon(BatchStepType type)
{
    // There is no default label, so a compiler that checks enum switches can point out a type
    // added later. A type without a symbol of its own leaves the switch and gets the general batch
    // icon.
    switch (type) {
    case BatchStepType::mkdir:
        return AppIcon::add;
    case BatchStepType::copy:
    case BatchStepType::copyFolder:
        return AppIcon::copySheets;
    case BatchStepType::copyFile:
        return AppIcon::page;
    case BatchStepType::sync:
        return AppIcon::sync;
    case BatchStepType::check:
        return AppIcon::splitSquare;
    case BatchStepType::move:
    case BatchStepType::rename:
        return AppIcon::transfer;
    case BatchStepType::deleteFolder:
    case BatchStepType::deleteFile:
    case BatchStepType::purge:
    case BatchStepType::rmdirs:
        return AppIcon::trash;
    case BatchStepType::filelist:
        return AppIcon::logList;
    case BatchStepType::sleep:
        return AppIcon::clock;
    case BatchStepType::shellCommand:
        return AppIcon::terminal;
    case BatchStepType::unknown:
        break;
    }
    return AppIcon::batch;
}

} // namespace

// Returns the text shown under the operation box. BatchStepType::copy shares its text with
// copyFolder, and unknown yields a null string, which leaves that line blank. A new operation
// needs a case here as well as in basicOperationIcon and, to be selectable, an entry in
// kBasicOfferedOperations.
QString batchOperationExplanation(BatchStepType type)
{
    switch (type) {
    case BatchStepType::mkdir:
        return QStringLiteral("Make a destination directory or container. Creates the path if it doesn't already exist. "
                              "Single directory operation, no filters.");
    case BatchStepType::copy:
    case BatchStepType::copyFolder:
        return QStringLiteral(
            "Copy a directory from source remote to destination remote. Skips identical files (tested by size and "
            "modification time or MD5SUM). Does not delete files from destination. Copies directory contents, not the "
            "directory itself. Supports filters. Use --no-traverse for copying few files into large destination.");
    case BatchStepType::copyFile:
        return QStringLiteral("Copy a single file from source remote to destination remote. Single file operation, no "
                              "filters.");
    case BatchStepType::sync:
        return QStringLiteral("Sync a directory from source remote to destination remote. Makes source and dest "
                              "identical, modifying destination only. Deletes files from destination if not in source. "
                              "Can cause data loss. Supports filters. Duplicate objects are not handled.");
    case BatchStepType::check:
        return QStringLiteral("Check the source and destination are the same. Compares sizes and hashes and logs a "
                              "report of files that don't match. Does not alter the source or destination.");
    case BatchStepType::move:
        return QStringLiteral(
            "Move a directory from source remote to destination remote. Moves directory contents with filter support. "
            "Uses server-side move when possible, otherwise copies then deletes. Can cause data loss. Use "
            "--delete-empty-src-dirs to clean up empty source directories.");
    case BatchStepType::rename:
        return QStringLiteral("Rename by moving from source to destination using sync/move API. Uses server-side move "
                              "when possible.");
    case BatchStepType::deleteFolder:
        return QStringLiteral("Remove files in the path. Obeys include/exclude filters so can be used to selectively "
                              "delete files. Only deletes files but leaves the directory structure alone. Use --rmdirs "
                              "flag to also remove empty directories. Can cause data loss.");
    case BatchStepType::deleteFile:
        return QStringLiteral("Remove a single file from remote. Cannot be used to remove a directory. Does not obey "
                              "include/exclude filters - if the specified file exists, it will always be removed.");
    case BatchStepType::purge:
        return QStringLiteral("Remove a directory or container and all of its contents. Does not obey include/exclude "
                              "filters - everything will be removed. Can cause data loss.");
    case BatchStepType::rmdirs:
        return QStringLiteral("Remove empty directories under the path. Recursively removes any empty directories "
                              "(including directories that only contain empty directories). The root path itself will "
                              "also be removed unless --leave-root is set.");
    case BatchStepType::filelist:
        return QStringLiteral("List files in the specified path. Local listing operation, does not call rclone API.");
    case BatchStepType::sleep:
        return QStringLiteral("Pause execution for the specified number of seconds. Does not call rclone API. Useful "
                              "for adding delays between steps.");
    case BatchStepType::shellCommand:
        return QStringLiteral(
            "Execute an arbitrary shell command on the local machine. Does not call rclone API. Useful for running "
            "scripts, post-processing, or integrating with external tools. The command runs in the system shell (sh on "
            "macOS/Linux, cmd on Windows).");
    case BatchStepType::unknown:
        break;
    }
    return QString();
}

// Builds the whole tab for the step as it is now. Later edits do not build it again: the syncers
// registered on _content carry them into the existing widgets. A new operation is the exception,
// since it goes through changeOperation and the section is then built anew, so whatever depends
// only on _step.type may be decided once here.
QWidget* BatchSectionBuilder::buildBasicSection()
{
    const AppLocalizations& l = textsOf(_link.state());
    const AppTheme& theme = AppTheme::current();
    const QColor muted = AppColors::of(theme).muted;
    // The handlers below run long after this call has returned, so they hold their own copies of
    // the builder and the link and never capture this.
    const BatchSectionBuilder self = *this;
    BatchStepEditorLink link = _link;

    QWidget* frame = sectionFrame();
    // Title with the count of missing required fields.
    auto* title = new QWidget(frame);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto* titleText = new QLabel(l.batchBasicSettings(), title);
    titleText->setFont(theme.font(TextStyle::titleMedium));
    titleRow->addWidget(titleText);
    auto* badge = new QLabel(title);
    badge->setObjectName(QStringLiteral("batchBasicMissingBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // A radius of 10 on a fixed square of 20 makes the badge a circle; the two numbers have to
    // change together.
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("background:%1;color:black;border-radius:10px;font-weight:bold;font-size:11px;")
                             .arg(colourCss(QColor(0xFF, 0x98, 0x00))));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    // Used both for the first display and as a syncer. The QPointer turns null when the label is
    // deleted, so a syncer that is called later does nothing. With 2 fields missing the badge
    // shows "2"; with 0 it is hidden.
    auto showBadge = [badge = QPointer<QLabel>(badge)](const BatchEditorStep& step) {
        if (!badge)
            return;
        const int missing = countStepMissingRequiredFields(step);
        badge->setText(QString::number(missing));
        badge->setVisible(missing > 0);
    };
    showBadge(_step);
    _content->addSyncer(showBadge);

    // The new widget has not been through a layout pass, so its own width says nothing yet and is
    // worked out from the content: 600 gives 600 - 24 - 66 = 510. Content narrower than 90 would
    // give a negative width, which is raised to 0. The resize comes before the rows are made,
    // because they are children of this widget.
    auto* body = new QWidget(frame);
    // The width the section will give the rows, for the rows that arrange
    // themselves by width.
    body->resize(std::max(0, _content->width() - kBasicContentMargins - kBasicSectionInset), body->height());
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Operation and name.
    auto* firstRow = new BatchResponsiveRow(
        16, [](int width) { return width + kBasicSectionInset >= kBasicWideSection; }, body);
    firstRow->setObjectName(QStringLiteral("batchOperationRow"));
    auto* operationBox = new QWidget(firstRow);
    auto* operationColumn = new QVBoxLayout(operationBox);
    operationColumn->setContentsMargins(0, 0, 0, 0);
    operationColumn->setSpacing(2);
    operationColumn->addWidget(caption(l.batchOperationLabel(), operationBox));
    auto* operation = new QComboBox(operationBox);
    operation->setObjectName(QStringLiteral("batchOperationSelector"));
    operation->setAccessibleName(l.batchOperationLabel());
    operation->setMinimumHeight(40);
    // Each entry stores its type as an int in the item data. The selection below and the handler
    // of a pick both go by that value and not by the position, so the list can be reordered
    // freely.
    for (BatchStepType type : kBasicOfferedOperations)
        operation->addItem(appIcon(basicOperationIcon(type), theme.color(ColorRole::primary), 18),
                           operationMetaByType(type).label, int(type));
    // For a type that is not offered, such as BatchStepType::copy, findData returns -1 and the box
    // shows no selection instead of a wrong one. Setting the index in code does not emit
    // activated, so this never counts as a pick by the user.
    operation->setCurrentIndex(operation->findData(int(_step.type)));
    // Queued: a change of operation builds the section again, this list
    // included, which must not go while it still handles the pick.
    QObject::connect(
        operation, &QComboBox::activated, operation,
        [link, operation](int index) {
            // The call is queued, so the editor may be gone by the time it runs; the link is
            // therefore tested here and not when the pick is made.
            if (link && index >= 0)
                link.changeOperation(BatchStepType(operation->itemData(index).toInt()));
        },
        Qt::QueuedConnection);
    operationColumn->addWidget(operation);

    auto* nameBox = new QWidget(firstRow);
    auto* nameColumn = new QVBoxLayout(nameBox);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    nameColumn->addWidget(caption(l.batchStepName(), nameBox));
    // The step's id makes the key unique to this step. The same key is used for bind and, in the
    // syncer below, for sync; if the two differed, the sync would not address this field.
    const QString nameKey = QStringLiteral("step-name-") + _step.id;
    auto* name = new QLineEdit(nameBox);
    name->setObjectName(nameKey);
    name->setAccessibleName(l.batchStepName());
    styleInput(name);
    if (_link)
        _link.inlineFields().bind(nameKey, name, _step.name);
    // textEdited is emitted for the user's typing but not for setText, so text placed in the field
    // by code is not written back as an edit. The inner lambda holds text by reference and is
    // valid only while this handler runs.
    QObject::connect(name, &QLineEdit::textEdited, name, [self](const QString& text) {
        self.edit([&](BatchEditorStep& step) { step.name = text; });
    });
    nameColumn->addWidget(name);
    // Carries a name that was changed elsewhere into the field. The link is tested first, since
    // syncers can be called when the editor is no longer there.
    _content->addSyncer([link, nameKey](const BatchEditorStep& step) {
        if (link)
            link.inlineFields().sync(nameKey, step.name);
    });
    firstRow->addPart(operationBox, 3);
    firstRow->addPart(nameBox, 6);
    layout->addWidget(firstRow);

    // This label needs no syncer: its text depends on the operation alone, and a change of
    // operation builds the section again.
    auto* explanation = new BatchWrappedLabel(batchOperationExplanation(_step.type), body);
    explanation->setObjectName(QStringLiteral("batchOperationExplanation"));
    explanation->setFont(theme.font(TextStyle::bodySmall));
    explanation->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(muted)));
    layout->addWidget(explanation);

    // Sleep, shell command and rename have forms of their own and are tested by type before the
    // metadata is consulted. For the rest, hasSource decides between the single path card and the
    // source card, and hasDestination adds the second card. A new operation with a special form
    // needs its branch ahead of the hasSource test.
    const OperationMeta& meta = operationMetaByType(_step.type);
    if (_step.type == BatchStepType::sleep) {
        layout->addWidget(buildSleepSection());
    } else if (_step.type == BatchStepType::shellCommand) {
        layout->addWidget(buildShellCommandSection());
    } else if (_step.type == BatchStepType::rename) {
        layout->addWidget(renameEndpointCard(body));
        layout->addWidget(variableHelp());
    } else if (!meta.hasSource) {
        // These operations keep their endpoint in path and remote, not in the srcPath and
        // srcRemote pair that the two-card form uses. The card gets a setter and a getter for
        // each, so the same card code serves either set of fields.
        layout->addWidget(endpointCard(
            QStringLiteral("route"), BatchEndpointField::single,
            [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.path = text; }); },
            [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.remote = text; }); },
            [](const BatchEditorStep& step) { return step.path; },
            [](const BatchEditorStep& step) { return step.remote; }, l.batchPathTarget(), body));
        // Of the operations with a single path card, only mkdir shows the help on variables and
        // only filelist has a pattern.
        if (_step.type == BatchStepType::mkdir)
            layout->addWidget(variableHelp());
        if (_step.type == BatchStepType::filelist)
            layout->addWidget(textRow(
                QStringLiteral("Pattern"),
                [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.pattern = text; }); },
                _step.pattern, QStringLiteral("*.txt or **/*.log"), true));
    } else {
        auto* cards = new BatchResponsiveRow(
            12,
            [link, twoCards = meta.hasDestination](int width) {
                // A lone source card never uses the side-by-side form. With two cards, the inner
                // width must reach 414 and the editor must not be in its compact layout, so the
                // answer can change even while the width stays the same.
                return twoCards && width + kBasicSectionInset >= kBasicWideSection && !link.isCompactLayout();
            },
            body);
        cards->setObjectName(QStringLiteral("batchEndpointCards"));
        QWidget* source = endpointCard(
            QStringLiteral("south-west"), BatchEndpointField::src,
            [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.srcPath = text; }); },
            [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.srcRemote = text; }); },
            [](const BatchEditorStep& step) { return step.srcPath; },
            [](const BatchEditorStep& step) { return step.srcRemote; }, l.source(), cards);
        cards->addPart(source, 1);
        // The same condition feeds twoCards above, so the row's predicate and the number of cards
        // agree.
        if (meta.hasDestination)
            cards->addPart(endpointCard(
                QStringLiteral("north-east"), BatchEndpointField::dst,
                [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.dstPath = text; }); },
                [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.dstRemote = text; }); },
                [](const BatchEditorStep& step) { return step.dstPath; },
                [](const BatchEditorStep& step) { return step.dstRemote; }, l.destination(), cards),
                1);
        // The predicate also depends on the compact layout, which is not a matter of this row's
        // width, so the arrangement is applied again on every sync.
        _content->addSyncer([cards = QPointer<BatchResponsiveRow>(cards)](const BatchEditorStep&) {
            if (cards)
                cards->apply();
        });
        layout->addWidget(cards);
        layout->addWidget(googlePhotosNotice());
        layout->addWidget(variableHelp());
    }
    return section(body, l.batchBasicSettings(), true, title);
}

// Makes a new label on each call. Its parent is _content only until the caller adds it to a
// layout, which moves it to the widget that the layout manages.
QLabel* BatchSectionBuilder::variableHelp()
{
    auto* label = new BatchWrappedLabel(textsOf(_content).batchVariableHelpText(), _content);
    label->setObjectName(QStringLiteral("batchVariableHelp"));
    label->setFont(AppTheme::current().font(TextStyle::bodySmall));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(AppColors::current().muted)));
    return label;
}

// Returns a holder that is always present in the layout and is shown only while the step needs the
// notice. The check runs once now and again on every sync, because editing either remote can
// change the answer without the section being built again.
QWidget* BatchSectionBuilder::googlePhotosNotice()
{
    const AppColors colours = AppColors::current();
    auto* holder = new QWidget(_content);
    holder->setObjectName(QStringLiteral("batchGooglePhotosNotice"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The notice itself is made the first time it shows: most steps never
    // read from the photo service.
    auto show = [holder = QPointer<QWidget>(holder), colours](const BatchEditorStep& step) {
        if (!holder)
            return;
        const bool needed
            = needsGooglePhotosSourceNotice(step.srcRemote, step.dstRemote, step.type == BatchStepType::check);
        // The search for a direct child keeps the notice single. If the source changes to one that
        // needs it, away and back again, the notice is made the first time, hidden with its
        // holder, and then shown again without a second one being added.
        if (needed && !holder->findChild<GooglePhotosSourceNotice*>(QString(), Qt::FindDirectChildrenOnly))
            holder->layout()->addWidget(new GooglePhotosSourceNotice(
                colours.infoForeground, colours.infoForeground, colours.infoBackground, colours.infoBorder,
                [](const QUrl& url) { Platform::instance().openUrl(url); }, holder));
        // The holder is hidden, not just left empty, so that the layout gives it neither room nor
        // the spacing around it.
        holder->setVisible(needed);
    };
    show(_step);
    _content->addSyncer(show);
    return holder;
}

// Builds the shell shared by all endpoint cards: the symbol, the title and the select button. The
// card is both returned and stored in body. Its layout must stay a QVBoxLayout, because
// endpointCard and renameEndpointCard cast card->layout() to that type to add their fields below
// the header.
QWidget* BatchSectionBuilder::cardFrame(const QString& icon, const QString& title, BatchEndpointField browse,
                                        QWidget*& body, QWidget* parent)
{
    const AppTheme& theme = AppTheme::current();
    auto* card = new QFrame(parent);
    // The style sheet below selects the card by this name. QLabel is itself a QFrame, so a rule
    // for plain QFrame would also draw the border and background around the labels inside the
    // card.
    card->setObjectName(QStringLiteral("batchEndpointCard"));
    card->setProperty("cardTitle", title);
    card->setStyleSheet(QStringLiteral("QFrame#batchEndpointCard{background:%1;border:1px solid %2;border-radius:12px;}")
                            .arg(colourCss(theme.color(ColorRole::surfaceContainerLowest)),
                                 colourCss(theme.color(ColorRole::outlineVariant))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* square = new QLabel(card);
    QColor tint = theme.color(ColorRole::primary);
    tint.setAlphaF(0.12);
    square->setFixedSize(28, 28);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(colourCss(tint)));
    // The names are keys for this mapping only. "route", "rename" and "south-west" have their own
    // symbols and any other name falls through to driveAdd, which is how the destination card's
    // "north-east" gets its symbol.
    const AppIcon symbol = icon == QStringLiteral("route")          ? AppIcon::folder
        : icon == QStringLiteral("rename")                           ? AppIcon::transfer
        : icon == QStringLiteral("south-west")                        ? AppIcon::cloud
                                                                      : AppIcon::driveAdd;
    square->setPixmap(appIcon(symbol, theme.color(ColorRole::primary), 16).pixmap(16, 16));
    header->addWidget(square);
    auto* heading = new QLabel(title, card);
    // Plain text keeps QLabel from reading a title that looks like markup as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme.font(14, QFont::Bold));
    header->addWidget(heading, 1);
    auto* select = new QPushButton(appIcon(AppIcon::folder, theme.color(ColorRole::primary), 16),
                                   textsOf(_link.state()).select(), card);
    select->setObjectName(QStringLiteral("batchSelectButton"));
    select->setMinimumHeight(36);
    QFont selectFont = theme.font(13, QFont::Bold);
    select->setFont(selectFont);
    select->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:0 14px;}")
                              .arg(colourCss(tint), colourCss(theme.textColor(ColorRole::primary))));
    BatchStepEditorLink link = _link;
    // The button keeps the step's id rather than the step, so a click names the step to the link
    // and does not work from a copy taken when the card was built.
    const QString stepId = _step.id;
    QObject::connect(select, &QPushButton::clicked, select, [link, stepId, browse] {
        link.browseEndpoint(stepId, browse);
    });
    header->addWidget(select);
    column->addLayout(header);
    body = card;
    return card;
}

// Returns the inner layout so that the caller can add its field under the caption. The surrounding
// box, which is the widget to place in a card, is reached through parentWidget() of that layout.
QVBoxLayout* BatchSectionBuilder::captionedColumn(const QString& label, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(caption(label, box));
    return column;
}

// Prepares a line edit for inline editing. The key serves as the object name and as the name under
// which the field is bound, so it must be unique among the fields shown together. Without a live
// link the field is styled but not bound, and the value is not used.
void BatchSectionBuilder::bindInlineEdit(QLineEdit* edit, const QString& key, const QString& placeholder,
                                         const QString& value)
{
    edit->setObjectName(key);
    edit->setPlaceholderText(placeholder);
    styleInput(edit);
    if (_link)
        _link.inlineFields().bind(key, edit, value);
}

// Builds a captioned remote name field and returns its box. The value function is called with
// _step for the initial text and with the current step on every sync, so it must read from its
// argument and not from a captured step. The onChanged function takes the opposite way, from the
// field to the step.
QWidget* BatchSectionBuilder::remoteField(const QString& key, std::function<QString(const BatchEditorStep&)> value,
                                          std::function<void(const QString&)> onChanged, const QString& label,
                                          QWidget* parent)
{
    const AppLocalizations& l = textsOf(_link.state());
    QVBoxLayout* column = captionedColumn(label, parent);
    QWidget* box = column->parentWidget();
    BatchStepEditorLink link = _link;
    // The remotes are passed as a function, so the field can ask for the current list instead of
    // keeping the one that existed when it was built.
    auto* field = new RemoteTextField([link] { return link.configuredRemotes(); },
                                      std::move(onChanged), box);
    bindInlineEdit(field->lineEdit(), key, l.batchRemoteHint(), value(_step));
    field->lineEdit()->setAccessibleName(label);
    field->refreshError();
    column->addWidget(field);
    // The order matters: the text is synced first, so that refreshError judges the new value and
    // not the old one. The link and the field are tested separately because either can disappear
    // without the other.
    _content->addSyncer([link, key, value, field = QPointer<RemoteTextField>(field)](const BatchEditorStep& step) {
        if (link)
            link.inlineFields().sync(key, value(step));
        if (field)
            field->refreshError();
    });
    return box;
}

// The counterpart of remoteField for paths, with the same split between value and onChanged. Its
// hint is a parameter because the rename card gives its two paths different hints.
QWidget* BatchSectionBuilder::pathField(const QString& key, std::function<QString(const BatchEditorStep&)> value,
                                        std::function<void(const QString&)> onChanged, const QString& label,
                                        const QString& hint, QWidget* parent)
{
    QVBoxLayout* column = captionedColumn(label, parent);
    QWidget* box = column->parentWidget();
    BatchStepEditorLink link = _link;
    // Steps and selected index are read through the link on demand: steps can be added or moved
    // while this field exists, and copies taken now would then be out of date.
    auto* field = new VariableAutocompleteField([link] { return link.steps(); },
                                                [link] { return link.selectedStepIndex(); },
                                                std::move(onChanged), box);
    bindInlineEdit(field->lineEdit(), key, hint, value(_step));
    field->lineEdit()->setAccessibleName(label);
    field->refreshErrors();
    column->addWidget(field);
    _content->addSyncer(
        [link, key, value, field = QPointer<VariableAutocompleteField>(field)](const BatchEditorStep& step) {
            if (link)
                link.inlineFields().sync(key, value(step));
            if (field)
                field->refreshErrors();
        });
    return box;
}

// Builds a card with a remote field above a path field. The two setters write to the step and the
// two getters read from it; each pair must refer to the same member, or a sync would put another
// member's value into the field being edited.
QWidget* BatchSectionBuilder::endpointCard(const QString& icon, BatchEndpointField browse,
                                           std::function<void(const QString&)> onPath,
                                           std::function<void(const QString&)> onRemote,
                                           std::function<QString(const BatchEditorStep&)> path,
                                           std::function<QString(const BatchEditorStep&)> remote, const QString& title,
                                           QWidget* parent)
{
    const AppLocalizations& l = textsOf(_link.state());
    QWidget* body = nullptr;
    QWidget* card = cardFrame(icon, title, browse, body, parent);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    // The title is part of the key because the source and destination cards belong to the same
    // step. With the titles Source and Destination and the id 7, the keys are "remote-Source-7"
    // and "remote-Destination-7"; without the title both would be "remote-7".
    column->addWidget(remoteField(QStringLiteral("remote-") + title + u'-' + _step.id, std::move(remote),
                                  std::move(onRemote), l.remote(), card));
    column->addWidget(pathField(QStringLiteral("path-") + title + u'-' + _step.id, std::move(path), std::move(onPath),
                                l.path(), l.batchPathHint(), card));
    return card;
}

// Builds the one card of a rename: a shared remote and two paths. The select button in its header
// browses for the source endpoint, and the new path is entered in its own field.
QWidget* BatchSectionBuilder::renameEndpointCard(QWidget* parent)
{
    const AppLocalizations& l = textsOf(_link.state());
    const BatchSectionBuilder self = *this;
    QWidget* body = nullptr;
    QWidget* card = cardFrame(QStringLiteral("rename"), l.rename(), BatchEndpointField::src, body, parent);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    // A rename never crosses remotes: one field sets both.
    column->addWidget(remoteField(
        QStringLiteral("remote-Rename-") + _step.id, [](const BatchEditorStep& step) { return step.srcRemote; },
        [self](const QString& text) {
            // Both remotes are set within one edit, so no state with two different remotes arises
            // between them. The field reads back srcRemote alone, which is enough as long as the
            // two are written together.
            self.edit([&](BatchEditorStep& step) {
                step.srcRemote = text;
                step.dstRemote = text;
            });
        },
        l.remote(), card));
    // Both path fields sit in the same card, so their keys carry RenameFrom and RenameTo to stay
    // apart for the same step id.
    column->addWidget(pathField(
        QStringLiteral("path-RenameFrom-") + _step.id, [](const BatchEditorStep& step) { return step.srcPath; },
        [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.srcPath = text; }); },
        l.batchFromPath(), l.batchSourcePathHint(), card));
    column->addWidget(pathField(
        QStringLiteral("path-RenameTo-") + _step.id, [](const BatchEditorStep& step) { return step.dstPath; },
        [self](const QString& text) { self.edit([&](BatchEditorStep& step) { step.dstPath = text; }); },
        l.batchToPath(), l.batchDestPathHint(), card));
    return card;
}

} // namespace cirrodesk
