#pragma once

// Qt's buttons, check boxes, group boxes, tabs, menu actions and labels with
// a buddy read "&" in their text as the mark of a keyboard mnemonic: they
// hide it and underline the next letter. Texts from the catalogue (and
// names from outside) are never meant that way ("Drag & Drop"), so they go
// onto such a widget through noMnemonic, which shows every "&" as it is.

#include <QString>

namespace cirrodesk {

inline QString noMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace cirrodesk
