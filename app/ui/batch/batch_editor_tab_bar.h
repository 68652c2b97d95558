#pragma once

// The step editor's tab bar: one pill per tab the step offers, the shown one
// filled, each with an issue badge when its tab counts issues.

#include "batch/batch_editor_catalogue.h"

#include <QFrame>
#include <QList>

class QLabel;
class QHBoxLayout;

namespace cirrodesk {

class AppLocalizations;

// The tab's label from the catalogue.
QString editorTabLabel(EditorTab tab, const AppLocalizations& texts);

class BatchEditorTabPill : public QFrame {
    Q_OBJECT
public:
    BatchEditorTabPill(EditorTab tab, QWidget* parent = nullptr);
    EditorTab tab() const { return _tab; }
    void setState(bool shown, int issues);
    QLabel* badge() const { return _badge; }
    QString labelText() const;
    bool isShown() const { return _shown; }

signals:
    void clicked(EditorTab tab);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    EditorTab _tab;
    bool _shown = false;
    bool _styled = false; // the style sheets follow _shown
    QLabel* _label = nullptr;
    QLabel* _badge = nullptr;
};

class BatchEditorTabBar : public QFrame {
    Q_OBJECT
public:
    explicit BatchEditorTabBar(QWidget* parent = nullptr);
    // issues: one count per tab in tabs.
    void setTabs(const QList<EditorTab>& tabs, EditorTab shown, const QList<int>& issues);
    const QList<BatchEditorTabPill*>& pills() const { return _pills; }
    BatchEditorTabPill* pill(EditorTab tab) const;

signals:
    void tabChosen(EditorTab tab);

private:
    QHBoxLayout* _layout = nullptr;
    QList<BatchEditorTabPill*> _pills;
    QList<EditorTab> _tabs;
};

} // namespace cirrodesk
