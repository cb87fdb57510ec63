#include "flex_grid_list_editor.h"

#include "shell/shell_helpers.h"

#include <QAbstractItemView>

namespace grids {

FlexGridListEditor::FlexGridListEditor(QAbstractItemView* view, QWidget* parent) : QComboBox(parent), m_view(view)
{
    setObjectName("cmbFGData");
    setEditable(false);
    QFont font("Arial");
    font.setPointSizeF(8.25);
    setFont(font);
    hide();
}

void FlexGridListEditor::openOverCell(const QString& text)
{
    model()->sort(0);
    setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    telvaro::PlaceOverCell(m_view, this);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

}  // namespace grids
