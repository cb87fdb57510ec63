#pragma once
// What the set-up grid tests share: a server list's parameters read and written by name
// through the interfaces the program uses, a grid row found by its parameter name, and an
// edit typed into a value cell as the operator makes it.

#include "grids/ctl_flex_grid.h"
#include "shell/dialog_service.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/flex_grid_item_model.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace setuptest {

inline std::string text(BSTR value)
{
    return QString::fromStdU16String(std::u16string(comrt::view(value))).toStdString();
}

inline comrt::ComPtr<IParameter> parameter(IParams* list, const std::string& name)
{
    comrt::ComPtr<IParameter> p;
    if (list) {
        EXPECT_EQ(list->Find(comrt::Bstr(name.c_str()).get(), p.put()), S_OK) << name;
    }
    return p;
}

// The parameter's value as the server gives it; "<missing>" without it.
inline std::string value(IParams* list, const std::string& name)
{
    auto p = parameter(list, name);
    if (!p) return "<missing>";
    comrt::Bstr v;
    EXPECT_EQ(p->get_Val(v.put()), S_OK);
    return text(v.get());
}

inline void setValue(IParams* list, const std::string& name, const std::string& v)
{
    auto p = parameter(list, name);
    ASSERT_TRUE(p) << name;
    ASSERT_EQ(p->put_Val(comrt::Bstr(v.c_str()).get()), S_OK) << name;
}

// The first plain number of the list that can be edited, neither selectable nor locked:
// a double, or with wholeToo also a whole number.
inline std::string editableNumber(IParams* list, bool wholeToo = false)
{
    int32_t count = 0;
    EXPECT_EQ(list->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        EXPECT_EQ(list->Item(i, item.put()), S_OK);
        if (item.get()->vt != VT_DISPATCH && item.get()->vt != VT_UNKNOWN) continue;
        auto p = comrt::queryInterface<IParameter>(item.get()->punkVal);
        if (!p) continue;
        ParameterType type = PT_STRING;
        VARIANT_BOOL selectable = VARIANT_TRUE, locked = VARIANT_TRUE;
        EXPECT_EQ(p->get_Type(&type), S_OK);
        EXPECT_EQ(p->get_Selectable(&selectable), S_OK);
        EXPECT_EQ(p->get_Disable(&locked), S_OK);
        comrt::Bstr name;
        EXPECT_EQ(p->get_Name(name.put()), S_OK);
        const bool number = type == PT_DOUBLE || (wholeToo && (type == PT_INTEGER || type == PT_LONG));
        if (number && !selectable && !locked) return text(name.get());
    }
    return {};
}

// The first grid row whose name cell holds name; -1 without one.
inline int32_t rowOf(grids::ctlFlexGrid* grid, const std::string& name)
{
    auto& model = grid->FlexGrid();
    for (int32_t r = 1; r < model.Rows(); ++r)
        if (model.TextMatrix(r, 1) == name) return r;
    return -1;
}

inline std::string cellValue(grids::ctlFlexGrid* grid, const std::string& name)
{
    const int32_t row = rowOf(grid, name);
    return row < 0 ? "<no row>" : grid->FlexGrid().TextMatrix(row, 2);
}

// Clicks the value cell of the parameter's row, types the text into the editor the
// listener opens and commits it with Enter.
inline ::testing::AssertionResult editCell(grids::ctlFlexGrid* grid, const std::string& name, const QString& newText)
{
    const int32_t row = rowOf(grid, name);
    if (row < 0) return ::testing::AssertionFailure() << "no row " << name;
    auto& view = grid->view();
    const QModelIndex index = view.itemModel()->index(row, 2);
    view.scrollTo(index);
    const QRect cell = view.visualRect(index);
    if (!cell.isValid() || !view.viewport()->rect().contains(cell.center()))
        return ::testing::AssertionFailure() << "the value cell of " << name << " is not shown";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    auto& editor = grid->textEditor();
    if (!editor.isVisible()) return ::testing::AssertionFailure() << "no editor opened over " << name;
    editor.setText(newText);
    QTest::keyClick(&editor, Qt::Key_Return);
    return ::testing::AssertionSuccess();
}

// The texts of the boxes shown so far, one a line ("" when none was).
inline std::string askedTexts(const telvaro::DialogScript& script)
{
    std::string texts;
    for (const telvaro::Question& q : script.asked())
        texts += q.text.toStdString() + "\n";
    return texts;
}

}  // namespace setuptest
