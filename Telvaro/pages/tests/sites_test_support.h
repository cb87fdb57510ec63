#pragma once
// What the site grid tests share: the standard machine's server with the programming
// screen (its site panels) and the built-in user logged in, a site grid filled from a
// server site list as the pages fill it, edits played through the grid's editors, and
// server helpers.

#include "pages/sites_fg_listener.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/flex_grid_group.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_parameter.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/param_grid_fill.h"
#include "programming/programming_form.h"
#include "shell/globals.h"
#include "shell/user_manager.h"
#include "test_kit.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QStringList>

#include <memory>
#include <string>

namespace sitestest {

inline comrt::Bstr bstr(const std::string& text)
{
    return comrt::Bstr(text);
}

inline comrt::ComPtr<ISiteParameter> siteOf(ISiteParams* sites, int32_t index)
{
    comrt::Variant item;
    EXPECT_EQ(sites->Item(index, item.put()), S_OK);
    return item.vt() == VT_DISPATCH ? comrt::queryInterface<ISiteParameter>(item->pdispVal) : nullptr;
}

inline int32_t countOf(ISiteParams* sites)
{
    int32_t n = -1;
    EXPECT_EQ(sites->Count(&n), S_OK);
    return n;
}

inline std::string aliasOf(ISiteParameter* site)
{
    comrt::Bstr text;
    EXPECT_EQ(site->get_alias(text.put()), S_OK);
    return text.utf8();
}

inline std::string nameOf(ISiteParameter* site)
{
    comrt::Bstr text;
    EXPECT_EQ(site->get_Name(text.put()), S_OK);
    return text.utf8();
}

inline std::string devTypeOf(ISiteParameter* site)
{
    comrt::Bstr text;
    EXPECT_EQ(site->get_devType(text.put()), S_OK);
    return text.utf8();
}

inline bool enabledOf(ISiteParameter* site)
{
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(site->get_Enabled(&on), S_OK);
    return on != VARIANT_FALSE;
}

inline void addDie(const char* name)
{
    ASSERT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
}

inline comrt::ComPtr<IApplication> addApplication(const char* name)
{
    EXPECT_EQ(g_Bonder->addNewApplication(bstr(name).get()), S_OK);
    comrt::ComPtr<IApplication> app;
    EXPECT_EQ(g_Bonder->getApplicationByName(bstr(name).get(), app.put()), S_OK);
    return app;
}

inline comrt::ComPtr<ISC> addSingleCell(const char* name)
{
    EXPECT_EQ(g_Bonder->addNewSingleCell(bstr(name).get()), S_OK);
    comrt::ComPtr<ISC> cell;
    EXPECT_EQ(g_Bonder->getSingleCellByName(bstr(name).get(), cell.put()), S_OK);
    return cell;
}

// One site appended to a list by the owner's add call, then given its fields.
struct SiteInit {
    const char* alias;
    const char* devType = "";  // application sites only; empty keeps the server's
    bool enabled = true;
};
inline void describe(ISiteParams* sites, const SiteInit& init)
{
    auto site = siteOf(sites, countOf(sites) - 1);
    ASSERT_TRUE(site);
    ASSERT_EQ(site->put_alias(bstr(init.alias).get()), S_OK);
    if (*init.devType) {
        ASSERT_EQ(site->put_devType(bstr(init.devType).get()), S_OK);
    }
    ASSERT_EQ(site->put_Enabled(init.enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
}

// A site grid as a page builds it: the title row, one group per site, the listener bound
// and given its mode and list; shown, so that its editors open.
class SiteGrid {
public:
    explicit SiteGrid(telvaro::SiteListMode mode) : mode(mode)
    {
        listener.SetSiteType(mode);
        control.InitListener(&listener);
        const bool app = int32_t(mode) >= 4;
        const QStringList titles = app ? QStringList{"Site Name", "Device Type", "Device Name", "X", "Y", "Z Height",
                                                     "T", "Is Enabled"}
                                 : mode == telvaro::SiteListMode::SingleCellSites
                                     ? QStringList{"Site Name", "Die Name", "X", "Y", "Delta Z", "T", "Is Enabled",
                                                   "PreBond Enabled"}
                                     : QStringList{"Site Name", "Name", "X", "Y", "Z", "T", "Is Enabled"};
        commander.Init(control, titles, std::vector<uint8_t>(size_t(titles.size()), 10), 0, 1);
        control.resize(900, 300);
        control.show();
    }

    template <class Owner>
    void bind(Owner* owner, ISiteParams* sites)
    {
        listener.SetSitesList(owner, sites);
        fill(sites);
    }

    // The rows of the server list (drops pending rows, as a page's refill does).
    void fill(ISiteParams* sites)
    {
        commander.ClearAll();
        const int32_t count = countOf(sites);
        for (int32_t i = 0; i < count; ++i) {
            auto site = siteOf(sites, i);
            if (int32_t(mode) >= 4) grids::AddSiteRowWithDevType(commander, site.get());
            else grids::AddSiteRow(commander, site.get(), mode == telvaro::SiteListMode::SingleCellSites);
        }
    }

    // A pending row as a site panel's add request makes it: values from column 0 on.
    int32_t addPending(const QStringList& values)
    {
        auto row = commander.AddGroup(values.value(0))->AddParameter(grids::kSiteAppend);
        for (int i = 0; i < values.size(); ++i)
            row->SetValue(i, values[i]);
        return model().Rows() - 1;
    }

    grids::FlexGridModel& model() { return control.FlexGrid(); }
    std::string cell(int32_t row, int32_t col) { return model().TextMatrix(row, col); }

    // A click on the cell: true when it opened an editor.
    bool click(int32_t row, int32_t col)
    {
        model().setRowCol(row, col);
        control.textEditor().hide();
        control.listEditor().hide();
        listener.OnDataChangeRequest(model(), control.textEditor(), control.listEditor());
        return textOpen() || listOpen();
    }
    bool textOpen() { return control.textEditor().isVisible(); }
    bool listOpen() { return control.listEditor().isVisible(); }
    QStringList listItems()
    {
        QStringList items;
        for (int i = 0; i < control.listEditor().count(); ++i)
            items << control.listEditor().itemText(i);
        return items;
    }

    // A click, the text typed or picked, and the editor left: the grid commits it.
    // False when no editor opened or the list does not hold the text.
    bool edit(int32_t row, int32_t col, const QString& text)
    {
        if (!click(row, col)) return false;
        if (textOpen()) {
            control.textEditor().setText(text);
        } else {
            const int index = control.listEditor().findText(text);
            if (index < 0) return false;
            control.listEditor().setCurrentIndex(index);
        }
        control.ChangeData();
        return true;
    }

    // An edit whose value the list may not offer here: the cell is written as the grid
    // writes a committed editor's text, and the listener told.
    void commitText(int32_t row, int32_t col, const std::string& text)
    {
        click(row, col);
        control.textEditor().hide();
        control.listEditor().hide();
        model().setText(text);
        listener.OnDataChanged(model());
    }

    telvaro::SiteListMode mode;
    telvaro::CSitesFGListener listener;
    grids::ctlFlexGrid control;
    grids::CFlexGridCommander commander;
};

// The standard machine's server, the programming screen (its site panels) and the
// built-in user.
class SitesTest : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        ASSERT_TRUE(g_UserManager.VerifyUser("Quivra", "WJK"));
        m_screen = std::make_unique<telvaro::ctlProgramming>();
    }
    void TearDown() override
    {
        m_screen.reset();
        TelvaroServerTest::TearDown();
    }

    // A user of category "Operator Plus" logs in.
    void logInOperatorPlus()
    {
        serverAdd("Olga", "Operator Plus");
        ASSERT_TRUE(g_UserManager.VerifyUser("Olga", "pw"));
        ASSERT_EQ(g_UserManager.UserCategory(), telvaro::kUserOperatorPlus);
    }

    telvaro::ctlTeachSiteNew* panel(telvaro::SiteListMode mode) const
    {
        return m_screen->GetTeachSiteCntrl(int32_t(mode));
    }

    std::unique_ptr<telvaro::ctlProgramming> m_screen;
};

}  // namespace sitestest
