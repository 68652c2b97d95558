/*
 * Shows the mount options one group at a time, with the group list beside a scrolling pane. The
 * constructor, setInputs() and selectGroup() each store their part of the state and end in
 * rebuild(), which lays out the pane again from _inputs and _selected. Edits leave through the
 * callbacks and show up here when new inputs are passed in. To keep focus and typing intact, a
 * rebuild of the same group reuses its field widgets by flag, while the dialog's sections are
 * moved in and out of the pane instead of being made anew.
 */
#include "ui/mounts/mount_form_body.h"

#include "ui/components/widget_disposal.h"
#include "ui/mounts/mount_form_note.h"
#include "ui/mounts/mount_group_nav.h"
#include "ui/mounts/mount_option_field.h"
#include "ui/mounts/mount_refresh_interval_field.h"

#include "l10n/texts.h"
#include "mounts/mount_option_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cirrodesk {

MountFormBody::MountFormBody(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("mountFormBody"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    _nav = new MountGroupNav(_selected, {}, [this](MountOptionGroup group) { selectGroup(group); }, this);
    _nav->setFixedWidth(190);
    row->addWidget(_nav);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mountFormPane"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* pane = new QWidget(scroll);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(0, 0, 8, 0);
    paneColumn->setSpacing(12);
    _title = new QLabel(pane);
    _title->setObjectName(QStringLiteral("mountGroupTitle"));
    QFont titleFont = _title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 3);
    _title->setFont(titleFont);
    paneColumn->addWidget(_title);
    _groupBody = new QWidget(pane);
    _groupLayout = new QVBoxLayout(_groupBody);
    _groupLayout->setContentsMargins(0, 0, 0, 0);
    _groupLayout->setSpacing(14);
    paneColumn->addWidget(_groupBody);
    paneColumn->addStretch(1);
    scroll->setWidget(pane);
    row->addWidget(scroll, 1);

    // Has to come last, as rebuild() uses the group list, the title and the pane's layout without
    // checking them.
    rebuild();
}

// Old and new sections are compared before _inputs is overwritten, because afterwards the replaced
// ones could no longer be found. Sections present in both are left in place.
void MountFormBody::setInputs(Inputs inputs)
{
    // Sections the dialog replaced are given back hidden.
    const QList<QWidget*> next { inputs.basicSection.data(), inputs.cacheFolderSection.data(),
                                 static_cast<QWidget*>(inputs.refreshIntervalField.data()),
                                 inputs.customFlagsSection.data() };
    for (QWidget* old : { _inputs.basicSection.data(), _inputs.cacheFolderSection.data(),
                          static_cast<QWidget*>(_inputs.refreshIntervalField.data()), _inputs.customFlagsSection.data() }) {
        if (!next.contains(old))
            detachSection(old);
    }
    _inputs = std::move(inputs);
    rebuild();
}

void MountFormBody::selectGroup(MountOptionGroup group)
{
    _selected = group;
    rebuild();
}

// Acts only on a section that is in the pane now; null, or one with another parent, is ignored.
// The form becomes its parent, so it stays alive outside the layout until its group is shown
// again.
void MountFormBody::detachSection(QWidget* section)
{
    if (!section || section->parentWidget() != _groupBody)
        return;
    section->hide();
    section->setParent(this);
    section->hide();
}

void MountFormBody::addSection(QWidget* section)
{
    if (!section)
        return;
    // A section already in the pane stays where it is, so that a field of it
    // keeps the focus while the dialog rebuilds the form.
    if (section->parentWidget() != _groupBody)
        section->setParent(_groupBody);
    // Needed even for a section that never left the pane, since rebuild() has emptied the layout.
    _groupLayout->addWidget(section);
    section->show();
}

void MountFormBody::rebuild()
{
    const MountFormValues& form = _inputs.form;
    const QStringList modified = modifiedFlags(form);
    _nav->setState(_selected, modifiedGroupsOf(modified));
    _title->setText(mountGroupLabel(textsOf(this), _selected));
    _groupBody->setObjectName(QStringLiteral("mountGroupBody-") + mountOptionGroupName(_selected));

    // Empty the pane without destroying what is kept: the fields of the same
    // group and the dialog's sections.
    while (QLayoutItem* item = _groupLayout->takeAt(0))
        delete item;
    // Notes hold no input, so they are replaced on every rebuild instead of being reused.
    for (QWidget* note : std::as_const(_notes))
        dropWidgetLater(note);
    _notes.clear();
    // The dialog's sections that this group does not show.
    const QList<std::pair<QWidget*, MountOptionGroup>> sections {
        { _inputs.basicSection.data(), MountOptionGroup::basic },
        { _inputs.cacheFolderSection.data(), MountOptionGroup::cache },
        { _inputs.refreshIntervalField.data(), MountOptionGroup::listing },
        { _inputs.customFlagsSection.data(), MountOptionGroup::other },
    };
    for (const auto& [section, group] : sections) {
        if (group != _selected)
            detachSection(section);
    }
    // Fields are kept only between rebuilds of the same group. On the first run _built is empty,
    // which counts as a change.
    if (_built != _selected) {
        for (MountOptionField* field : std::as_const(_fields))
            dropWidgetLater(field);
        _fields.clear();
    }
    _built = _selected;

    // This group consists of the dialog's section alone. _fields is empty at this point, so
    // field() returns null for every flag.
    if (_selected == MountOptionGroup::basic) {
        addSection(_inputs.basicSection);
        return;
    }
    // The refresh interval goes above the options of its group, whereas the cache folder and the
    // custom flags are added below theirs, after the loop.
    if (_selected == MountOptionGroup::listing)
        addSection(_inputs.refreshIntervalField);

    QHash<QString, MountOptionField*> shown;
    for (const MountOptionSpec& spec : mountOptionCatalog()) {
        const QString flag = spec.flagText();
        if (spec.group != _selected || _inputs.hiddenFlags.contains(flag))
            continue;
        MountOptionField::Inputs fieldInputs;
        fieldInputs.value = form.values.value(flag);
        fieldInputs.hint = _inputs.placeholders.value(flag);
        fieldInputs.modified = modified.contains(flag);
        fieldInputs.overridden = _inputs.overriddenFlags.contains(flag);
        // The flag is copied, but the callback is looked up in _inputs at the time of the edit, so
        // a field always reports to the latest inputs.
        fieldInputs.onChanged = [this, flag](std::optional<QString> value) {
            if (_inputs.onChanged)
                _inputs.onChanged(flag, std::move(value));
        };
        fieldInputs.onReset = [this, flag] {
            if (_inputs.onReset)
                _inputs.onReset(flag);
        };
        // take() removes each reused field from _fields. What remains after the loop is therefore
        // no longer shown and can be dropped before the map is replaced.
        MountOptionField* field = _fields.take(flag);
        if (field)
            field->setInputs(std::move(fieldInputs));
        else
            field = new MountOptionField(spec, std::move(fieldInputs), _groupBody);
        shown.insert(flag, field);
        _groupLayout->addWidget(field);
        field->show();
        if (const QString note = _inputs.notes.value(flag); !note.isEmpty()) {
            auto* noteWidget = new MountFormNote(note, _groupBody);
            noteWidget->setObjectName(QStringLiteral("mountNote-") + flag);
            _groupLayout->addWidget(noteWidget);
            noteWidget->show();
            _notes.append(noteWidget);
        }
    }
    // Fields of options the host now hides.
    for (MountOptionField* field : std::as_const(_fields))
        dropWidgetLater(field);
    _fields = shown;

    if (_selected == MountOptionGroup::cache)
        addSection(_inputs.cacheFolderSection);
    if (_selected == MountOptionGroup::other)
        addSection(_inputs.customFlagsSection);
}

} // namespace cirrodesk
