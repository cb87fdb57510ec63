/*
 * Drives the program's main window in tests and fills its database through the global g_Bonder. A
 * test calls open() first, which starts the program and swaps in its own log pane and a blank
 * exchange state; TearDown() undoes both. The builders add an object, look it up again by name,
 * fill it and save it. Helpers that return an object record failures with EXPECT and can hand back
 * null, while the void builders use ASSERT, which ends only the helper and lets the test run on.
 */
#pragma once
// The main window on the simulated machine with a small prepared database built through the
// server's interfaces, an exchange folder inside the test's data root, and readers of what
// the exporters wrote.

#include "main_window_fixture.h"

#include "exchange/export_import.h"
#include "exchange/xml_doc.h"

#include "programming/programming_form.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace exchangetest {

namespace fs = std::filesystem;
namespace mdl = telvaro::mdlExportImport;
using telvarotest::Preset;

// Made for use inside a call, as in bstr(name).get(): the temporary lives until that full
// expression ends, so the pointer must not be stored for later.
inline comrt::Bstr bstr(const std::string& s)
{
    return comrt::Bstr(s);
}

// Binary mode keeps the line ends as written. A file that cannot be opened reads as empty text, so
// a test comparing two files should first assert that one of them is not empty.
inline std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole content. The folder must exist already, since the stream creates only the
// file.
inline void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

class ExchangeFixture : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    void open(Preset preset = Preset::Dispensing)
    {
        start(preset);
        // The pane in place after start() is the one remembered, so the swap has to follow the
        // start.
        m_previousLog = telvaro::setLogPane(&m_log);
        m_logInstalled = true;
        mdl::ExchangeState& s = mdl::state();
        // The state is shared by the whole process; assigning a fresh one drops the export folder
        // and written list of an earlier test. Call useFolder() after open(), or its folder is
        // lost here.
        s = mdl::ExchangeState();
    }
    void TearDown() override
    {
        // The flag, not the pointer, tells whether to restore, because the previous pane may be
        // null and a test may never call open(). The global must let go of m_log before the
        // fixture is destroyed.
        if (m_logInstalled) telvaro::setLogPane(m_previousLog);
        mdl::state() = mdl::ExchangeState();
        mdl::SetBusyPointer(false);
        TelvaroShellAcceptanceMainWindow::TearDown();
    }

    // A folder under the data root made the exchange folder ("C:\<name>\").
    fs::path useFolder(const std::string& name)
    {
        const fs::path folder = dataRoot() / name;
        fs::create_directories(folder);
        // The program sees the folder as a path on drive C while the test uses the real one: "Out"
        // gives "C:\Out\" in the state and dataRoot()/Out as the result. The closing backslash is
        // part of the value.
        mdl::state().g_sExportFolder = QString::fromStdString("C:\\" + name + "\\");
        return folder;
    }

    // Null until a child with that object name exists, so showProgramming() has to come first.
    telvaro::ctlProgramming* screen() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    // The programming screen shown (the die page).
    void showProgramming()
    {
        menuItem("mnuDie")->trigger();
        ASSERT_NE(screen(), nullptr);
    }

    // --- the prepared database ---
    static comrt::ComPtr<IDie> die(const std::string& name)
    {
        comrt::ComPtr<IDie> d;
        // An unknown name also answers S_OK and leaves the pointer empty, so success here does not
        // mean the die exists; callers test the pointer.
        EXPECT_EQ(g_Bonder->getDieByName(bstr(name).get(), d.put()), S_OK);
        return d;
    }
    static comrt::ComPtr<IParameter> param(IParams* list, const std::string& name)
    {
        comrt::ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(bstr(name).get(), p.put()), S_OK);
        return p;
    }
    static std::string value(IParams* list, const std::string& name)
    {
        comrt::ComPtr<IParameter> p = param(list, name);
        comrt::Bstr v;
        if (p) {
            EXPECT_EQ(p->get_Val(v.put()), S_OK);
        }
        return v.utf8();
    }
    static void setValue(IParams* list, const std::string& name, const std::string& v)
    {
        // A missing parameter stops here, before the null pointer is used. The value is then put
        // as text, and the list itself is saved, not the die that owns it.
        comrt::ComPtr<IParameter> p = param(list, name);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(bstr(v).get()), S_OK) << name << " := " << v;
        ASSERT_EQ(list->Save(), S_OK);
    }
    static comrt::ComPtr<IParams> general(IDie* d)
    {
        comrt::ComPtr<IParams> l;
        EXPECT_EQ(d->get_GeneralParList(l.put()), S_OK);
        return l;
    }
    static comrt::ComPtr<IParams> cycle(IDie* d)
    {
        comrt::ComPtr<IParams> l;
        EXPECT_EQ(d->get_CycleParList(l.put()), S_OK);
        return l;
    }
    // A die taking its dice from a carrier kind ("Waffle", "Wafer", "Gel Pack", ...).
    static comrt::ComPtr<IDie> newDie(const std::string& name, const std::string& from = "Waffle")
    {
        EXPECT_EQ(g_Bonder->addNewDie(bstr(name).get()), S_OK);
        comrt::ComPtr<IDie> d = die(name);
        if (!d) return d;
        // The carrier kind decides what an export yields: in the rebuild test a "Waffle" die gives
        // both a .die and a .car file, one with "None" only the .die.
        setValue(general(d.get()).get(), "Get Die From", from);
        EXPECT_EQ(d->Save(), S_OK);
        return d;
    }
    static comrt::ComPtr<IDieCarrier> carrier(const std::string& name)
    {
        comrt::ComPtr<IDieCarrier> c;
        EXPECT_EQ(g_Bonder->getDieCarrierByName(bstr(name).get(), c.put()), S_OK);
        return c;
    }
    // Each row is X, Y, velocity and a line flag, where any value but 0 means a line: {4.5, -5.25,
    // 6, 1} is a line element at (4.5, -5.25) with velocity 6.
    static comrt::ComPtr<IDispenseShape> shapeOf(std::initializer_list<std::array<double, 4>> elements)
    {
        comrt::ComPtr<IDispenseShape> shape;
        // The shape starts on its own and belongs to no dispense set until addSet() hands it over
        // with putref_DispenseShape.
        EXPECT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()),
                  S_OK);
        for (const auto& e : elements) {
            comrt::ComPtr<IDispenseElement> el;
            EXPECT_EQ(shape->AddNewElement(el.put()), S_OK);
            comrt::ComPtr<IPoint> p;
            EXPECT_EQ(el->get_Point(p.put()), S_OK);
            EXPECT_EQ(p->put_X(e[0]), S_OK);
            EXPECT_EQ(p->put_Y(e[1]), S_OK);
            EXPECT_EQ(el->put_Velocity(e[2]), S_OK);
            // VARIANT_TRUE is -1, so the flag is translated and not passed on as the number 1.
            EXPECT_EQ(el->put_IsLine(e[3] != 0 ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        }
        return shape;
    }
    // A dispense set of tip and paste (made when missing) on the die, with a shape.
    static comrt::ComPtr<IDispenseSet> addSet(IDie* d, const std::string& tipName, const std::string& pasteName,
                                              bool withShape)
    {
        comrt::ComPtr<ITip> tip;
        EXPECT_EQ(g_Bonder->getTipByName(bstr(tipName).get(), tip.put()), S_OK);
        // The lookup succeeds with an empty pointer when the name is new, which leaves the pointer
        // free to take the created tip; the paste below works the same way.
        if (!tip) {
            EXPECT_EQ(g_Bonder->createTip(bstr(tipName).get(), tip.put()), S_OK);
        }
        comrt::ComPtr<IPaste> paste;
        EXPECT_EQ(g_Bonder->getPasteByName(bstr(pasteName).get(), paste.put()), S_OK);
        if (!paste) {
            EXPECT_EQ(g_Bonder->createPaste(bstr(pasteName).get(), paste.put()), S_OK);
        }
        comrt::ComPtr<IDispenseSet> set;
        EXPECT_EQ(d->createDispenseSet(tip.get(), paste.get(), set.put()), S_OK);
        if (set && withShape) {
            auto shape = shapeOf({{{1, 2, 3, 0}}, {{4.5, -5.25, 6, 1}}});
            EXPECT_EQ(set->putref_DispenseShape(shape.get()), S_OK);
            // The set is saved once it has its shape, and the die after it in either case.
            EXPECT_EQ(set->Save(), S_OK);
        }
        EXPECT_EQ(d->Save(), S_OK);
        return set;
    }
    static int setCount(IDie* d)
    {
        comrt::ComPtr<ISetEnumeration> sets;
        EXPECT_EQ(d->getAllDispenseSets(sets.put()), S_OK);
        int32_t n = 0;
        // No enumeration counts as zero sets.
        if (sets) {
            EXPECT_EQ(sets->get_Count(&n), S_OK);
        }
        return n;
    }
    static comrt::ComPtr<ISiteParameter> lastSite(ISiteParams* sites)
    {
        int32_t n = 0;
        EXPECT_EQ(sites->Count(&n), S_OK);
        comrt::Variant item;
        // Positions start at 0, so the last of three sites is item 2. Call this only after a site
        // was added: an empty list would ask for item -1.
        EXPECT_EQ(sites->Item(n - 1, item.get()), S_OK);
        comrt::ComPtr<ISiteParameter> site;
        // The object pointer shares a union with other types and may be read only when vt names an
        // object. QueryInterface adds a reference of its own, so the site outlives the variant.
        if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
            item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
        return site;
    }
    // A single cell holding the dice, one site each.
    static void newSC(const std::string& name, const std::vector<std::string>& dice, bool firstDisabled = false)
    {
        ASSERT_EQ(g_Bonder->addNewSingleCell(bstr(name).get()), S_OK);
        comrt::ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(bstr(name).get(), sc.put()), S_OK);
        ASSERT_TRUE(sc);
        for (size_t i = 0; i < dice.size(); ++i) {
            ASSERT_EQ(sc->addSite(bstr(dice[i]).get()), S_OK);
            comrt::ComPtr<ISiteParams> sites;
            // The list is fetched again after each addSite, so its last entry is the site just
            // added.
            ASSERT_EQ(sc->get_SitesList(sites.put()), S_OK);
            auto site = lastSite(sites.get());
            ASSERT_TRUE(site);
            // Sites get X values of 1.25, 2.5, 3.75 and so on, so each one can be told apart by
            // its position.
            ASSERT_EQ(site->put_X(1.25 * double(i + 1)), S_OK);
            if (i == 0 && firstDisabled) {
                ASSERT_EQ(site->put_Enabled(VARIANT_FALSE), S_OK);
            }
        }
        ASSERT_EQ(sc->Save(), S_OK);
    }
    static void newMC(const std::string& name, const std::vector<std::string>& cells)
    {
        ASSERT_EQ(g_Bonder->addNewMultiCell(bstr(name).get()), S_OK);
        comrt::ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(bstr(name).get(), mc.put()), S_OK);
        ASSERT_TRUE(mc);
        for (const auto& c : cells) ASSERT_EQ(mc->addSite(bstr(c).get()), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
    }
    static void newTray(const std::string& name, const std::vector<std::string>& dice)
    {
        ASSERT_EQ(g_Bonder->addNewTray(bstr(name).get()), S_OK);
        comrt::ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(bstr(name).get(), tray.put()), S_OK);
        ASSERT_TRUE(tray);
        // The carrier is looked up under the die's own name.
        for (const auto& d : dice) ASSERT_EQ(tray->addSite(bstr(d).get(), carrier(d).get()), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
    }
    // An application with bond sites (multi cells) and pick-up sites (name, device type).
    static void newApp(const std::string& name, const std::vector<std::string>& cells,
                       const std::vector<std::pair<std::string, std::string>>& pickUps)
    {
        ASSERT_EQ(g_Bonder->addNewApplication(bstr(name).get()), S_OK);
        comrt::ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(bstr(name).get(), app.put()), S_OK);
        ASSERT_TRUE(app);
        for (const auto& c : cells) ASSERT_EQ(app->addBondSite(bstr(c).get()), S_OK);
        for (const auto& [object, type] : pickUps) {
            ASSERT_EQ(app->addPUSite(bstr(object).get()), S_OK);
            comrt::ComPtr<ISiteParams> sites;
            ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
            auto site = lastSite(sites.get());
            ASSERT_TRUE(site);
            // addPUSite takes only the object's name, so the device type is set afterwards on the
            // new last site.
            ASSERT_EQ(site->put_devType(bstr(type).get()), S_OK);
        }
        ASSERT_EQ(app->Save(), S_OK);
    }

    // The files written since the list was emptied, and an empty list again.
    static QStringList takeWritten()
    {
        // The copy is taken before the clearing, so a second call with no export between returns
        // an empty list.
        QStringList w = mdl::state().written;
        mdl::state().written.clear();
        return w;
    }

    // The log's rows that contain a text.
    int logged(const std::string& part) const
    {
        int n = 0;
        // The comparison adds 1 or 0 per row, so a row holding the text twice still counts once.
        for (int i = 0; i < m_log.rowCount(); ++i) n += m_log.text(i).find(part) != std::string::npos;
        return n;
    }

    // Each test gets a new fixture object and with it an empty pane, so logged() starts from zero.
    telvaro::LogPane m_log{{}};
    telvaro::LogPane* m_previousLog = nullptr;
    bool m_logInstalled = false;
};

}  // namespace exchangetest
