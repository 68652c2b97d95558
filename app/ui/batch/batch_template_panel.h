#pragma once

// The template panel of the batch workspace: a header with the number of
// templates shown and a collapse button, a search field, the category chips
// and one card per template that passes the filter. A card applies its
// template when clicked; a user template's card also has a delete button.

#include "batch/batch_template.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

// The colour of a category key ("all", "user" and unknown keys are grey).
QColor batchTemplateTagColor(const QString& key);
// The colour of the first of backup, sync, migration, cleanup the set holds.
QColor batchTemplateCategoryColor(const QStringList& categories);

class BatchTemplatePanel : public QFrame {
    Q_OBJECT
public:
    explicit BatchTemplatePanel(QWidget* parent = nullptr);

    // Every template (built-in ones first) and the one applied last.
    void setTemplates(QList<BatchTemplate> templates, std::optional<QString> selectedId);
    void setCategory(const QString& key);
    QString category() const { return _category; }
    QString search() const { return _search; }
    // Compact: the panel stands above the editor (the collapse chevron
    // points up); otherwise beside it (left).
    void setCompact(bool compact);
    QList<BatchTemplate> filteredTemplates() const;

    // Parts (tests).
    QLineEdit* searchField() const { return _searchField; }
    QLabel* countLabel() const { return _count; }
    // The shown card of a template, or null.
    QWidget* cardFor(const QString& id) const;

signals:
    void applyRequested(const QString& id);
    void deleteRequested(const QString& id);
    void collapseRequested();

private:
    void rebuildChips();
    void rebuildCards();
    QWidget* buildCard(const BatchTemplate& batchTemplate, QWidget* parent);

    QList<BatchTemplate> _templates;
    std::optional<QString> _selectedId;
    QString _category = QStringLiteral("all");
    QString _search;
    bool _compact = false;
    QLabel* _count = nullptr;
    QToolButton* _collapse = nullptr;
    QLineEdit* _searchField = nullptr;
    QWidget* _chips = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
};

// The strip that stands for the collapsed panel beside the editor: a button
// that opens the panel and the caption "Templates" read bottom to top.
class BatchTemplateStrip : public QWidget {
    Q_OBJECT
public:
    explicit BatchTemplateStrip(QWidget* parent = nullptr);

signals:
    void expandRequested();
};

} // namespace cirrodesk
