#pragma once

#include "mounts/mount_form_values.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace cirrodesk {

class MountGroupNav;
class MountOptionField;
class MountRefreshIntervalField;

// The two-pane option form of the mount editor: the option groups on the
// left, the fields of the selected group on the right. It holds no values of
// its own: the dialog passes the form values and what it derived from them,
// and hears of every change through the callbacks. The dialog's own sections
// (basic controls, cache folder, refresh interval, custom flags) are shown in
// their groups and kept, hidden, while another group is shown.
class MountFormBody : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        MountFormValues form;
        QStringList hiddenFlags;
        QSet<QString> overriddenFlags;
        QHash<QString, QString> placeholders; // flag -> hint
        QHash<QString, QString> notes;        // flag -> warning
        std::function<void(const QString& flag, std::optional<QString> value)> onChanged;
        std::function<void(const QString& flag)> onReset;
        QPointer<QWidget> basicSection;
        QPointer<QWidget> cacheFolderSection;
        QPointer<MountRefreshIntervalField> refreshIntervalField;
        QPointer<QWidget> customFlagsSection;
    };

    explicit MountFormBody(Inputs inputs, QWidget* parent = nullptr);

    // A rebuild by the dialog; the selected group stays.
    void setInputs(Inputs inputs);
    MountOptionGroup selectedGroup() const { return _selected; }
    void selectGroup(MountOptionGroup group);

    // The field of a flag while its group is shown; null otherwise.
    MountOptionField* field(const QString& flag) const { return _fields.value(flag); }

private:
    void rebuild();
    void detachSection(QWidget* section);
    void addSection(QWidget* section);

    Inputs _inputs;
    MountOptionGroup _selected = MountOptionGroup::basic;
    std::optional<MountOptionGroup> _built;
    MountGroupNav* _nav;
    QLabel* _title;
    QWidget* _groupBody;
    QVBoxLayout* _groupLayout;
    QHash<QString, MountOptionField*> _fields;
    QList<QWidget*> _notes;
};

} // namespace cirrodesk
