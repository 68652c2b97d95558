#pragma once

// The text fields of the step editor kept per step under a key made of the
// field's role and the step id: the workspace remembers each key's text and
// caret for its whole life, so redraws and switching steps never lose the
// caret, and a change of the model from elsewhere (a browse, another edit)
// replaces a field's text with the caret at its end.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace cirrodesk {

class BatchInlineFields {
public:
    // Shows text in the field kept under key: the caret comes back where it
    // was when the key last showed the same text, else it goes to the end.
    void bind(const QString& key, QLineEdit* field, const QString& text);
    void bind(const QString& key, QPlainTextEdit* field, const QString& text);
    // Brings the live field of key in line with text (caret at the end when
    // it had to change); nothing when the key has no live field.
    void sync(const QString& key, const QString& text);
    // The live field of a key, or null.
    QWidget* field(const QString& key) const;
    bool contains(const QString& key) const { return _memos.contains(key); }

private:
    struct Memo {
        QString text;
        int caret = 0;
        QPointer<QWidget> field;
    };
    QHash<QString, Memo> _memos;
};

} // namespace cirrodesk
