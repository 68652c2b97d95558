/*
 * Edits the text of an option as a column of rows and turns the rows back into that text.
 * loadStoredValue splits a stored value into entries and appendRow builds one row for each;
 * typing, removing a row or picking a folder joins the rows again and hands the text to writeBack.
 * _rows sets the order of the entries, and _setup.combine decides whether a row has one field or
 * two. Picking a folder waits on a coroutine, during which the editor or the row may go away.
 */
#include "ui/remotes/upstreams_editor.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "ui/theme/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

UpstreamsEditor::UpstreamsEditor(Setup setup, QWidget* parent)
    : QWidget(parent)
    , _setup(std::move(setup))
{
    setObjectName(QStringLiteral("upstreamsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout = new QVBoxLayout;
    _rowsLayout->setSpacing(8);
    layout->addLayout(_rowsLayout);
    _add = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Add Remote"));
    _add->setObjectName(QStringLiteral("upstreamsAddButton"));
    _add->setFixedHeight(36);
    connect(_add, &QPushButton::clicked, this, [this] { addUpstreamField(); });
    layout->addWidget(_add, 0, Qt::AlignLeft);
}

// Connects textEdited, which fires for typing but not for setText, so code that fills a field has
// to write back itself. The error label is handed out through error; it and the field have no
// parent until the caller puts them in a layout.
QLineEdit* UpstreamsEditor::makeField(const QString& text, QLabel** error)
{
    auto* field = new QLineEdit(text);
    connect(field, &QLineEdit::textEdited, this, [this] { syncUpstreamsBackToOption(); });
    *error = new QLabel(textsOf(this).thisFieldIsRequired());
    QFont small = (*error)->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    (*error)->setFont(small);
    (*error)->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::current().danger.name()));
    return field;
}

// Builds the row for one entry at the end of _rows and does not write back, which lets
// loadStoredValue add many rows and write once.
void UpstreamsEditor::appendRow(const QString& entry)
{
    const int index = int(_rows.size());
    Row row;
    row.widget = new QWidget;
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    const auto folderButton = [this](QLineEdit* target) {
        auto* button = new QToolButton;
        button->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
        button->setToolTip(QStringLiteral("Select remote & folder"));
        button->setAccessibleName(QStringLiteral("Select remote & folder"));
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(AppColors::current().folder.name()));
        connect(button, &QToolButton::clicked, this, [this, target] {
            runDetached(pickFolderForRow(QPointer<UpstreamsEditor>(this), QPointer<QLineEdit>(target)),
                        QStringLiteral("Picking an upstream folder"));
        });
        return button;
    };
    const auto removeButton = [this](QWidget* rowWidget) {
        auto* button = new QToolButton;
        button->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        button->setToolTip(QStringLiteral("Remove"));
        button->setAccessibleName(QStringLiteral("Remove"));
        connect(button, &QToolButton::clicked, this, [this, rowWidget] {
            // The position is looked up at the click, because removals shift it: once row 0 of
            // three is gone, the button of the last row finds index 1, not 2.
            for (int i = 0; i < _rows.size(); ++i) {
                if (_rows[i].widget == rowWidget) {
                    removeUpstreamField(i);
                    return;
                }
            }
        });
        return button;
    };
    const auto column = [](QLineEdit* field, QLabel* error, QWidget* trailing, const QString& label) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* caption = new QLabel(label);
        layout->addWidget(caption);
        auto* fieldRow = new QHBoxLayout;
        fieldRow->addWidget(field, 1);
        if (trailing)
            fieldRow->addWidget(trailing);
        layout->addLayout(fieldRow);
        layout->addWidget(error);
        return box;
    };
    if (_setup.combine) {
        const CombineUpstream parts = combineRowFromEntry(entry);
        row.first = makeField(parts.dir, &row.firstError);
        row.second = makeField(parts.remote, &row.secondError);
        row.first->setObjectName(QStringLiteral("upstreamDir_") + QString::number(index));
        row.second->setObjectName(QStringLiteral("upstreamRemote_") + QString::number(index));
        line->addWidget(column(row.first, row.firstError, nullptr, QStringLiteral("Directory*")), 1);
        line->addWidget(new QLabel(QStringLiteral("=")));
        line->addWidget(column(row.second, row.secondError, folderButton(row.second), QStringLiteral("Remote Path*")), 2);
        line->addWidget(removeButton(row.widget));
    } else {
        row.first = makeField(unionRowText(entry), &row.firstError);
        row.first->setObjectName(QStringLiteral("upstreamPath_") + QString::number(index));
        const QString label = _setup.required
            ? _setup.optionName + QStringLiteral("* : remote:path ") + QString::number(index)
            : _setup.optionName;
        line->addWidget(column(row.first, row.firstError, folderButton(row.first), label), 1);
        const QString example = _setup.optionName + QStringLiteral("* : remote:path ") + QString::number(index + 1);
        auto* help = new QLabel(index == 0 ? _setup.optionHelp + QStringLiteral(" \ne.g. ") + example
                                           : QStringLiteral("e.g. ") + example);
        help->setWordWrap(true);
        line->addWidget(help, 2);
        // The first union row gets no remove button, so the user cannot take away the last field;
        // a combine row has one from the start.
        if (index > 0)
            line->addWidget(removeButton(row.widget));
    }
    _rows.append(row);
    _rowsLayout->addWidget(row.widget);
    updateErrors();
}

void UpstreamsEditor::addUpstreamField(const QString& initialText)
{
    appendRow(initialText);
}

void UpstreamsEditor::removeUpstreamField(int index)
{
    if (index < 0 || index >= _rows.size())
        return;
    const Row row = _rows.takeAt(index);
    // The call can come from the remove button inside this very widget, so deletion waits for the
    // event loop; hiding makes the row vanish meanwhile.
    row.widget->hide();
    row.widget->deleteLater();
    syncUpstreamsBackToOption();
}

void UpstreamsEditor::loadStoredValue(const QString& value)
{
    while (!_rows.isEmpty()) {
        const Row row = _rows.takeLast();
        row.widget->hide();
        row.widget->deleteLater();
    }
    for (const QString& token : splitStoredUpstreams(value))
        appendRow(token);
    // The text written here is rebuilt from the rows and is not a copy of value.
    syncUpstreamsBackToOption();
}

QString UpstreamsEditor::optionText() const
{
    if (_setup.combine) {
        QList<CombineUpstream> rows;
        for (const Row& row : _rows)
            rows.append({ row.first->text(), row.second->text() });
        return joinCombineUpstreams(rows);
    }
    QStringList rows;
    for (const Row& row : _rows)
        rows.append(row.first->text());
    return joinUnionUpstreams(rows);
}

// A missing value does not hold the text back: its error label is shown, and writeBack, when set,
// still gets the rows as they are.
void UpstreamsEditor::syncUpstreamsBackToOption()
{
    updateErrors();
    if (_setup.writeBack)
        _setup.writeBack(optionText());
}

// Combine rows need both fields whatever _setup.required says; union rows need theirs only when it
// is set. A single space counts as filled, since the text is not trimmed.
void UpstreamsEditor::updateErrors()
{
    for (const Row& row : std::as_const(_rows)) {
        if (_setup.combine) {
            row.firstError->setVisible(row.first->text().isEmpty());
            row.secondError->setVisible(row.second->text().isEmpty());
        } else {
            row.firstError->setVisible(_setup.required && row.first->text().isEmpty());
        }
    }
}

int UpstreamsEditor::rowCount() const
{
    return int(_rows.size());
}

QLineEdit* UpstreamsEditor::unionField(int row) const
{
    return !_setup.combine && row >= 0 && row < _rows.size() ? _rows[row].first : nullptr;
}

QLineEdit* UpstreamsEditor::combineDirField(int row) const
{
    return _setup.combine && row >= 0 && row < _rows.size() ? _rows[row].first : nullptr;
}

QLineEdit* UpstreamsEditor::combineRemoteField(int row) const
{
    return _setup.combine && row >= 0 && row < _rows.size() ? _rows[row].second : nullptr;
}

// The field must not be null: union rows have a null second, so a null would match the first of
// them. -1 means that the field is in no row.
int UpstreamsEditor::rowOf(const QLineEdit* field) const
{
    for (int i = 0; i < _rows.size(); ++i) {
        if (_rows[i].first == field || _rows[i].second == field)
            return i;
    }
    return -1;
}

void UpstreamsEditor::applyPickedFolder(int row, const PickedRemoteFolder& folder)
{
    if (row < 0 || row >= _rows.size())
        return;
    const QString path = pickedUpstreamPath(folder.remote, folder.path, folder.isLocal);
    // A union field holds the path as quoteIfSpaced gives it, which is why pickFolderForRow strips
    // quotes before it parses; a combine field holds the plain path.
    if (_setup.combine)
        _rows[row].second->setText(path);
    else
        _rows[row].first->setText(quoteIfSpaced(path));
    syncUpstreamsBackToOption();
}

QCoro::Task<void> UpstreamsEditor::pickFolderForRow(QPointer<UpstreamsEditor> self, QPointer<QLineEdit> field)
{
    if (!self || !field || !self->_setup.pickFolder)
        co_return;
    std::optional<QString> remote;
    QString path;
    // Only a filled union field gives the picker a starting place; combine rows and blank fields
    // open it without a remote.
    if (!self->_setup.combine && !field->text().trimmed().isEmpty()) {
        const auto [fs, inner] = getFsAndPath(stripOuterDoubleQuotes(field->text()));
        remote = fs;
        path = inner;
        // Drops every leading slash: "//photos" becomes "photos".
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
    }
    QCoro::Task<std::optional<PickedRemoteFolder>> picking = self->_setup.pickFolder(self.data(), remote, path);
    const std::optional<PickedRemoteFolder> picked = co_await std::move(picking);
    // Checked again after the wait: the editor or the field may be gone, and picked is empty when
    // no folder came back.
    if (!self || !field || !picked)
        co_return;
    // The row is searched only now, since others may have been removed meanwhile; a row already
    // taken out gives -1, which applyPickedFolder ignores.
    self->applyPickedFolder(self->rowOf(field.data()), *picked);
}

} // namespace cirrodesk
