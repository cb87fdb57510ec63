#pragma once
// The Application page on a simulated machine's server started in the test's process from
// a preset, with a real programming screen (its grids, select dialogs, caption labels and
// site panels) and the page editors in their places; a restart of the server on the same
// data root; server helpers for the objects an application names.

#include "pages/fg_app.h"
#include "pages/fg_carrier.h"
#include "pages/fg_mcell.h"
#include "pages/page_editors.h"
#include "programming/programming_form.h"
#include "programming/teach_site.h"
#include "programming/teach_site_form.h"
#include "shell/globals.h"
#include "shell/user_manager.h"
#include "test_kit.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_text_editor.h"

#include "comrt/variant.h"

#include <QString>
#include <QStringList>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

namespace app = telvaro::mdlFGApp;
using telvarotest::Preset;

inline comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}
inline QString text(const comrt::Bstr& b)
{
    return QString::fromStdString(b.utf8());
}

// One site of a list as the tests compare it.
struct Site {
    QString alias;
    QString name;
    bool enabled = true;
    QString devType = {};
    bool operator==(const Site& o) const
    {
        return alias == o.alias && name == o.name && enabled == o.enabled && (devType.isEmpty() || o.devType.isEmpty() ||
                                                                             devType == o.devType);
    }
};
inline std::ostream& operator<<(std::ostream& os, const Site& s)
{
    return os << s.alias.toStdString() << "/" << s.name.toStdString() << (s.enabled ? "/on" : "/off") << "/"
              << s.devType.toStdString();
}

enum class Kind { Bond, PickUp, Sinter };

class AppPageTest : public telvarotest::TelvaroTest {
protected:
    // Copies the preset, starts the server, sets up the screen and the page.
    void start(Preset preset = Preset::Standard, bool sintering = false)
    {
        usePreset(preset);
        startServer();
        ASSERT_EQ(g_Equipment->put_SilverSinteringEnabled(sintering ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_TRUE(g_UserManager.VerifyUser("Quivra", "WJK"));
        m_screen = std::make_unique<telvaro::ctlProgramming>();
        telvaro::installPageEditors();
        app::InitAppPage();
    }
    void startServer()
    {
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                  S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    }
    static void dropPages()
    {
        app::dropServerObjects();
        telvaro::mdlFGMCell::dropServerObjects();
        telvaro::mdlFGCarrier::dropServerObjects();
    }
    // Ends the server (the pages let go of it first) and starts it again on the same root.
    void restartServer()
    {
        dropPages();
        telvaro::releaseServerObjects();
        startServer();
    }
    void TearDown() override
    {
        dropPages();
        m_screen.reset();
        TelvaroTest::TearDown();
    }

    telvaro::ctlProgramming& screen() { return *m_screen; }

    static int32_t gridIndex(Kind k) { return k == Kind::Bond ? 2 : k == Kind::PickUp ? 1 : 3; }
    static int32_t siteMode(Kind k) { return k == Kind::Bond ? 4 : k == Kind::PickUp ? 5 : 6; }
    grids::ctlFlexGrid& sitesGrid(Kind k) { return *screen().GetAppFlexGrid(gridIndex(k)); }
    grids::FlexGridModel& grid(Kind k) { return sitesGrid(k).FlexGrid(); }
    telvaro::ctlTeachSiteNew* panel(Kind k) { return screen().GetTeachSiteCntrl(siteMode(k)); }

    // Shows the page's tab of a site grid: the cell editors commit only while shown.
    void showSitesTab(Kind k)
    {
        screen().show();
        screen().pageTabs()->setCurrentIndex(4);
        screen().innerTabs(4)->setCurrentIndex(gridIndex(k));
        ASSERT_TRUE(sitesGrid(k).isVisible());
    }
    // A cell typed as the user does: the editor's text committed by the grid.
    void edit(Kind k, int32_t row, int32_t col, const QString& value)
    {
        grids::ctlFlexGrid& control = sitesGrid(k);
        control.FlexGrid().setRowCol(row, col);
        control.textEditor().setText(value);
        control.textEditor().show();
        control.ChangeData();
    }
    // A pending row's cells written straight into the grid (no listener involved).
    void type(Kind k, int32_t row, const QStringList& cells)
    {
        for (int c = 0; c < cells.size(); ++c)
            grid(k).setTextMatrix(row, c, cells[c].toStdString());
    }
    QStringList rowCells(Kind k, int32_t row)
    {
        QStringList cells;
        for (int32_t c = 0; c < 8; ++c)
            cells << QString::fromStdString(grid(k).TextMatrix(row, c));
        return cells;
    }

    // ---- Server helpers
    static comrt::ComPtr<IApplication> application(const QString& name)
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(bstr(name).get(), a.put()), S_OK);
        return a;
    }
    static comrt::ComPtr<ISiteParams> sitesOf(IApplication* a, Kind k)
    {
        comrt::ComPtr<ISiteParams> sites;
        const HRESULT hr = k == Kind::Bond     ? a->get_BondSites(sites.put())
                           : k == Kind::PickUp ? a->get_PUSites(sites.put())
                                               : a->get_SinterSites(sites.put());
        EXPECT_EQ(hr, S_OK);
        return sites;
    }
    static comrt::ComPtr<ISiteParameter> siteAt(ISiteParams* sites, int32_t i)
    {
        comrt::Variant item;
        EXPECT_EQ(sites->Item(i, item.put()), S_OK);
        return comrt::queryInterface<ISiteParameter>(item.get()->punkVal);
    }
    static std::vector<Site> sitesState(IApplication* a, Kind k)
    {
        std::vector<Site> out;
        const auto sites = sitesOf(a, k);
        int32_t count = 0;
        EXPECT_EQ(sites->Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            const auto site = siteAt(sites.get(), i);
            comrt::Bstr alias, name, type;
            VARIANT_BOOL enabled = VARIANT_FALSE;
            site->get_alias(alias.put());
            site->get_Name(name.put());
            site->get_devType(type.put());
            site->get_Enabled(&enabled);
            out.push_back({text(alias), text(name), enabled != VARIANT_FALSE, text(type)});
        }
        return out;
    }
    static std::vector<Site> edited(Kind k) { return sitesState(app::GetEditedApp().get(), k); }
    static QStringList aliases(Kind k)
    {
        QStringList out;
        for (const Site& s : edited(k)) out << s.alias;
        return out;
    }

    // A saved application with sites of one kind (names as given), loaded on the page.
    void loadWithSites(const QString& name, Kind k, const std::vector<Site>& sites)
    {
        ASSERT_EQ(g_Bonder->addNewApplication(bstr(name).get()), S_OK);
        const auto a = application(name);
        ASSERT_TRUE(a);
        const auto list = sitesOf(a.get(), k);
        for (size_t i = 0; i < sites.size(); ++i) {
            const auto site = bstr(sites[i].name);
            ASSERT_EQ(k == Kind::Bond     ? a->addBondSite(site.get())
                      : k == Kind::PickUp ? a->addPUSite(site.get())
                                          : a->addSinterSite(site.get()),
                      S_OK);
            const auto s = siteAt(list.get(), int32_t(i));
            ASSERT_EQ(s->put_alias(bstr(sites[i].alias).get()), S_OK);
            ASSERT_EQ(s->put_devType(bstr(sites[i].devType).get()), S_OK);
            ASSERT_EQ(s->put_Enabled(sites[i].enabled ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        }
        ASSERT_EQ(a->Save(), S_OK);
        app::LoadApp(name);
        ASSERT_TRUE(app::GetEditedApp());
        ASSERT_EQ(grid(k).Rows(), int32_t(sites.size()) + 1);
    }

    static void addDie(const char* name) { ASSERT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK); }
    // A single cell with one site per die named.
    static void addSingleCell(const char* name, const QStringList& dice)
    {
        ASSERT_EQ(g_Bonder->addNewSingleCell(bstr(name).get()), S_OK);
        comrt::ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(bstr(name).get(), sc.put()), S_OK);
        for (const QString& die : dice)
            ASSERT_EQ(sc->addSite(bstr(die).get()), S_OK);
        ASSERT_EQ(sc->Save(), S_OK);
    }
    // A multi cell with one site per single cell named.
    static void addMultiCell(const char* name, const QStringList& cells)
    {
        ASSERT_EQ(g_Bonder->addNewMultiCell(bstr(name).get()), S_OK);
        comrt::ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(bstr(name).get(), mc.put()), S_OK);
        for (const QString& cell : cells)
            ASSERT_EQ(mc->addSite(bstr(cell).get()), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
    }

    std::unique_ptr<telvaro::ctlProgramming> m_screen;
};

}  // namespace apptest
