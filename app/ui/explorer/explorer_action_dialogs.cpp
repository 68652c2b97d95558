/*
 * Builds the explorer's action dialogs from one shared frame and hands back what the user chose.
 * The questions are coroutines that present the dialog, wait for it to finish and turn its result
 * into a bool or an optional text; the waiting, size, link and alias dialogs are presented and
 * left open while the caller goes on. Every dialog deletes itself when it closes, so results have
 * to be taken out before that, and a caller that keeps a pointer needs one that notices the
 * deletion. The drop confirmation brings its own table and model, which stay cheap for very long
 * lists.
 */
#include "ui/explorer/explorer_action_dialogs.h"

#include "base/detached_task.h"
#include "base/filesize_formatter.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/explorer/file_icons.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The common frame of the dialogs here. Because of WA_DeleteOnClose a caller must not touch the
// dialog after it has closed except through a QPointer. The parent is the whole window of context
// rather than context itself; a null context gives a dialog without a parent.
CustomDialog* explorerActionDialog(QWidget* context, const QString& objectName, const QString& title, QWidget* content,
                           const QList<QWidget*>& actions, bool dismissible)
{
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(title), content, actions, std::nullopt, std::nullopt,
                                    context ? context->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(dismissible);
    return dialog;
}

QPushButton* explorerActionButton(const QString& objectName, const QString& label)
{
    auto* button = new QPushButton(noMnemonic(label));
    button->setObjectName(objectName);
    return button;
}

// Turns the ISO time of an item into local time for the table. 2024-03-05T23:30:00Z shows as
// 03/06/2024 01:30 where the clock is two hours ahead of UTC. An empty or unreadable time gives an
// empty cell instead of a wrong date.
QString dropConfirmModTime(const FileItem& item)
{
    if (item.modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(item.modTime, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm")) : QString();
}

// The items a drop copies or moves, as the confirmation's table shows them:
// the cells are made as rows are painted, so ten thousand items open the
// dialog as fast as ten.
class DropConfirmItemsModel : public QAbstractTableModel {
public:
    DropConfirmItemsModel(QList<FileItem> items, QStringList headers, QObject* parent)
        : QAbstractTableModel(parent)
        , _items(std::move(items))
        , _headers(std::move(headers))
    {
    }

    // A flat table: a valid parent is a cell, and cells have no children, so both counts answer 0
    // for it.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_items.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Enabled but not selectable, so that rows are drawn in normal colours and still cannot be
        // picked.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < _headers.size())
            return _headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Called by the view for each cell and role it paints, so the date and size texts are
    // formatted here for visible rows and never stored. A role that a column does not serve gets
    // an empty QVariant, which leaves the view to its default.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= _items.size())
            return {};
        const FileItem& item = _items.at(index.row());
        switch (index.column()) {
        case 0:
            return role == Qt::DecorationRole ? QVariant(displayIcon(item)) : QVariant();
        case 1:
            return role == Qt::DisplayRole ? QVariant(item.name) : QVariant();
        case 2:
            return role == Qt::DisplayRole ? QVariant(dropConfirmModTime(item)) : QVariant();
        case 3:
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            // A folder, or a file whose size is negative because it is unknown, shows an empty
            // cell; a file of 0 bytes still shows its size.
            if (role == Qt::DisplayRole)
                return !item.isDir && item.size >= 0 ? FileSizeFormatter::readableFileSize(double(item.size)) : QString();
            return {};
        }
        return {};
    }

private:
    QList<FileItem> _items;
    QStringList _headers;
};

// The confirmation's table: as high as its header and up to ten rows, taken
// from their sizes when the dialog is laid out (the theme's style sheet
// sets them when the dialog is shown, not before).
class DropConfirmTable : public QTableView {
public:
    DropConfirmTable(int shownRows, QWidget* parent)
        : QTableView(parent)
        , _shownRows(shownRows)
    {
        // With a fixed vertical policy the layout takes the height from sizeHint as it is, neither
        // stretching nor squeezing the table. Both size hints below therefore give the same
        // fitting height.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return { QTableView::sizeHint().width(), fittingHeight() }; }
    QSize minimumSizeHint() const override { return { QTableView::minimumSizeHint().width(), fittingHeight() }; }

private:
    int fittingHeight() const
    {
        // The first row stands for all, since the rows share one height. Without a model or rows
        // the header's default section size is used, because there is no row 0 to measure.
        const int row = model() && model()->rowCount() > 0 ? std::max(rowHeight(0), verticalHeader()->defaultSectionSize())
                                                           : verticalHeader()->defaultSectionSize();
        // The header gets this height when the table places it.
        const int header = std::max(horizontalHeader()->minimumHeight(), horizontalHeader()->sizeHint().height());
        // With a header of 30, a frame of 1 and rows of 32, ten shown rows give 30 + 2 + 320 = 352
        // px; further rows are reached by scrolling.
        return header + 2 * frameWidth() + row * _shownRows;
    }

    int _shownRows;
};

} // namespace

QString dropTargetName(const FileItem& folder)
{
    // By its path, not by its parent entry: a folder opened through the path
    // bar has none, yet it is not the remote's root.
    QString path = folder.path;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // Paths such as "", "/" and "//" all end up empty here and mean the root, which has no folder
    // name of its own to show.
    if (path.isEmpty())
        return folder.remote;
    if (folder.displayName && !folder.displayName->isEmpty())
        return *folder.displayName;
    if (!folder.name.isEmpty())
        return folder.name;
    // The last resort when the item carries no names: "/Photos/2024/" has become "Photos/2024" and
    // gives "2024". Without a slash lastIndexOf answers -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The arguments are taken by value because the coroutine is suspended while the dialog is open,
// long after the caller's own objects may have gone.
QCoro::Task<bool> showDropConfirmDialog(QPointer<QWidget> context, QList<FileItem> items, bool move,
                                        QString targetName)
{
    const AppLocalizations& texts = textsOf(context.data());
    const QString title = move ? texts.confirmDragAndDropMoveText(items.size(), targetName)
                               : texts.confirmDragAndDropCopyText(items.size(), targetName);
    auto* content = new QWidget;
    content->setFixedWidth(600);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // At least one row, so that the table never shrinks to its header, and at most ten: 0 items
    // give 1, 4 give 4 and 250 give 10.
    const int shownRows = int(std::min<qsizetype>(10, std::max<qsizetype>(1, items.size())));
    auto* table = new DropConfirmTable(shownRows, content);
    table->setAccessibleName(textsOf(table).files());
    table->setObjectName(QStringLiteral("dropConfirmItems"));
    // The list is handed over to the model here, so the title and the row count, which need its
    // size, have to be worked out above. The table is the model's parent and takes it along when
    // the dialog is deleted.
    table->setModel(new DropConfirmItemsModel(std::move(items),
                                              { QString(), texts.name(), texts.dateModified(), texts.size() }, table));
    table->verticalHeader()->hide();
    // Every row as high as the first: the view never measures ten thousand.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // The name column takes the width that the three fixed columns leave: of the 600 px, 40 go to
    // the icon, 150 to the date and 100 to the size.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(0, 40);
    table->setColumnWidth(2, 150);
    table->setColumnWidth(3, 100);
    layout->addWidget(table);
    auto* confirm = new QCheckBox(noMnemonic(texts.settingsConfirmDragAndDrop()), content);
    confirm->setObjectName(QStringLiteral("dropConfirmSetting"));
    confirm->setChecked(SettingsController::instance().state().confirmDragAndDrop());
    // The box writes the setting as it is toggled, not on OK. Unticking it and then pressing
    // Cancel stops this drop, yet the next one no longer asks.
    QObject::connect(confirm, &QCheckBox::toggled, confirm,
                     [](bool on) { SettingsController::instance().updateConfirmDragAndDrop(on); });
    layout->addWidget(confirm);

    auto* cancel = explorerActionButton(QStringLiteral("dropConfirmCancel"), texts.cancel());
    auto* ok = explorerActionButton(QStringLiteral("dropConfirmOk"), texts.ok());
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("dropConfirmDialog"), title, content, { cancel, ok }, true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Only OK accepts; Cancel and dismissing the dialog both come back as false. The answer is the
    // result code, so nothing is read from the dialog after it closed.
    co_return co_await presentAndWait(dialog) == QDialog::Accepted;
}

QString deleteConfirmText(const QList<FileItem>& items)
{
    QString text = textsOf().confirmDeleteItems(items.size());
    // Five items are all named without a closing line; seven show the first five and then the
    // dots. This bounds the dialog's height, while the count in the first line still covers all of
    // them.
    for (qsizetype i = 0; i < items.size() && i < 5; ++i)
        text += QStringLiteral("\n• ") + items.at(i).name;
    if (items.size() > 5)
        text += QStringLiteral("\n• ...");
    return text;
}

QCoro::Task<bool> showDeleteConfirmDialog(QPointer<QWidget> context, QList<FileItem> items)
{
    const AppLocalizations& texts = textsOf(context.data());
    auto* label = CustomDialog::contentLabel(deleteConfirmText(items));
    label->setObjectName(QStringLiteral("deleteConfirmText"));
    label->setMaximumWidth(480);
    auto* cancel = explorerActionButton(QStringLiteral("deleteConfirmCancel"), texts.cancel());
    auto* remove = explorerActionButton(QStringLiteral("deleteConfirmDelete"), texts.delete_());
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("deleteConfirmDialog"), texts.deleteItems(items.size()),
                                        label, { cancel, remove }, true);
    // Dismissing the dialog counts as Cancel, as only the delete button leads to accept.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    co_return co_await presentAndWait(dialog) == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> showExplorerNameInputDialog(QPointer<QWidget> context, QString title,
                                                                QString hint, QString actionLabel,
                                                                QString initialText, bool selectAll)
{
    const AppLocalizations& texts = textsOf(context.data());
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("explorerNameInput"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setText(initialText);
    field->setMinimumWidth(360);
    if (selectAll)
        field->selectAll();
    auto* cancel = explorerActionButton(QStringLiteral("explorerNameCancel"), texts.cancel());
    auto* action = explorerActionButton(QStringLiteral("explorerNameAction"), actionLabel);
    action->setDefault(true);
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("explorerNameDialog"), title, field, { cancel, action }, true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(action, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    // The field dies with the dialog, which deletes itself on closing, so its text cannot be read
    // after the wait. It is copied on accepted into a string that the slot and this coroutine
    // share.
    auto text = std::make_shared<QString>();
    QObject::connect(dialog, &QDialog::accepted, field, [field, text] { *text = field->text(); });
    // Runs from the event loop, once the code below has gone on to present the dialog. With field
    // as the context the call is dropped if the field is gone by then.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    if (co_await presentAndWait(dialog) != QDialog::Accepted)
        co_return std::nullopt;
    // An accepted but empty field gives an empty string, which is not the same as none for a
    // cancelled dialog. Callers have to check for both and do their own trimming.
    co_return *text;
}

// The dialog cannot be dismissed, so unless onCancel is given the caller is the one who must close
// it. It is deleted on closing, and Cancel may close it first: keep the returned pointer in a
// QPointer, as runGetSize does.
QDialog* openWaitingDialog(QWidget* context, const QString& title, std::function<void()> onCancel)
{
    const AppLocalizations& texts = textsOf(context);
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->addWidget(new BusyIndicator(28, content));
    layout->addWidget(new QLabel(texts.loading(), content), 1);
    QList<QWidget*> actions;
    QPushButton* cancel = nullptr;
    if (onCancel) {
        cancel = explorerActionButton(QStringLiteral("waitingCancel"), texts.cancel());
        actions.append(cancel);
    }
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("explorerWaitingDialog"), title, content, actions, false);
    if (cancel) {
        // The callback runs before the dialog closes, so the caller's cancelled state is already
        // set when anything reacts to the closing.
        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, onCancel] {
            onCancel();
            dialog->reject();
        });
    }
    DialogPresenter::present(dialog);
    return dialog;
}

// Returns as soon as the dialog is presented; it owns its texts and deletes itself on closing, so
// the caller has nothing to keep.
void showSizeResultDialog(QWidget* context, const QString& path, qint64 count, qint64 bytes)
{
    const AppLocalizations& texts = textsOf(context);
    auto* label = CustomDialog::contentLabel(texts.path() + QStringLiteral(": ") + path + QLatin1Char('\n')
                                                 + texts.fileCount() + QStringLiteral(": ") + QString::number(count)
                                                 + QLatin1Char('\n') + texts.totalSize() + QStringLiteral(": ")
                                                 + FileSizeFormatter::readableFileSize(double(bytes)),
                                             true);
    label->setObjectName(QStringLiteral("sizeResultText"));
    auto* close = explorerActionButton(QStringLiteral("sizeResultClose"), texts.close());
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("sizeResultDialog"), texts.size(), label, { close }, true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    DialogPresenter::present(dialog);
}

void showPublicLinkDialog(QWidget* context, const QString& link)
{
    const AppLocalizations& texts = textsOf(context);
    auto* label = CustomDialog::contentLabel(link, true);
    label->setObjectName(QStringLiteral("publicLinkText"));
    auto* copy = explorerActionButton(QStringLiteral("publicLinkCopy"), texts.copyToClipboard());
    auto* close = explorerActionButton(QStringLiteral("publicLinkClose"), texts.close());
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("publicLinkDialog"), texts.publicLink(), label,
                                        { copy, close }, true);
    // The view may be closed while the dialog is open. Copying the link still works then, and only
    // the notice, which needs a widget to appear on, is left out.
    QPointer<QWidget> where(context);
    // The link is captured by value, since the caller's string behind the reference need not exist
    // any more when Copy is pressed.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, link, where] {
        QApplication::clipboard()->setText(link);
        if (where)
            showTransientNotice(where, textsOf(where).copiedToClipboard(), 2000);
        dialog->accept();
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    DialogPresenter::present(dialog);
}

QString aliasNameCharacters(const QString& text)
{
    // Static, so the pattern is compiled once and reused by later calls.
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_.\\-]"));
    // The cut comes after the removal, so dropped characters do not use up the 80: "My Photos
    // (2024)" becomes "MyPhotos2024". A text without any allowed character gives an empty name.
    return QString(text).remove(other).left(80);
}

namespace {

// A free coroutine with its own copies of everything: it may still be waiting for create when the
// dialog, and with it the slot that started it, has been deleted. The dialog is therefore checked
// again after the wait, and an answer of false leaves it open for another try.
QCoro::Task<void> runAliasCreate(QPointer<QDialog> dialog, std::function<QCoro::Task<bool>(QString name)> create,
                                 QString name)
{
    const bool done = co_await create(std::move(name));
    if (done && dialog)
        dialog->accept();
}

} // namespace

// Returns at once with the dialog open. The work is done by create, started from the button, and a
// name already in use or a failed creation is for create to report.
QDialog* openCreateAliasDialog(QWidget* context, const QString& suggestedName,
                               std::function<QCoro::Task<bool>(QString name)> create)
{
    const AppLocalizations& texts = textsOf(context);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(texts.aliasName() + QStringLiteral(" *"), content));
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("aliasNameField"));
    field->setAccessibleName(texts.aliasName());
    field->setMaxLength(80);
    // The star lets the field be empty, so create can be called with an empty name and has to
    // refuse it itself, as runCreateAlias does.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9_.\\-]*")), field));
    // The validator holds back typed characters but not text set from code, so the suggestion is
    // filtered here to the same set.
    field->setText(aliasNameCharacters(suggestedName));
    row->addWidget(field, 1);
    auto* createButton = explorerActionButton(QStringLiteral("aliasCreate"), texts.create());
    row->addWidget(createButton);
    layout->addLayout(row);
    layout->addWidget(new QLabel(texts.allowedCharacters(), content));
    content->setFixedWidth(450);
    auto* close = explorerActionButton(QStringLiteral("aliasClose"), texts.close());
    CustomDialog* dialog = explorerActionDialog(context, QStringLiteral("createAliasDialog"), texts.createAsAlias(), content,
                                        { close }, true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<QDialog> guarded(dialog);
    QObject::connect(createButton, &QPushButton::clicked, dialog, [guarded, create, field] {
        // The text is read now, while the field surely exists; the coroutine gets it as a plain
        // string.
        runDetached(runAliasCreate(guarded, create, field->text()), QStringLiteral("Creating an alias"));
    });
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    DialogPresenter::present(dialog);
    return dialog;
}

} // namespace cirrodesk
