/*
 * Edits one cell's text in a line edit laid over the view's current cell. A paste from the context
 * menu is first worked out as a whole text, then checked against the cell's kind, and only then
 * inserted.
 */
#include "flex_grid_text_editor.h"

#include "shell/forms.h"
#include "shell/numeric_input.h"
#include "shell/shell_helpers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

namespace grids {

FlexGridTextEditor::FlexGridTextEditor(QAbstractItemView* view, QWidget* parent) : QLineEdit(parent), m_view(view)
{
    setObjectName("txtFGData");
    setFrame(false);
    QFont font("Arial");
    font.setPointSizeF(9.75);
    setFont(font);
    hide();
}

void FlexGridTextEditor::openOverCell(const QString& text)
{
    setText(text);
    setCursorPosition(int(text.size()));
    telvaro::PlaceOverCell(m_view, this);
    const QRect cell = m_view->visualRect(m_view->currentIndex());
    // The width stays; the height is the cell's less 8 twips, never below 0.
    if (cell.isValid()) resize(width(), std::max(0, cell.height() - telvaro::twipsToPixelsY(8)));
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

QString FlexGridTextEditor::textAfterPaste() const
{
    const QString clip = QApplication::clipboard()->text();
    const QString current = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    // With "2" selected in "12.5" and "7" on the clipboard, this gives "17.5".
    return current.left(start) + clip + current.mid(start + length);
}

bool FlexGridTextEditor::pasteAllowed() const
{
    // Calling an empty std::function would throw, so kind 3 stands in until a source is set.
    const int32_t kind = m_kind ? m_kind() : 3;
    return telvaro::IsValidNumber(textAfterPaste(), kind);
}

void FlexGridTextEditor::guardedPaste()
{
    if (isReadOnly() || !pasteAllowed()) return;
    insert(QApplication::clipboard()->text());
}

QMenu* FlexGridTextEditor::makeContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste") && !action->text().startsWith(tr("&Paste")))
            continue;
        action->setObjectName("edit-paste");
        // Drops the built-in paste, and must come before the connect below or it would drop
        // guardedPaste too.
        action->disconnect();
        action->setEnabled(!isReadOnly() && !QApplication::clipboard()->text().isEmpty() && pasteAllowed());
        connect(action, &QAction::triggered, this, &FlexGridTextEditor::guardedPaste);
    }
    return menu;
}

void FlexGridTextEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace grids
