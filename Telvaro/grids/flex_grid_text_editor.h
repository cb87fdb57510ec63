#pragma once
// The grid's in-cell text editor: a borderless box opened over the current cell. Its
// context menu's Paste, like Ctrl+V, is checked against the kind of value the cell holds:
// a paste that would leave a number cell without a number is refused in the editor, and
// the system clipboard is left as it is.

#include <QLineEdit>

#include <cstdint>
#include <functional>

class QAbstractItemView;
class QMenu;

namespace grids {

class FlexGridTextEditor final : public QLineEdit {
public:
    FlexGridTextEditor(QAbstractItemView* view, QWidget* parent);

    // Shows the editor over the view's current cell holding text, caret at the end, focused.
    void openOverCell(const QString& text);
    // The kind of value (ParameterType) of the cell being edited.
    void setKindSource(std::function<int32_t()> kind) { m_kind = std::move(kind); }

    // The text a paste of the clipboard would give, and whether the cell takes it.
    QString textAfterPaste() const;
    bool pasteAllowed() const;
    // Pastes the clipboard when the cell takes the result; otherwise changes nothing.
    void guardedPaste();
    // The context menu with its Paste guarded (the caller owns it).
    QMenu* makeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAbstractItemView* m_view;
    std::function<int32_t()> m_kind;
};

}  // namespace grids
