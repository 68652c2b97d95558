/*
 * Builds the form that turns two prepared sets of export texts into one request: the format, the
 * base name and whether secrets go in. The constructor wires the controls to setFormat(),
 * normalizeFileNameInput() and refresh(), and refresh() alone redraws tiles, extension, preview
 * and export button from the current state. The export button writes no file; it stores the
 * request in _answer and accepts. ask() runs the dialog from a coroutine and copies that answer
 * out as the dialog finishes, before it is deleted.
 */
#include "ui/batch/batch_export_dialog.h"

#include "batch/batch_file.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace cirrodesk {

namespace {

// A checkable button with its own layout of icon, heading and subtitle, while the button's own
// text stays empty. Object name and click handler are left to the caller; background and border
// come from refresh(), which also decides which tile is checked.
QPushButton* exportFormatTile(AppIcon icon, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* tile = new QPushButton(parent);
    tile->setCheckable(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(64);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    auto* symbol = new QLabel(tile);
    symbol->setPixmap(appIcon(icon, AppTheme::current().color(ColorRole::primary), 24).pixmap(24, 24));
    // The labels lie over most of the button, so mouse events pass through them and a click counts
    // wherever on the tile it lands.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = new QLabel(title, tile);
    heading->setFont(AppTheme::current().font(13, QFont::DemiBold));
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* sub = new QLabel(subtitle, tile);
    sub->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(AppColors::current().muted)));
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(heading);
    texts->addWidget(sub);
    row->addWidget(symbol);
    row->addLayout(texts, 1);
    return tile;
}

} // namespace

QString batchExportExtension(BatchExportFormat format)
{
    return format == BatchExportFormat::shell ? QStringLiteral("sh") : QStringLiteral("json");
}

// The initial base name is sanitised before anything else, since it becomes both the field's first
// text and the fallback passed to later sanitising. The closing refresh() uses the tiles, the
// field, the preview and the export button without null checks, so it has to stay after their
// creation.
BatchExportDialog::BatchExportDialog(QString initialBaseName, BatchExportTexts withoutSecrets,
                                     std::optional<BatchExportTexts> withSecrets, QWidget* parent)
    : QDialog(parent)
    , _initialBaseName(sanitizeExportBaseName(initialBaseName))
    , _withoutSecrets(std::move(withoutSecrets))
    , _withSecrets(std::move(withSecrets))
{
    setObjectName(QStringLiteral("batchExportDialog"));
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setWindowTitle(l.batchExportBatchJob());
    QPalette look = palette();
    look.setColor(QPalette::Window, theme.color(ColorRole::surface));
    setPalette(look);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(12);
    auto* content = new QWidget(this);
    // The fixed size keeps the dialog steady while the preview's text changes. With the 20 px side
    // margins the dialog is at least 720 px wide; Cancel and Export sit below this area, in the
    // outer layout.
    content->setFixedSize(680, 560);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout();
    auto* titleIcon = new QLabel(content);
    titleIcon->setPixmap(appIcon(AppIcon::folder, theme.color(ColorRole::primary), 22).pixmap(22, 22));
    auto* title = new QLabel(l.batchExportBatchJob(), content);
    title->setFont(theme.font(16, QFont::Bold));
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("batchExportClose"));
    close->setIcon(appIcon(AppIcon::close, colours.muted, 16));
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    auto* info = new QLabel(l.batchExportDescription(), content);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:8px 10px;")
                            .arg(colourCss(colours.infoBackground), colourCss(colours.infoForeground),
                                 colourCss(colours.infoBorder)));
    layout->addWidget(info);

    layout->addWidget(new QLabel(l.batchExportFormat(), content));
    auto* tiles = new QHBoxLayout();
    _jsonTile = exportFormatTile(AppIcon::page, QStringLiteral("JSON"), l.batchPortableExport(), content);
    _jsonTile->setObjectName(QStringLiteral("batchExportTile_json"));
    _shellTile = exportFormatTile(AppIcon::terminal, l.batchShellScript(), QStringLiteral(".sh runnable script"), content);
    _shellTile->setObjectName(QStringLiteral("batchExportTile_shell"));
    connect(_jsonTile, &QPushButton::clicked, this, [this] { setFormat(BatchExportFormat::json); });
    connect(_shellTile, &QPushButton::clicked, this, [this] { setFormat(BatchExportFormat::shell); });
    tiles->addWidget(_jsonTile);
    tiles->addWidget(_shellTile);
    layout->addLayout(tiles);

    layout->addWidget(new QLabel(l.batchFileNameLabel(), content));
    auto* nameRow = new QHBoxLayout();
    _fileName = new QLineEdit(_initialBaseName, content);
    _fileName->setObjectName(QStringLiteral("batchExportFileName"));
    _fileName->setAccessibleName(l.batchFileNameLabel());
    _fileName->setPlaceholderText(l.batchExportFileNameHint());
    // textEdited comes only from the user's typing, so the setText() inside
    // normalizeFileNameInput() does not call it again. textChanged comes from both, so the export
    // button's state also follows a normalised or programmatic text.
    connect(_fileName, &QLineEdit::textEdited, this, [this] { normalizeFileNameInput(); });
    connect(_fileName, &QLineEdit::textChanged, this, [this] { refresh(); });
    _extension = new QLabel(content);
    _extension->setObjectName(QStringLiteral("batchExportExtension"));
    nameRow->addWidget(_fileName, 1);
    nameRow->addWidget(_extension);
    layout->addLayout(nameRow);

    // The box exists only when there are texts with secrets. Otherwise _includeSecrets stays null,
    // which is why its other uses test the pointer first.
    if (_withSecrets) {
        _includeSecrets = new QCheckBox(noMnemonic(l.batchExportIncludeSecrets()), content);
        _includeSecrets->setObjectName(QStringLiteral("batchExportIncludeSecrets"));
        connect(_includeSecrets, &QCheckBox::toggled, this, [this] { refresh(); });
        layout->addWidget(_includeSecrets);
    }

    layout->addWidget(new QLabel(l.batchExportPreview(), content));
    _preview = new QPlainTextEdit(content);
    _preview->setObjectName(QStringLiteral("batchExportPreview"));
    _preview->setAccessibleName(l.batchExportPreview());
    _preview->setReadOnly(true);
    _preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    _preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The stretch gives the preview whatever height the rows above leave of the 560 px.
    layout->addWidget(_preview, 1);
    outer->addWidget(content);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new QPushButton(noMnemonic(l.cancel()), this);
    cancel->setObjectName(QStringLiteral("batchExportCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _export = new QPushButton(appIcon(AppIcon::arrowDropDown, theme.color(ColorRole::primary), 16),
                              l.batchExportFile(), this);
    _export->setObjectName(QStringLiteral("batchExportFile"));
    _export->setDefault(true);
    // The name is sanitised once more because a text set by code never went through
    // normalizeFileNameInput(). The answer must be stored before accept(), as the finished handler
    // in ask() reads it at that moment. Without the secrets box the request says false.
    connect(_export, &QPushButton::clicked, this, [this] {
        const QString name = _fileName->text().trimmed();
        if (name.isEmpty())
            return;
        _answer = BatchExportRequest { _format, sanitizeExportBaseName(name, _initialBaseName),
                                       _includeSecrets && _includeSecrets->isChecked() };
        accept();
    });
    actions->addWidget(cancel);
    actions->addWidget(_export);
    outer->addLayout(actions);
    refresh();
}

QCoro::Task<std::optional<BatchExportRequest>> BatchExportDialog::ask(QPointer<QWidget> context,
                                                                      QString initialBaseName,
                                                                      BatchExportTexts withoutSecrets,
                                                                      std::optional<BatchExportTexts> withSecrets)
{
    // The dialog belongs to the window of the context, or has no parent when the context is
    // already gone.
    QPointer<BatchExportDialog> dialog = new BatchExportDialog(
        std::move(initialBaseName), std::move(withoutSecrets), std::move(withSecrets),
        context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself once closed: its answer is taken as it
    // finishes.
    auto answer = std::make_shared<std::optional<BatchExportRequest>>();
    // The handler and the coroutine share the optional, so it outlives the dialog. Connecting
    // before the dialog is shown means no ending is missed. Cancel and the close cross reject
    // without setting an answer, and the caller then gets none.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] {
        if (dialog)
            *answer = dialog->answer();
    });
    DialogPresenter::present(dialog);
    co_await presentAndWait(dialog);
    co_return *answer;
}

QPushButton* BatchExportDialog::tile(BatchExportFormat format) const
{
    return format == BatchExportFormat::shell ? _shellTile : _jsonTile;
}

// The redraw also runs when the format stays the same: a click on the tile already selected has
// just unchecked it, and refresh() checks it again.
void BatchExportDialog::setFormat(BatchExportFormat format)
{
    _format = format;
    refresh();
}

QString BatchExportDialog::previewContent() const
{
    // Binds a reference, so neither set of texts is copied. *_withSecrets is reached only after
    // the test that it exists and that the box is ticked.
    const BatchExportTexts& texts
        = _withSecrets && _includeSecrets && _includeSecrets->isChecked() ? *_withSecrets : _withoutSecrets;
    return _format == BatchExportFormat::shell ? texts.script : texts.json;
}

void BatchExportDialog::normalizeFileNameInput()
{
    const QString text = _fileName->text();
    const QString normal = sanitizeExportBaseName(text, _initialBaseName);
    // Leaving a text that is already normal untouched keeps the caret in place while the user
    // types in the middle of the name. Only a corrected text moves it to the end.
    if (normal == text)
        return;
    _fileName->setText(normal);
    _fileName->setCursorPosition(int(normal.size()));
}

void BatchExportDialog::refresh()
{
    const AppTheme& theme = AppTheme::current();
    const QColor primary = theme.color(ColorRole::primary);
    QColor tint = primary;
    // 26 of 255 is about a tenth of full opacity, so the selected tile gets a faint wash of the
    // primary colour.
    tint.setAlpha(26);
    for (QPushButton* tile : { _jsonTile, _shellTile }) {
        // The loop variable hides the member function tile(), hence the this->.
        const bool selected = tile == this->tile(_format);
        tile->setChecked(selected);
        tile->setStyleSheet(QStringLiteral("QPushButton{text-align:left;background:%1;border:%2px solid %3;"
                                           "border-radius:10px;}")
                                .arg(colourCss(selected ? tint : theme.color(ColorRole::surfaceContainerLow)),
                                     selected ? QStringLiteral("2") : QStringLiteral("1"),
                                     colourCss(selected ? primary : theme.color(ColorRole::outlineVariant))));
    }
    _extension->setText(u'.' + batchExportExtension(_format));
    const QString content = previewContent();
    // setPlainText() would reset the preview's caret and scrolling, and refresh() runs on each
    // change of the name, so an unchanged text is left alone.
    if (_preview->toPlainText() != content)
        _preview->setPlainText(content);
    // A name of blanks alone trims to nothing and counts as empty.
    _export->setEnabled(!_fileName->text().trimmed().isEmpty());
}

// QDialog turns Enter into a click on the default button, here Export. Other keys go on to
// QDialog, so Escape still rejects.
void BatchExportDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in the name field must not export by accident with an empty name.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !_export->isEnabled())
        return;
    QDialog::keyPressEvent(event);
}

} // namespace cirrodesk
