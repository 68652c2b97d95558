#include "ui/components/accessible_names.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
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
