#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;

namespace cirrodesk {

class SettingsCheckRow;
class SettingsDropdownField;

// The Interface section: appearance, the transfer list's job types and the
// confirmations and notices a user may have switched off (each can be
// switched on again here). Every change is stored at once; the section
// follows the settings when they change elsewhere.
class Interface : public QWidget {
    Q_OBJECT
public:
    struct ThemeColourChoice {
        QString label;
        QColor colour;
    };
    // The seven accent colours, in order; the same labels in every language.
    static const QList<ThemeColourChoice>& themeColourChoices();
    // The label shown for a stored colour: the first choice of equal ARGB
    // value, else "Blue".
    static QString themeColourLabel(const QColor& colour);

    explicit Interface(QWidget* parent = nullptr);

    SettingsCheckRow* row(const QString& key) const;
    QCheckBox* jobTypeBox(const QString& key) const;
    SettingsDropdownField* themeColourField() const { return _colour; }

private:
    void refresh();

    SettingsDropdownField* _colour = nullptr;
};

} // namespace cirrodesk
