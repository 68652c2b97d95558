// The option rows' values and what follows from them: the rows shown, the
// notices, the values picked from a sheet or a folder picker.

#include "ui/remotes/remote_add_dialog.h"

#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/connection_info.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/provider_notice_rules.h"
#include "ui/components/form_rows.h"
#include "ui/remotes/provider_notices.h"

#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// Several options can share one name with different provider filters, so the first match that fits
// the effective provider wins. If none fits, the first option of that name is returned, and -1
// means no entry or no such name. Example: with the name at 4 for provider A and at 9 for provider
// B, the answer is 9 under B, and 4 under A or under some third provider.
int RemoteAddDialog::optionIndex(const QString& name) const
{
    if (!_selected)
        return -1;
    const QString provider = effectiveProviderType();
    int first = -1;
    for (int i = 0; i < _selected->options.size(); ++i) {
        const Option& option = _selected->options[i];
        if (option.name != name)
            continue;
        if (optionAppliesToProvider(option.provider, provider))
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

// The pointer leads into the entry's own list, so it must not be held across anything that
// replaces the entry or changes that list. Callers that wait keep the index instead.
Option* RemoteAddDialog::findOption(const QString& name)
{
    const int index = optionIndex(name);
    return index >= 0 ? &_selected->options[index] : nullptr;
}

const Option* RemoteAddDialog::findOption(const QString& name) const
{
    const int index = optionIndex(name);
    return index >= 0 ? &_selected->options[index] : nullptr;
}

// Range-checked access for indexes that were stored earlier, as in a menu action or across a
// folder picker. A missing entry, -1 or an index past the end gives null, which callers take as
// nothing to do.
Option* RemoteAddDialog::optionAt(int index)
{
    if (!_selected || index < 0 || index >= _selected->options.size())
        return nullptr;
    return &_selected->options[index];
}

// A row carries the index of its option, which need not equal its position in _rows, hence the
// search. Null means that no row was built for that option.
const RemoteAddDialog::OptionRow* RemoteAddDialog::rowAt(int index) const
{
    for (const OptionRow& row : _rows) {
        if (row.index == index)
            return &row;
    }
    return nullptr;
}

QString RemoteAddDialog::effectiveProviderType() const
{
    if (!_selected)
        return _providerKey;
    // The namespace prefix is needed: inside the class the bare name finds this member, which
    // takes no arguments, and the call would not compile.
    return cirrodesk::effectiveProviderType(_selected->options, _selected->providerInfo.provider);
}

// Takes over text typed into a row. The value is stored before the refreshes, because notices,
// error labels and the save button are worked out from the stored options and not from the fields.
void RemoteAddDialog::onOptionEdited(int index, const QString& text)
{
    Option* option = optionAt(index);
    if (!option)
        return;
    option->value = text;
    option->modified = true;
    // The provider value decides which rows apply, so changing it needs the full refresh. Another
    // option can at most change the notices.
    if (option->name == QStringLiteral("provider"))
        refreshRows();
    else
        refreshNotices();
    if (const OptionRow* row = rowAt(index); row && row->error)
        row->error->setVisible(option->required && option->value.isEmpty());
    refreshSaveButton();
}

// The name is resolved under the provider in force now. An unknown name becomes -1, which
// applyPickedValueAt drops through optionAt.
void RemoteAddDialog::applyPickedValue(const QString& optionName, const QString& value)
{
    applyPickedValueAt(optionIndex(optionName), value);
}

void RemoteAddDialog::applyPickedValueAt(int index, const QString& value)
{
    Option* option = optionAt(index);
    if (!option)
        return;
    // The option must hold the new value before refreshRows runs, since that copies stored values
    // back into the fields and would otherwise restore the old text.
    option->modified = true;
    option->value = value;
    if (const OptionRow* row = rowAt(index); row && row->field)
        syncText(row->field, value);
    refreshRows();
}

QList<Example> RemoteAddDialog::examplesFor(const QString& optionName) const
{
    const Option* option = findOption(optionName);
    return option ? offeredExamples(*option, effectiveProviderType()) : QList<Example>();
}

// Offers the option's examples that suit the effective provider, or true and false for an option
// that has no examples. A choice comes back through applyPickedValueAt.
void RemoteAddDialog::openOptionSheet(int index)
{
    const Option* option = optionAt(index);
    if (!option)
        return;
    const QString name = option->name;
    auto* menu = new QMenu(this);
    // A new menu is made for each opening with the dialog as parent. Without this attribute the
    // closed menus would pile up until the dialog goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("optionSheet_") + name);
    if (!option->examples.isEmpty()) {
        for (const Example& example : offeredExamples(*option, effectiveProviderType())) {
            // Keeps the first 12 space-separated pieces, fields 0 to 11, so a help text of 15
            // words loses its last three here. The tooltip gets the full text.
            const QString help = example.help.section(QLatin1Char(' '), 0, 11);
            QAction* action = menu->addAction(help.isEmpty() ? example.value : example.value + QStringLiteral("  —  ") + help);
            action->setToolTip(example.help);
            const QString value = example.value;
            // The action captures the index and a copy of the value, not the option pointer,
            // because it fires after this method has returned and the list may have changed by
            // then.
            connect(action, &QAction::triggered, this, [this, index, value] { applyPickedValueAt(index, value); });
        }
    } else {
        QAction* header = menu->addAction(option->name);
        header->setEnabled(false);
        menu->addSeparator();
        for (const QString& value : { QStringLiteral("true"), QStringLiteral("false") })
            connect(menu->addAction(value), &QAction::triggered, this,
                    [this, index, value] { applyPickedValueAt(index, value); });
    }
    const OptionRow* row = rowAt(index);
    QWidget* anchor = row ? row->button : nullptr;
    // popup returns at once instead of waiting for a choice. The menu opens at the button's lower
    // left corner, or at the cursor if the row has no button.
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

// Works on a guarded pointer, since the dialog can be destroyed while the picker is open. The
// option pointer is used only before the wait; afterwards the index is looked up again.
QCoro::Task<void> RemoteAddDialog::pickFolderForOption(QPointer<RemoteAddDialog> self, int index)
{
    const Option* option = self ? self->optionAt(index) : nullptr;
    if (!option)
        co_return;
    std::optional<QString> remote;
    QString path;
    if (!option->value.trimmed().isEmpty()) {
        const auto [fs, inner] = getFsAndPath(option->value.trimmed());
        // The picker gets a starting place only if the current value names a remote in the list.
        // Leading slashes are cut from the inner path, so "//docs" becomes "docs". Otherwise
        // remote stays unset and path empty.
        if (FetchRemoteList::instance().getRemoteItem(fs)) {
            remote = fs;
            path = inner;
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
        }
    }
    QCoro::Task<std::optional<PickedRemoteFolder>> picking = Hooks::pickRemoteFolder(self.data(), remote, path);
    const std::optional<PickedRemoteFolder> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    self->applyPickedValueAt(index, pickedUpstreamPath(picked->remote, picked->path, picked->isLocal));
}

void RemoteAddDialog::setShowAdvanced(bool show)
{
    _showAdvanced = show;
    const AppLocalizations& texts = textsOf(this);
    _advanced->setText(show ? texts.hideAdvancedOptions() : texts.showAdvancedOptions());
    refreshRows();
}

// Brings rows, notices and save button in line with the stored options. The option lookup below
// has no range check, so _rows must have been built for the entry now in _selected.
void RemoteAddDialog::refreshRows()
{
    if (!_selected)
        return;
    const QString provider = effectiveProviderType();
    for (const OptionRow& row : std::as_const(_rows)) {
        const Option* option = &_selected->options[row.index];
        // A row needs both conditions: it is not advanced or advanced rows are on, and its filter
        // fits the provider. Hidden rows still get their text synced, so they are current when
        // they reappear.
        const bool shown = (!option->advanced || _showAdvanced) && optionAppliesToProvider(option->provider, provider);
        row.widget->setVisible(shown);
        if (row.field)
            syncText(row.field, option->value);
        if (row.error)
            row.error->setVisible(option->required && option->value.isEmpty());
    }
    refreshNotices();
    refreshSaveButton();
}

void RemoteAddDialog::refreshNotices()
{
    if (!_noticesLayout)
        return;
    QStringList wanted;
    QString version;
    if (_selected) {
        const QString type = _selected->name;
        // Tells a missing option, nullopt, from one that is present but empty, so that
        // driveUsesSharedClientId can treat the two differently.
        const auto text = [this](const char* name) -> std::optional<QString> {
            const Option* option = findOption(QString::fromLatin1(name));
            return option ? std::optional(option->value) : std::nullopt;
        };
        if (type == QStringLiteral("google photos"))
            wanted.append(QStringLiteral("googlePhotosClientIdNotice"));
        if (driveUsesSharedClientId(type, text("client_id"), text("service_account_file"),
                                    text("service_account_credentials")))
            wanted.append(QStringLiteral("driveClientIdNotice"));
        const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
        const std::optional<QString> rcloneVersion = connection ? std::optional(connection->rcloneVersion()) : std::nullopt;
        if (const auto outdated = oneDriveOutdatedRcloneVersion(type, rcloneVersion)) {
            wanted.append(QStringLiteral("oneDriveRcloneVersionNotice"));
            version = *outdated;
        }
    }
    // The key sums up what should be on show, such as "driveClientIdNotice|", or "|" for nothing.
    // Edits call this method often, and an equal key leaves the existing widgets alone. The
    // version is included so that a different one rebuilds the notice.
    const QString key = wanted.join(QLatin1Char(',')) + QLatin1Char('|') + version;
    if (key == _noticeKey)
        return;
    _noticeKey = key;
    // takeAt hands over the layout item, and deleting an item does not delete its widget. Both are
    // deleted, the widget first because it is reached through the item.
    while (QLayoutItem* item = _noticesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& name : std::as_const(wanted)) {
        QFrame* notice = nullptr;
        if (name == QStringLiteral("googlePhotosClientIdNotice"))
            notice = new GooglePhotosClientIdNotice(NoticeColours::info(), this);
        else if (name == QStringLiteral("driveClientIdNotice"))
            notice = new DriveClientIdNotice(NoticeColours::info(), true, this);
        else
            notice = new OneDriveRcloneVersionNotice(version, NoticeColours::error(), this);
        // showsNotice finds a notice by this property, not by its object name.
        notice->setProperty("noticeName", name);
        _noticesLayout->addWidget(notice);
    }
}

bool RemoteAddDialog::showsNotice(const char* objectName) const
{
    if (!_notices)
        return false;
    for (const QFrame* frame : _notices->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
        if (frame->property("noticeName").toString() == QLatin1String(objectName))
            return true;
    }
    return false;
}

QLineEdit* RemoteAddDialog::optionField(const QString& name) const
{
    const OptionRow* row = rowAt(optionIndex(name));
    return row ? row->field : nullptr;
}

QToolButton* RemoteAddDialog::optionButton(const QString& name) const
{
    const OptionRow* row = rowAt(optionIndex(name));
    return row ? row->button : nullptr;
}

bool RemoteAddDialog::isOptionShown(const QString& name) const
{
    const OptionRow* row = rowAt(optionIndex(name));
    // isHidden tells whether the row itself was hidden, while isVisible would also be false for as
    // long as the dialog is not on screen.
    return row && !row->widget->isHidden();
}

// Gives names in row order, including rows that are hidden at the moment.
QStringList RemoteAddDialog::optionOrder() const
{
    QStringList names;
    for (const OptionRow& row : _rows)
        names.append(row.name);
    return names;
}

} // namespace cirrodesk
