// What a user reads on a widget tree: the texts of its visible labels,
// buttons, tab bars, table headers, field placeholders and tooltips, and of a
// menu's entries. The language-switch tests compare them before and after a
// change of the interface language.
#pragma once

#include "support/catalogue_text_scan.h"
#include "test_paths.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTabBar>

namespace cirrodesk::test {

inline void addShownText(QStringList& out, QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    for (const QChar c : text) {
        if (c.isLetter()) {
            out.append(text);
            return;
        }
    }
}

inline QStringList shownTexts(QWidget* root)
{
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        addShownText(out, w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w))
            addShownText(out, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            addShownText(out, button->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            addShownText(out, edit->placeholderText());
        else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                addShownText(out, tabs->tabText(i));
        } else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model()) {
            for (int i = 0; i < header->count(); ++i)
                addShownText(out, header->model()->headerData(i, header->orientation()).toString());
        }
    }
    return out;
}

inline QStringList shownTexts(const QMenu* menu)
{
    QStringList out;
    if (!menu)
        return out;
    for (const QAction* action : menu->actions()) {
        addShownText(out, action->text());
        out.append(shownTexts(action->menu()));
    }
    return out;
}

// The texts of before that are still shown in after although the catalogue
// of language (a data file name: "es", "de") has no such text: the ones that
// missed the switch. Names that are the same in every language go in keep.
inline QStringList textsLeftUntranslated(const QStringList& before, const QStringList& after,
                                         const QString& language, const QStringList& keep = {})
{
    QStringList problems;
    const QMap<QString, QString> texts = readCatalogueLanguageFile(
        QStringLiteral(CIRRODESK_L10N_DATA_DIR "/") + language + QStringLiteral(".tsv"), &problems);
    QSet<QString> translated;
    for (const QString& text : texts)
        translated.insert(text);
    const QSet<QString> shownAfter(after.begin(), after.end());
    QStringList left;
    for (const QString& text : before) {
        if (shownAfter.contains(text) && !translated.contains(text) && !keep.contains(text) && !left.contains(text))
            left.append(text);
    }
    return left + problems;
}

} // namespace cirrodesk::test
