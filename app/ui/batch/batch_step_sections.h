#pragma once

// The contents of the step editor's Basic, Error Policy and Output tabs and
// the builders they share (section box, labelled rows, choice cards, number
// fields). Every control writes straight into the selected step through the
// workspace, which redraws; the tab content then brings its fields in line
// with the step without rebuilding them, so typing keeps its caret.

#include "batch/batch_editor_step.h"
#include "ui/batch/batch_step_editor_host.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace cirrodesk {

// A whole number as the number fields read it: an optional sign and decimal
// digits ("010" is 10), or 0x followed by hexadecimal digits; surrounding
// spaces ignored. None for anything else or a value outside int.
std::optional<int> parseStepWholeNumber(const QString& text);

// The fixed English explanation of an operation.
QString batchOperationExplanation(BatchStepType type);

// The content of one tab; sync() follows the step after every redraw.
class BatchTabContent : public QWidget {
    Q_OBJECT
public:
    explicit BatchTabContent(QWidget* parent = nullptr);
    void addSyncer(std::function<void(const BatchEditorStep&)> syncer);
    void sync(const BatchEditorStep& step);

private:
    QList<std::function<void(const BatchEditorStep&)>> _syncers;
};

// A word-wrapped plain-text label that remembers its height at the last few
// widths it was asked for: the layouts around it ask again and again while a
// tab is laid out, and every answer of a plain label lays its text out anew.
class BatchWrappedLabel : public QLabel {
    Q_OBJECT
public:
    BatchWrappedLabel(const QString& text, QWidget* parent);
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    struct Height {
        int width;
        int height;
    };
    mutable QString _measured; // the text the heights are of
    mutable QList<Height> _heights;
};

// A row that puts its two parts side by side from a given width on, else
// one above the other.
class BatchResponsiveRow : public QWidget {
    Q_OBJECT
public:
    // sideBySide: asked with the row's width at every resize.
    BatchResponsiveRow(QWidget* first, int firstStretch, QWidget* second, int secondStretch, int spacing,
                       std::function<bool(int width)> sideBySide, QWidget* parent = nullptr);
    // A row without parts yet: parts made inside it are added with addPart.
    BatchResponsiveRow(int spacing, std::function<bool(int width)> sideBySide, QWidget* parent);
    void addPart(QWidget* part, int stretch);
    bool isSideBySide() const;
    // Asks again (after something the predicate reads changed).
    void apply();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* _layout = nullptr;
    std::function<bool(int)> _sideBySide;
};

class BatchSectionBuilder {
public:
    BatchSectionBuilder(BatchStepEditorLink link, BatchTabContent* content, const BatchEditorStep& step);

    // ---- tab contents ----
    QWidget* buildBasicSection();
    QWidget* buildErrorPolicySection();
    QWidget* buildOutputSection();
    QWidget* buildShellCommandSection();
    QWidget* buildSleepSection();

    // ---- shared builders ----
    // A section box to build the rows in: section() then takes rows (and a
    // title) made inside it as they are, instead of moving them into a box
    // of its own, which styles every part of them again.
    QWidget* sectionFrame();
    QWidget* section(QWidget* child, const QString& title, bool showTitle = true, QWidget* titleWidget = nullptr);
    QWidget* textRow(const QString& label, std::function<void(const QString&)> onChanged, const QString& value,
                     const QString& hint = QString(), bool variableAutocomplete = false);
    QWidget* errorCard(const QString& objectName, std::function<void()> onTap, bool selected, const QString& subtitle,
                       const QString& title);
    void styleInput(QWidget* field, int minHeight = 40);
    QLabel* caption(const QString& text, QWidget* parent);

private:
    QWidget* endpointCard(const QString& icon, BatchEndpointField browse, std::function<void(const QString&)> onPath,
                          std::function<void(const QString&)> onRemote,
                          std::function<QString(const BatchEditorStep&)> path,
                          std::function<QString(const BatchEditorStep&)> remote, const QString& title,
                          QWidget* parent);
    QWidget* renameEndpointCard(QWidget* parent);
    QWidget* cardFrame(const QString& icon, const QString& title, BatchEndpointField browse, QWidget*& body,
                       QWidget* parent);
    // A column whose widget (a child of parent) shows the caption above what
    // is added after it.
    QVBoxLayout* captionedColumn(const QString& label, QWidget* parent);
    // Names and styles a field's line edit and binds it to the inline field
    // of that key.
    void bindInlineEdit(QLineEdit* edit, const QString& key, const QString& placeholder, const QString& value);
    QWidget* remoteField(const QString& key, std::function<QString(const BatchEditorStep&)> value,
                         std::function<void(const QString&)> onChanged, const QString& label, QWidget* parent);
    QWidget* pathField(const QString& key, std::function<QString(const BatchEditorStep&)> value,
                       std::function<void(const QString&)> onChanged, const QString& label, const QString& hint,
                       QWidget* parent);
    QWidget* googlePhotosNotice();
    QLabel* variableHelp();
    QWidget* numberField(const QString& key, const QString& label, int width, int value,
                         std::function<bool(int)> accept, std::function<void(BatchEditorStep&, int)> store,
                         std::function<int(const BatchEditorStep&)> shown);
    // Writes into the step shown (when it is still selected) and redraws.
    void edit(std::function<void(BatchEditorStep&)> change) const;

    BatchStepEditorLink _link;
    BatchTabContent* _content;
    BatchEditorStep _step;
};

} // namespace cirrodesk
