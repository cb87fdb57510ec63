#pragma once
// The single-cell and tray pages in the main window on the simulated machine: the page
// opened through its Programming menu item, its sites grid typed into as the grid commits
// an edit (the cell's text, then the sites listener), and the server's sites read back.

#include "main_window_fixture.h"

#include "pages/fg_cell.h"
#include "pages/fg_tray.h"
#include "pages/site_page.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"

#include "comrt/variant.h"

#include <QLabel>

#include <string>
#include <vector>

namespace sitepagestest {

using telvarotest::Preset;

// One site as the server holds it.
struct SiteRecord {
    std::string alias;
    std::string name;
    double x = 0, y = 0, t = 0;
    bool enabled = true;
};

inline std::vector<SiteRecord> sitesOf(ISiteParams* sites)
{
    std::vector<SiteRecord> result;
    if (!sites) return result;
    const int32_t n = telvaro::siteCount(sites);
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<ISiteParameter> site = telvaro::siteAt(sites, i);
        SiteRecord r;
        if (!site) {
            result.push_back(r);
            continue;
        }
        comrt::Bstr alias, name;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        EXPECT_EQ(site->get_alias(alias.put()), S_OK);
        EXPECT_EQ(site->get_Name(name.put()), S_OK);
        EXPECT_EQ(site->get_X(&r.x), S_OK);
        EXPECT_EQ(site->get_Y(&r.y), S_OK);
        EXPECT_EQ(site->get_T(&r.t), S_OK);
        EXPECT_EQ(site->get_Enabled(&enabled), S_OK);
        r.alias = alias.utf8();
        r.name = name.utf8();
        r.enabled = enabled != VARIANT_FALSE;
        result.push_back(r);
    }
    return result;
}

inline std::vector<std::string> aliasesOf(ISiteParams* sites)
{
    std::vector<std::string> aliases;
    for (const SiteRecord& r : sitesOf(sites)) aliases.push_back(r.alias);
    return aliases;
}

class SitePagesTest : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    // The machine started and the page shown through its menu item.
    void openPage(bool tray)
    {
        m_tray = tray;
        start(Preset::Standard);
        ASSERT_TRUE(screen());
        menuItem(tray ? "mnuTray" : "mnuSC")->trigger();
        ASSERT_TRUE(screen()->Initialized());
    }

    telvaro::ctlProgramming* screen() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    telvaro::SitePage& page() const { return m_tray ? telvaro::mdlFGTray::page() : telvaro::mdlFGCell::page(); }
    grids::ctlFlexGrid* sitesGrid() const
    {
        return m_tray ? screen()->GetTrayFlexGrid(1) : screen()->GetSCellFlexGrid(1);
    }
    grids::FlexGridModel& model() const { return sitesGrid()->FlexGrid(); }
    QLabel* caption() const { return screen()->GetObjNameCntr(m_tray ? 3 : 1); }
    telvaro::ctlTeachSiteNew* panel() const { return screen()->GetTeachSiteCntrl(m_tray ? 3 : 1); }
    telvaro::SelectDlg& selectDialog() const { return screen()->GetSelCreateDialog(m_tray ? 3 : 1)->dlg(); }
    std::string cell(int32_t row, int32_t col) const { return model().TextMatrix(row, col); }

    // Types text into a cell as the grid commits an edit.
    void type(int32_t row, int32_t col, const std::string& text)
    {
        grids::FlexGridModel& grid = model();
        ASSERT_LT(row, grid.Rows());
        grid.setRowCol(row, col);
        grid.setText(text);
        page().sitesListener().OnDataChanged(grid);
    }
    // Adds a new row at a place with the given row selected first.
    void addRowAt(int32_t selected, int32_t place)
    {
        if (selected > 0) {
            model().setRow(selected);
            model().setRowSel(selected);
        }
        if (m_tray)
            telvaro::mdlFGTray::AddTraySiteRow(place);
        else
            telvaro::mdlFGCell::AddSCSiteRow(place);
    }
    int32_t pending() const
    {
        return m_tray ? telvaro::mdlFGTray::NewSiteRowCount() : telvaro::mdlFGCell::NewSiteRowCount();
    }

    comrt::ComPtr<ISiteParams> editedSites() const
    {
        comrt::ComPtr<ISiteParams> sites;
        HRESULT hr = S_OK;
        if (m_tray) {
            if (auto tray = telvaro::mdlFGTray::GetEditedTray()) hr = tray->get_SitesList(sites.put());
        } else {
            if (auto sc = telvaro::mdlFGCell::GetEditedSC()) hr = sc->get_SitesList(sites.put());
        }
        EXPECT_EQ(hr, S_OK);
        return sites;
    }
    std::vector<std::string> aliases() const { return aliasesOf(editedSites().get()); }

    static void addDie(const char* name) { ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr(name).get()), S_OK); }
    // A die carrier is named like its die.
    static void addCarrier(const char* name)
    {
        addDie(name);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(comrt::Bstr(name).get()), S_OK);
        comrt::ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(comrt::Bstr(name).get(), carrier.put()), S_OK);
        ASSERT_TRUE(carrier) << name;
    }

    // A new single cell "SC1" loaded on the page with committed sites (name, die) in order.
    void singleCellWith(const std::vector<std::pair<std::string, std::string>>& sites, const char* name = "SC1")
    {
        telvaro::mdlFGCell::CreateSC(name);
        ASSERT_TRUE(telvaro::mdlFGCell::GetEditedSC());
        for (const auto& [alias, die] : sites) {
            addRowAt(model().Rows() - 1, telvaro::kSiteInsertAfter);
            const int32_t row = model().Rows() - 1;
            type(row, 1, die);
            type(row, 0, alias);
        }
        ASSERT_EQ(pending(), 0);
        ASSERT_EQ(aliases().size(), sites.size());
    }

    bool m_tray = false;
};

}  // namespace sitepagestest
