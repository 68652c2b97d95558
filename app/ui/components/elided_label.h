#pragma once

// A label of a few lines at most: the text wraps between words (inside a
// word only when one word is wider than the label), and what does not fit in
// the last line ends with an ellipsis; the whole text is then the tooltip.

#include <QLabel>
#include <QStringList>

namespace cirrodesk {

// The lines of text as drawn at the given width: at most maxLines, the last
// one cut with an ellipsis when the text does not fit.
QStringList elideToLines(const QString& text, const QFont& font, int width, int maxLines);

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return _fullText; }
    // The lines drawn at the present width.
    QStringList shownLines() const { return _shown; }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textWidthFor(int width) const;
    void relayout();

    QString _fullText;
    QStringList _shown;
    int _maxLines;
};

} // namespace cirrodesk
