#pragma once

// The buttons shown in a window or a part of it that assistive technology
// reads without a name a person could say: what the accessibility bridge names them holds no
// letter (nothing, or a glyph such as "☆" or "+").

#include <QAbstractButton>
#include <QAccessible>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace cirrodesk::test {

// Each as its class, object name and name, for the failure message.
inline std::vector<std::string> unnamedButtons(const QWidget& within)
{
    std::vector<std::string> out;
    for (QAbstractButton* button : within.findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        const QString name = accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
        if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); }))
            out.push_back(std::string(button->metaObject()->className()) + ' ' + button->objectName().toStdString()
                          + " '" + name.toStdString() + "'");
    }
    return out;
}

} // namespace cirrodesk::test
