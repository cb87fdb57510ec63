#pragma once
// The die page's general, cycle and bond grids of the programming screen in the main window
// on the simulated machine, each filled from a real die's list as the die page fills it and
// bound to the listener under test; cells are clicked, typed and chosen as the operator does.

#include "main_window_fixture.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_listener.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "programming/programming_form.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QAbstractItemView>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dielistenerstest {

using grids::ctlFlexGrid;
using grids::FlexGridModel;
using telvarotest::Preset;

// The die page's grids the listeners bind.
inline constexpr int32_t kGeneralGrid = 0;
inline constexpr int32_t kBondGrid = 6;
inline constexpr int32_t kCycleGrid = 7;

inline comrt::ComPtr<IParameter> par(IParams* list, const std::string& name)
{
    comrt::ComPtr<IParameter> p;
    EXPECT_EQ(list->Find(comrt::Bstr(name).get(), p.put()), S_OK) << name;
    EXPECT_TRUE(p) << name << " is in the list";
    return p;
}

inline std::string valueOf(IParams* list, const std::string& name)
{
    auto p = par(list, name);
    return p ? grids::parameterValue(p.get()) : std::string("<missing>");
}

inline void put(IParams* list, const std::string& name, const std::string& value)
{
    auto p = par(list, name);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->put_Val(comrt::Bstr(value).get()), S_OK);
    ASSERT_EQ(grids::parameterValue(p.get()), value) << name << " takes " << value;
}

inline void setOption(HRESULT (IEquipment::*setter)(VARIANT_BOOL), bool value)
{
    ASSERT_EQ((g_Equipment.get()->*setter)(value ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
}

class DieListenersTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    // The main window on the preset with the programming screen's die page open.
    void open(Preset preset)
    {
        start(preset);
        ASSERT_FALSE(HasFatalFailure());
        menuItem("mnuDie")->trigger();
        m_screen = m_form->findChild<telvaro::ctlProgramming*>("Programming");
        ASSERT_NE(m_screen, nullptr);
        ASSERT_TRUE(m_screen->Initialized());
        ASSERT_TRUE(telvarotest::waitUntil([&] { return m_screen->isVisible(); }));
    }

    // A new die of the name; with a carrier of the same name when asked.
    comrt::ComPtr<IDie> newDie(const char* name, const char* getDieFrom = "Waffle", bool carrier = false)
    {
        EXPECT_EQ(g_Bonder->addNewDie(comrt::Bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> die;
        EXPECT_EQ(g_Bonder->getDieByName(comrt::Bstr(name).get(), die.put()), S_OK);
        EXPECT_TRUE(die) << name;
        if (!die) return die;
        put(general(die.get()).get(), "Get Die From", getDieFrom);
        if (carrier) {
            EXPECT_EQ(g_Bonder->addNewDieCarrier(comrt::Bstr(name).get()), S_OK);
        }
        return die;
    }
    static comrt::ComPtr<IParams> general(IDie* die)
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(die->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    static comrt::ComPtr<IParams> cycle(IDie* die)
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(die->get_CycleParList(list.put()), S_OK);
        return list;
    }
    static comrt::ComPtr<IParams> bond(IDie* die)
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(die->get_BondParList(list.put()), S_OK);
        return list;
    }

    // Shows the die page's tab of the grid (tabs stay disabled until a die is chosen
    // through the page) and fills the grid from the list as the die page does, then binds.
    void bind(int32_t index, grids::IFlexGridListener& listener, IParams* list,
              const std::function<void(IParams*)>& setParamList)
    {
        m_index = index;
        QTabWidget* tabs = m_screen->innerTabs(0);
        tabs->setTabEnabled(index, true);
        tabs->setCurrentIndex(index);
        control().InitListener(&listener);
        auto& commander = m_commanders[index];
        if (!commander) {
            commander = std::make_unique<grids::CFlexGridCommander>();
            commander->Init(control(), {"Parameter Group", "Parameter Name", "Value", "Units"}, {0, 27, 8, 8}, 1, 0);
        }
        refill(list, setParamList);
        ASSERT_TRUE(telvarotest::waitUntil([&] { return control().isVisible(); }));
    }
    // Fills the bound grid again and hands the list to the listener (a die page's reload).
    void refill(IParams* list, const std::function<void(IParams*)>& setParamList)
    {
        grids::FillParamGrid(list, *m_commanders[m_index], "", false, -1);
        setParamList(list);
    }

    ctlFlexGrid& control() const { return *m_screen->GetDieFlexGrid(m_index); }
    FlexGridModel& model() const { return control().FlexGrid(); }
    int32_t row(const std::string& name) const { return grids::findNamedRow(model(), name); }
    std::string cell(const std::string& name) const { return model().TextMatrix(row(name), 2); }
    // The value cell painted as a locked row (button face) or an open one (white).
    bool grey(const std::string& name) const
    {
        const int32_t r = row(name);
        return model().cellBackColor(r, 2) == grids::buttonFaceColour() &&
               model().cellForeColor(r, 1) == grids::greyTextColour();
    }
    bool white(const std::string& name) const
    {
        const int32_t r = row(name);
        return model().cellBackColor(r, 2) == grids::kWhite && model().cellForeColor(r, 1) == grids::kDefaultColour;
    }

    void click(int32_t r, int32_t c)
    {
        auto& view = control().view();
        const QModelIndex index = view.model()->index(r, c);
        view.scrollTo(index);
        const QRect rect = view.visualRect(index);
        ASSERT_TRUE(rect.isValid()) << "cell " << r << "," << c << " is shown";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    bool editorOpen() { return control().textEditor().isVisible() || control().listEditor().isVisible(); }
    void closeEditor()
    {
        if (control().textEditor().isVisible()) QTest::keyClick(&control().textEditor(), Qt::Key_Escape);
        if (control().listEditor().isVisible()) QTest::keyClick(&control().listEditor(), Qt::Key_Escape);
    }
    // Whether a click on the row's value cell opens an editor (closed again at once).
    bool opensEditor(const std::string& name)
    {
        const int32_t r = row(name);
        EXPECT_GT(r, 0) << name << " has a row";
        if (r <= 0) return false;
        closeEditor();
        click(r, 2);
        const bool open = editorOpen();
        closeEditor();
        return open;
    }

    // Types text into the row's text editor and commits it.
    void type(const std::string& name, const std::string& text)
    {
        const int32_t r = row(name);
        ASSERT_GT(r, 0) << name;
        click(r, 2);
        auto& editor = control().textEditor();
        ASSERT_TRUE(editor.isVisible()) << "a text editor over " << name;
        editor.setText(QString::fromStdString(text));
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible());
    }
    // Chooses an item of the row's list editor.
    void choose(const std::string& name, const std::string& item)
    {
        const int32_t r = row(name);
        ASSERT_GT(r, 0) << name;
        click(r, 2);
        auto& editor = control().listEditor();
        ASSERT_TRUE(editor.isVisible()) << "a list editor over " << name;
        const int index = editor.findText(QString::fromStdString(item));
        ASSERT_GE(index, 0) << item << " is offered for " << name;
        editor.setCurrentIndex(index);
        emit editor.activated(index);
        ASSERT_FALSE(editor.isVisible());
    }

    telvaro::ctlProgramming* m_screen = nullptr;
    std::map<int32_t, std::unique_ptr<grids::CFlexGridCommander>> m_commanders;
    int32_t m_index = 0;
};

}  // namespace dielistenerstest
