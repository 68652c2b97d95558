#include "ui/batch/batch_option_sections.h"

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_flag_chips.h"
#include "jobs/job_custom_flags.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/backend_catalogues.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/batch_step_sections.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/components/flag_warnings.h"
#include "ui/components/flow_layout.h"
#include "ui/components/widget_disposal.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace cirrodesk {

namespace {

QLabel* optionsRowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(104);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

QLabel* optionsSmallText(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(AppColors::current().muted)));
    return label;
}

// The column of a section's body, a new widget with that object name.
QVBoxLayout* optionsSectionColumn(const QString& name, QWidget* parent)
{
    auto* body = new QWidget(parent);
    body->setObjectName(name);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

void optionsEdit(const BatchStepEditorLink& link, const QString& stepId,
                 const std::function<void(BatchEditorStep&)>& change)
{
    if (link)
        link.editStep(stepId, change);
}

// What decides the shape of the flag section: the chips and which are chosen.
QString optionsFlagShape(const BatchEditorStep& step)
{
    return step.flags.join(QChar(0)) + QChar(1) + step.syncFlags.join(QChar(0)) + QChar(1)
        + QString::number(int(step.type));
}

} // namespace

BatchOptionSections::BatchOptionSections(BatchStepEditorLink link, BatchTabContent* content,
                                         BatchSectionBuilder& builder, const BatchEditorStep& step)
    : _link(std::move(link))
    , _content(content)
    , _builder(builder)
    , _step(step)
{
}

QWidget* BatchOptionSections::buildFlagsTab()
{
    auto* tab = new QWidget(_content);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The flag section is drawn again whenever a chip changes; its holder
    // stays.
    auto* holder = new QWidget(tab);
    holder->setObjectName(QStringLiteral("batchFlagSectionHolder"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* flags = buildFlagSection();
    if (flags)
        holderLayout->addWidget(flags);
    holder->setVisible(flags != nullptr);
    layout->addWidget(holder);
    layout->addWidget(buildCustomFlagsSection());

    auto shape = std::make_shared<QString>(optionsFlagShape(_step));
    BatchStepEditorLink link = _link;
    BatchTabContent* content = _content;
    BatchSectionBuilder builder = _builder;
    _content->addSyncer([link, content, builder, shape, holder = QPointer<QWidget>(holder)](
                            const BatchEditorStep& step) mutable {
        const QString now = optionsFlagShape(step);
        if (!holder || now == *shape)
            return;
        *shape = now;
        // The chip that was tapped is still in its click handler: the old
        // section goes later.
        dropLayoutItemsLater(holder->layout());
        BatchOptionSections again(link, content, builder, step);
        QWidget* section = again.buildFlagSection();
        if (section)
            holder->layout()->addWidget(section);
        holder->setVisible(section != nullptr);
    });
    return tab;
}

QWidget* BatchOptionSections::buildFlagSection()
{
    const OperationMeta& meta = operationMetaByType(_step.type);
    if (meta.flags.isEmpty() && meta.syncFlags.isEmpty() && _step.flags.isEmpty())
        return nullptr;
    const AppLocalizations& l = textsOf(_link.state());
    const AppTheme& theme = AppTheme::current();
    auto* body = new QWidget(_content);
    body->setObjectName(QStringLiteral("batchFlagSection"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    const BatchStepEditorLink link = _link;
    const QString stepId = _step.id;
    const QColor primary = theme.color(ColorRole::primary);
    QColor chosenFill = primary;
    chosenFill.setAlpha(36);
    const QString chipStyle =
        QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:8px;"
                       "padding:4px 10px;}"
                       "QPushButton:checked{background:%3;color:%4;border-color:%4;}")
            .arg(colourCss(theme.color(ColorRole::onSurface)), colourCss(theme.color(ColorRole::outlineVariant)),
                 colourCss(chosenFill), colourCss(theme.textColor(ColorRole::primary)));

    auto chipRow = [&](const QString& label, const QStringList& chips, BatchChipList list, const QString& prefix) {
        auto* row = new QWidget(body);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(optionsRowLabel(label, row), 0, Qt::AlignTop);
        auto* chipBox = new QWidget(row);
        auto* flow = new FlowLayout(chipBox, 6, 6);
        const QStringList& chosen = list == BatchChipList::flags ? _step.flags : _step.syncFlags;
        for (const QString& flag : chips) {
            auto* chip = new QPushButton(flag, chipBox);
            chip->setObjectName(prefix + flag);
            chip->setCheckable(true);
            chip->setChecked(chosen.contains(flag));
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(chipStyle);
            if (const FlagInfo* info = flagInfoByName(flag))
                chip->setToolTip(info->description);
            QObject::connect(chip, &QPushButton::clicked, chip, [link, stepId, list, flag] {
                optionsEdit(link, stepId,
                            [list, flag](BatchEditorStep& step) { toggleBatchFlagChip(step, list, flag); });
            });
            flow->addWidget(chip);
        }
        rowLayout->addWidget(chipBox, 1);
        layout->addWidget(row);
    };

    const QStringList chips = batchFlagChips(_step);
    if (!chips.isEmpty())
        chipRow(l.batchFlags(), chips, BatchChipList::flags, QStringLiteral("batchFlagChip_"));
    if (!meta.syncFlags.isEmpty())
        chipRow(l.batchSyncFlags(), meta.syncFlags, BatchChipList::syncFlags, QStringLiteral("batchSyncFlagChip_"));

    // The values of the chosen value flags.
    for (const QString& flag : _step.flags) {
        const FlagInfo* info = flagInfoByName(flag);
        if (!info || !info->valueType)
            continue;
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("batchFlagValueRow_") + flag);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        QLabel* name = optionsRowLabel(flag, row);
        name->setFont(theme.font(13, QFont::DemiBold));
        rowLayout->addWidget(name, 0, Qt::AlignTop);
        auto* fieldColumn = new QVBoxLayout();
        fieldColumn->setSpacing(2);
        auto* field = new QLineEdit(row);
        field->setObjectName(QStringLiteral("batchFlagValue_") + flag);
        field->setAccessibleName(name->text());
        field->setPlaceholderText(*info->valueType);
        _builder.styleInput(field, 34);
        if (_link)
            _link.inlineFields().bind(QStringLiteral("flagvalue-") + flag + u'-' + stepId, field,
                                       _step.flagValue(flag).value_or(QString()));
        QObject::connect(field, &QLineEdit::textEdited, field, [link, stepId, flag](const QString& text) {
            const QString value = text.trimmed();
            optionsEdit(link, stepId, [&](BatchEditorStep& step) { step.setFlagValue(flag, value); });
        });
        fieldColumn->addWidget(field);
        QLabel* explanation = optionsSmallText(info->description, QStringLiteral("batchFlagValueHelp"), row);
        explanation->setMaximumHeight(2 * explanation->fontMetrics().lineSpacing() + 2);
        fieldColumn->addWidget(explanation);
        rowLayout->addLayout(fieldColumn, 1);
        layout->addWidget(row);
    }
    return _builder.section(body, l.batchFlags(), false);
}

QWidget* BatchOptionSections::buildCustomFlagsSection()
{
    const AppLocalizations& l = textsOf(_link.state());
    auto* body = new QWidget(_content);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(optionsRowLabel(l.batchAdditionalFlags(), body), 0, Qt::AlignTop);
    auto* field = new QPlainTextEdit(body);
    const QString key = QStringLiteral("custom-") + _step.id;
    field->setObjectName(key);
    field->setAccessibleName(l.batchAdditionalFlags());
    field->setPlaceholderText(l.batchAdditionalFlagsHint());
    _builder.styleInput(field, 40);
    field->setFixedHeight(3 * field->fontMetrics().lineSpacing() + 22);
    if (_link)
        _link.inlineFields().bind(key, field, _step.customFlags);
    row->addWidget(field, 1);
    layout->addLayout(row);

    auto* customWarning = new CustomFlagsWarning({}, body);
    customWarning->setObjectName(QStringLiteral("batchCustomFlagsWarning"));
    auto* renamesWarning = new TrackRenamesWarning(std::nullopt, body);
    renamesWarning->setObjectName(QStringLiteral("batchTrackRenamesWarning"));
    auto* warnings = new QVBoxLayout();
    warnings->setContentsMargins(112, 0, 0, 0);
    warnings->setSpacing(0);
    warnings->addWidget(customWarning);
    warnings->addWidget(renamesWarning);
    layout->addLayout(warnings);

    auto showWarnings = [custom = QPointer<CustomFlagsWarning>(customWarning),
                         renames = QPointer<TrackRenamesWarning>(renamesWarning)](const BatchEditorStep& step) {
        if (custom)
            custom->rebuild({ step.customFlags, RcloneOptions::instance().info(),
                              Providers::instance().backendOptions(), false, step.syncFlags });
        if (renames)
            renames->rebuild(batchStepTrackRenamesProblem(step.customFlags, step.flags + step.syncFlags,
                                                          step.type == BatchStepType::sync));
    };
    showWarnings(_step);
    _content->addSyncer(showWarnings);

    const BatchStepEditorLink link = _link;
    const QString stepId = _step.id;
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [link, stepId, field] {
        const QString text = field->toPlainText();
        if (!link)
            return;
        for (const BatchEditorStep& step : link.steps())
            if (step.id == stepId && step.customFlags == text)
                return;
        optionsEdit(link, stepId, [&](BatchEditorStep& step) { step.customFlags = text; });
    });
    _content->addSyncer([link, key](const BatchEditorStep& step) {
        if (link)
            link.inlineFields().sync(key, step.customFlags);
    });
    return _builder.section(body, l.batchCustomFlagsSection(), false);
}

QWidget* BatchOptionSections::textFieldRow(const QString& label, QString BatchEditorStep::*field, const QString& hint)
{
    const BatchStepEditorLink link = _link;
    const QString stepId = _step.id;
    return _builder.textRow(
        label,
        [link, stepId, field](const QString& text) {
            optionsEdit(link, stepId, [&](BatchEditorStep& step) { step.*field = text; });
        },
        _step.*field, hint);
}

QWidget* BatchOptionSections::buildTransferSection()
{
    if (!operationMetaByType(_step.type).supportsTransfer)
        return nullptr;
    const AppLocalizations& l = textsOf(_link.state());
    QVBoxLayout* layout = optionsSectionColumn(QStringLiteral("batchTransferSection"), _content);
    QWidget* body = layout->parentWidget();
    auto row = [&](const QString& label, QString BatchEditorStep::*field, const QString& hint) {
        layout->addWidget(textFieldRow(label, field, hint));
    };
    row(l.batchTransfers(), &BatchEditorStep::transfers, QStringLiteral("4"));
    row(l.batchCheckers(), &BatchEditorStep::checkers, QStringLiteral("8"));
    row(l.batchBandwidthLimit(), &BatchEditorStep::bwLimit, QStringLiteral("10M or 1G"));
    auto* note = optionsSmallText(l.batchBandwidthLimitNote(), QStringLiteral("batchBandwidthLimitNote"), body);
    note->setContentsMargins(112, 0, 0, 0);
    layout->addWidget(note);
    return _builder.section(body, l.batchTransferSettings(), false);
}

QWidget* BatchOptionSections::buildFilterSection()
{
    if (!operationMetaByType(_step.type).supportsFilters)
        return nullptr;
    const AppLocalizations& l = textsOf(_link.state());
    QVBoxLayout* layout = optionsSectionColumn(QStringLiteral("batchFilterSection"), _content);
    QWidget* body = layout->parentWidget();
    const BatchStepEditorLink link = _link;
    const QString stepId = _step.id;
    if (_step.type == BatchStepType::copyFolder || _step.type == BatchStepType::copy) {
        auto* box = new QCheckBox(noMnemonic(l.batchExistingOnly()), body);
        box->setObjectName(QStringLiteral("batchExistingOnlyCheckbox"));
        box->setChecked(_step.existingOnly);
        QObject::connect(box, &QCheckBox::stateChanged, box, [link, stepId](int state) {
            const bool on = state == Qt::Checked;
            optionsEdit(link, stepId, [on](BatchEditorStep& step) { step.existingOnly = on; });
        });
        layout->addWidget(box);
        layout->addWidget(optionsSmallText(l.batchExistingOnlyHint(), QStringLiteral("batchExistingOnlyHint"), body));
        layout->addSpacing(6);
        _content->addSyncer([box = QPointer<QCheckBox>(box)](const BatchEditorStep& step) {
            if (box && box->isChecked() != step.existingOnly) {
                const QSignalBlocker quiet(box.data());
                box->setChecked(step.existingOnly);
            }
        });
    }
    auto row = [&](const QString& label, QString BatchEditorStep::*field, const QString& hint) {
        layout->addWidget(textFieldRow(label, field, hint));
    };
    row(l.batchInclude(), &BatchEditorStep::include, QStringLiteral("*.jpg, *.png"));
    row(l.batchExclude(), &BatchEditorStep::exclude, QStringLiteral("*.tmp, Thumbs.db"));
    row(l.batchMinAge(), &BatchEditorStep::minAge, QStringLiteral("7d"));
    row(l.batchMaxAge(), &BatchEditorStep::maxAge, QStringLiteral("30d"));
    row(l.batchMinSize(), &BatchEditorStep::minSize, QStringLiteral("1K"));
    row(l.batchMaxSize(), &BatchEditorStep::maxSize, QStringLiteral("5G"));
    return _builder.section(body, l.batchTabFilters(), false);
}

} // namespace cirrodesk
