/*
 * Keeps a memo per key with the last text, the caret and a guarded pointer to the widget showing
 * it. bind() fills a widget and connects it so that the memo follows its edits, while sync()
 * pushes a changed model text into the live widget. When a widget is destroyed its pointer turns
 * null, but text and caret stay for the next bind(). The handlers capture this object, so it must
 * outlive the bound fields.
 */
#include "ui/batch/batch_inline_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace cirrodesk {

void BatchInlineFields::bind(const QString& key, QLineEdit* field, const QString& text)
{
    Memo& memo = _memos[key];
    // The old caret counts only when the former widget is gone and the text is the same. With
    // "abc" and caret 1 remembered, binding "abc" gives 1 and binding "abcd" gives 4, so the caret
    // never lies beyond the text.
    const int caret = memo.field.isNull() && memo.text == text ? memo.caret : int(text.size());
    {
        // Filling the field is no edit: listeners already connected to it must not take it for
        // one.
        const QSignalBlocker quiet(field);
        field->setText(text);
        field->setCursorPosition(caret);
    }
    memo.text = text;
    memo.caret = caret;
    memo.field = field;
    QObject::connect(field, &QLineEdit::cursorPositionChanged, field, [this, key, field] {
        // The memo is looked up anew because a reference into the hash may not survive later
        // insertions. The field test keeps a widget whose key has since been bound to another one
        // from overwriting the memo.
        Memo& current = _memos[key];
        if (current.field == field) {
            current.text = field->text();
            current.caret = field->cursorPosition();
        }
    });
    QObject::connect(field, &QLineEdit::textChanged, field, [this, key, field] {
        Memo& current = _memos[key];
        if (current.field == field) {
            current.text = field->text();
            current.caret = field->cursorPosition();
        }
    });
}

void BatchInlineFields::bind(const QString& key, QPlainTextEdit* field, const QString& text)
{
    Memo& memo = _memos[key];
    const int caret = memo.field.isNull() && memo.text == text ? memo.caret : int(text.size());
    {
        const QSignalBlocker quiet(field);
        field->setPlainText(text);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(caret);
        field->setTextCursor(cursor);
    }
    memo.text = text;
    memo.caret = caret;
    memo.field = field;
    const auto remember = [this, key, field] {
        Memo& current = _memos[key];
        if (current.field == field) {
            current.text = field->toPlainText();
            current.caret = field->textCursor().position();
        }
    };
    QObject::connect(field, &QPlainTextEdit::cursorPositionChanged, field, remember);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, remember);
}

void BatchInlineFields::sync(const QString& key, const QString& text)
{
    const auto it = _memos.find(key);
    if (it == _memos.end() || !it->field)
        return;
    if (auto* line = qobject_cast<QLineEdit*>(it->field.data())) {
        // An equal text is left alone, so the caret does not jump when the change came from this
        // very field. Signals are not blocked here, and through them the memo takes over the new
        // text.
        if (line->text() != text) {
            line->setText(text);
            line->setCursorPosition(int(text.size()));
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(it->field.data())) {
        if (plain->toPlainText() != text) {
            plain->setPlainText(text);
            plain->moveCursor(QTextCursor::End);
        }
    }
}

QWidget* BatchInlineFields::field(const QString& key) const
{
    const auto it = _memos.find(key);
    return it == _memos.end() ? nullptr : it->field.data();
}

} // namespace cirrodesk
