/*
 * Sits on a line edit as an event filter and puts typed characters through NumericKeyFilter before
 * the box sees them. Returning true swallows the key; returning false lets the box handle it as
 * usual.
 */
#include "numeric_edit_filter.h"

#include "numeric_input.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace telvaro {

NumericEditFilter::NumericEditFilter(QLineEdit* box, int32_t kind) : QObject(box), m_box(box), m_kind(kind)
{
    box->installEventFilter(this);
}

bool NumericEditFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Navigation and editing keys carry no character: they pass by their key code.
    if (text.isEmpty() || key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo))
        return false;
    // With a selection the cursor may stand at either end, so the selection's start is taken as
    // the caret.
    const TextBoxState box{m_box->text(), m_box->hasSelectedText() ? m_box->selectionStart() : m_box->cursorPosition(),
                           int(m_box->selectedText().size())};
    const uint16_t typed = text.front().unicode();
    const uint16_t result = NumericKeyFilter(box, typed, m_kind);
    if (result == 0) return true;
    if (result == typed) return false;
    // A "." typed where the locale uses "," arrives here: insert replaces any selection with the
    // comma, and returning true keeps the "." out.
    m_box->insert(QString(QChar(result)));
    return true;
}

}  // namespace telvaro
