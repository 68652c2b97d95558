#include "ui/components/accessible_names.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextDocumentFragment>

namespace cirrodesk {

namespace {

// The property that remembers the name the fallback set, so that a later
// tooltip replaces it while a name set in code is never touched.
constexpr char kFallbackNameProperty[] = "cirrodeskFallbackAccessibleName";

bool hasLetter(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

QString plain(const QString& text)
{
    QString result = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    result.remove(QLatin1Char('&'));
    return result.simplified();
}

// The first label with a letter beside a check box or radio button that is
// the only button of its row.
QString rowLabel(const QWidget& button)
{
    const QWidget* row = button.parentWidget();
    if (row == nullptr)
        return {};
    if (row->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly).size() != 1)
        return {};
    for (const QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QString text = plain(label->text());
        if (hasLetter(text))
            return text;
    }
    return {};
}

// The label of a field's row or of the group just above it: the first label
// with a letter among the children of the field's parent, then of the
// parent's parent (a row of a title, a field and its button).
QString fieldLabel(const QWidget& field)
{
    const QWidget* level = field.parentWidget();
    for (int up = 0; up < 3 && level != nullptr && !level->isWindow(); ++up, level = level->parentWidget()) {
        for (const QLabel* label : level->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            QString text = plain(label->text());
            if (!hasLetter(text))
                continue;
            if (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
                text.chop(1);
            return text.trimmed();
        }
    }
    return {};
}

// The first label with a letter in a window, in the order of its widgets: the
// heading of a dialog that draws its own.
QString firstHeading(const QWidget& window)
{
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const QString text = plain(label->text());
        if (hasLetter(text) && label->isVisibleTo(&window))
            return text.left(80);
    }
    return {};
}

class AccessibleNameFallback : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::ToolTipChange) && watched->isWidgetType())
            apply(*static_cast<QWidget*>(watched));
        return false;
    }

private:
    static void apply(QWidget& widget)
    {
        // A dialog that draws its own heading and sets no title is titled by that heading.
        if (widget.isWindow() && widget.windowTitle().isEmpty() && qobject_cast<QDialog*>(&widget) != nullptr) {
            const QString heading = firstHeading(widget);
            if (!heading.isEmpty())
                widget.setWindowTitle(heading);
        }
        const QString current = widget.accessibleName();
        const QString ours = widget.property(kFallbackNameProperty).toString();
        if (!current.isEmpty() && current != ours)
            return;
        const QString name = fallbackAccessibleName(widget);
        if (name == current)
            return;
        widget.setAccessibleName(name);
        widget.setProperty(kFallbackNameProperty, name);
    }
};

QPointer<AccessibleNameFallback>& installed()
{
    static QPointer<AccessibleNameFallback> filter;
    return filter;
}

} // namespace

QString fallbackAccessibleName(const QWidget& widget)
{
    const QString ours = widget.property(kFallbackNameProperty).toString();
    if (!widget.accessibleName().isEmpty() && widget.accessibleName() != ours)
        return {};
    QString ownText;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        ownText = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(&widget))
        ownText = label->text();
    else if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        ownText = field->placeholderText();
    ownText = plain(ownText);
    if (hasLetter(ownText))
        return qobject_cast<const QLineEdit*>(&widget) != nullptr ? ownText : QString();
    const QString tip = plain(widget.toolTip());
    if (hasLetter(tip))
        return tip;
    if (qobject_cast<const QCheckBox*>(&widget) != nullptr || qobject_cast<const QRadioButton*>(&widget) != nullptr)
        return rowLabel(widget);
    if (qobject_cast<const QLineEdit*>(&widget) != nullptr)
        return fieldLabel(widget);
    return {};
}

void installAccessibleNameFallback()
{
    if (installed() || qApp == nullptr)
        return;
    // Owned by the application object, so it goes with it.
    installed() = new AccessibleNameFallback(qApp);
    qApp->installEventFilter(installed());
}

} // namespace cirrodesk
