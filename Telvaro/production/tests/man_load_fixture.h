#pragma once
// The manual load screen's test fixture: the main window logged in on the simulated machine,
// recipes with a wafer, and a wafer map converted on Load, shown by "Map" with a bin ticked.

#include "main_window_fixture.h"
#include "run_hold.h"
#include "wafer_map_fixture.h"

#include "production/carrier_loading.h"
#include "production/ctl_man_load.h"
#include "mainframe/toolbars.h"
#include "production/ctl_map.h"
#include "production/dice_frame.h"
#include "widgets/ctl_axis.h"
#include "production/man_load_trace.h"
#include "production/production_host.h"
#include "production/run_app.h"

#include "shell/default_files.h"
#include "shell/dialog_service.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/work_area.h"
#include "win/paths.h"

#include "comrt/variant.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/testing/pseudo_terminal_reader.h"
#include "motion/test_hooks.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace manloadtest {

using comrt::Bstr;
using comrt::ComPtr;
using telvaro::MsgAnswer;
using telvarotest::Preset;
using telvarotest::runFor;
using telvarotest::waitUntil;

class ManualLoadAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
public:
    // beforeStart changes the data root before the program starts the server.
    void startScreen(Preset preset = Preset::Tower, const std::function<void()>& beforeStart = {})
    {
        usePreset(preset);
        if (beforeStart) beforeStart();
        openScreen();
    }
    // Whether a line of the log pane holds the text.
    bool logged(const std::string& text) const
    {
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i)
            if (log.text(i).find(text) != std::string::npos) return true;
        return false;
    }
    // The program started on the data root as it stands (a restart: no preset copied over).
    void openScreen()
    {
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
        m_form->frame().setPlaceRecorder([this](const std::string& place) { m_calls.push_back({place, true, false}); });
        m_production = dynamic_cast<telvaro::ctlProduction*>(m_form->workScreen(telvaro::kProduction));
        ASSERT_TRUE(m_production);
        m_man = m_production->manLoad();
        ASSERT_TRUE(m_man);
        ASSERT_TRUE(m_man->Initialized()) << "the host initialises the screen";
    }

    template <class W = QWidget>
    W* child(const char* name) const
    {
        W* w = m_man->findChild<W*>(QString::fromUtf8(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    bool enabled(const char* name) const { return telvaro::controlEnabled(child(name)); }
    bool prompt(const char* name) const { return !child<QLabel>(name)->isHidden(); }

    static void setParameter(IParams* list, const char* name, const char* value)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK);
        ASSERT_EQ(list->Save(), S_OK);
    }

    // Die "A" three times in "SC1", in "MC1", bonded by application "A1"; demo mode, no eye
    // points. In demo mode a run loads its material itself and stops at its first dispense;
// otherwise the controller asks the operator for it.
    static void recipe(bool demo = true)
    {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr("A").get()), S_OK);
        ComPtr<IDie> d;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("A").get(), d.put()), S_OK);
        ComPtr<IParams> cycle;
        ASSERT_EQ(d->get_CycleParList(cycle.put()), S_OK);
        setParameter(cycle.get(), "Dispensing", "Enable");
        ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(sc->addSite(Bstr("A").get()), S_OK);
        ComPtr<IParams> scList;
        ASSERT_EQ(sc->get_GeneralParList(scList.put()), S_OK);
        setParameter(scList.get(), "Eyepoints", "Disable");
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ASSERT_EQ(mc->addSite(Bstr("SC1").get()), S_OK);
        ComPtr<IParams> mcList;
        ASSERT_EQ(mc->get_GeneralParList(mcList.put()), S_OK);
        setParameter(mcList.get(), "Eyepoints", "Disable");
        ASSERT_EQ(mc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("A1").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(app->get_GeneralParList(general.put()), S_OK);
        setParameter(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
        setParameter(general.get(), "Dispense Segment Size", "2");
        ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
        // The bond site at a height the head reaches: the run stops at its first dispense
        // for the missing tip, not for its bond lying outside Z's travel.
        ASSERT_NO_FATAL_FAILURE(wafermaptest::setFirstBondSiteZ(app.get(), 10.0));
        ASSERT_EQ(app->Save(), S_OK);
        if (!demo) return;
        ComPtr<IParams> controller;
        ASSERT_EQ(g_AppController->get_GeneralParList(controller.put()), S_OK);
        setParameter(controller.get(), "Running Mode", "Demo Mode");
    }

    // Application "WA" picking from wafer "W1" (2 x 3, its taught map all good) and bonding
    // on "MC1" of recipe(), made current; the controller keeps no map file.
    static ComPtr<IApplication> waferApplication()
    {
        ComPtr<IDieCarrier> carrier = wafermaptest::makeWafer("W1", 2, 3, {});
        EXPECT_TRUE(carrier);
        if (!carrier) return {};
        ComPtr<IWafer> wafer = carrier.as<IWafer>();
        EXPECT_EQ(wafer->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(wafer->AddWaferElement(double(i % 3), double(i / 3), 2), S_OK);
        EXPECT_EQ(wafer->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        EXPECT_EQ(wafer->Save(), S_OK);
        EXPECT_EQ(g_Bonder->addNewApplication(Bstr("WA").get()), S_OK);
        ComPtr<IApplication> app;
        EXPECT_EQ(g_Bonder->getApplicationByName(Bstr("WA").get(), app.put()), S_OK);
        if (!app) return {};
        EXPECT_EQ(app->addPUSite(Bstr("W1").get()), S_OK);
        EXPECT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
        ComPtr<ISiteParams> sites;
        EXPECT_EQ(app->get_PUSites(sites.put()), S_OK);
        comrt::Variant item;
        EXPECT_EQ(sites->Item(0, item.put()), S_OK);
        ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
        EXPECT_TRUE(site);
        if (site) { EXPECT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK); }
        EXPECT_EQ(app->Save(), S_OK);
        ComPtr<IParams> controller;
        EXPECT_EQ(g_AppController->get_GeneralParList(controller.put()), S_OK);
        setParameter(controller.get(), "Wafer Map Enabled", "No");
        EXPECT_EQ(g_AppController->Wt(20000), S_OK);
        EXPECT_EQ(g_AppController->setCurrentApplication(Bstr("WA").get()), S_OK);
        EXPECT_EQ(g_AppController->Wt(20000), S_OK);
        return app;
    }
    ComPtr<IEff> stretcher()
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IEff> eff;
        if (config) { EXPECT_EQ(config->getEffector(LLD_O_EFF_WAFER_STRETCHER, eff.put()), S_OK); }
        return eff;
    }
    QTreeWidget* carrierList() const { return child<QTreeWidget>("lvCarriers"); }

    void choose(const char* name)
    {
        auto* list = m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(waitUntil([&] { return list->findText(name) >= 0; })) << name;
        const int index = list->findText(name);
        // Arrow keys on the closed list, as the operator steps to the name.
        list->setFocus();
        for (int step = 0; step < list->count() && list->currentIndex() != index; ++step)
            QTest::keyClick(list, list->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentIndex(), index);
    }

    // Wafer "W1" of 3 x 4 dice, taught all good; single cell "SW" of three of its dice, on
    // `cells` sites of multi cell "MW"; application "R" bonds MW from W1, its "Special Pickup Order" enabled
    // or not. Demo mode, no eye points, "Wafer Map Enabled" "Yes". Load with new pick-up
    // material converts the XML map w1.xml (bins "A", "B" and the no-die "."), "Map" shows
    // its copy and the operator ticks "A" as passing.
    static constexpr int32_t kRows = 3, kCols = 4;
    // The log line of each pick of the run, written once the pick has advanced the
    // wafer's index and signed the die in the map file; a RunHold there keeps the run from
    // taking the next die.
    static constexpr const char* kPicked = "executePickup execution time is";
    // The log line of each bond of the run, at the end of its cycle.
    static constexpr const char* kBonded = "executeBond execution time is";
    struct ConvertedMap {
        ComPtr<IWafer> wafer;
        std::filesystem::path copy;
        telvaro::ctlMap* view = nullptr;
    };
    // mapFolder: where the operator's map file lies (the data root's "maps" by default).
    void loadConvertedMap(int cells, bool specialOrder, ConvertedMap& out, const std::filesystem::path& mapFolder = {})
    {
        startScreen(Preset::Standard);
        // The conversion scripts are where the first start put them.
        telvaro::writeDefaultFiles();

        ComPtr<IDieCarrier> carrier = wafermaptest::makeWafer("W1", kRows, kCols, {});
        ASSERT_TRUE(carrier);
        ComPtr<IWafer> wafer = carrier.as<IWafer>();
        ASSERT_EQ(wafer->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        for (int i = 0; i < kRows * kCols; ++i)
            ASSERT_EQ(wafer->AddWaferElement(double(i % kCols), double(i / kCols), 2), S_OK);
        ASSERT_EQ(wafer->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        ASSERT_EQ(wafer->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SW").get()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SW").get(), sc.put()), S_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(sc->addSite(Bstr("W1").get()), S_OK);
        ComPtr<IParams> list;
        ASSERT_EQ(sc->get_GeneralParList(list.put()), S_OK);
        setParameter(list.get(), "Eyepoints", "Disable");
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MW").get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MW").get(), mc.put()), S_OK);
        for (int i = 0; i < cells; ++i) ASSERT_EQ(mc->addSite(Bstr("SW").get()), S_OK);
        ASSERT_EQ(mc->get_GeneralParList(list.put()), S_OK);
        setParameter(list.get(), "Eyepoints", "Disable");
        ASSERT_EQ(mc->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("R").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("R").get(), app.put()), S_OK);
        ASSERT_EQ(app->addBondSite(Bstr("MW").get()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("W1").get()), S_OK);
        {
            ComPtr<ISiteParams> pickUp;
            ASSERT_EQ(app->get_PUSites(pickUp.put()), S_OK);
            comrt::Variant item;
            ASSERT_EQ(pickUp->Item(0, item.put()), S_OK);
            ASSERT_EQ(comrt::queryInterface<ISiteParameter>(item->pdispVal)->put_devType(Bstr("Wafer").get()), S_OK);
        }
        ASSERT_EQ(app->put_AlignSubstrate(VARIANT_FALSE), S_OK);
        // Pick-up and bond heights the demo run reaches (a pick or bond that fails moves the
        // index on as well, and in the special order skips the rest of its group at once).
        for (auto sites : {&IApplication::get_PUSites, &IApplication::get_BondSites}) {
            ComPtr<ISiteParams> siteList;
            ASSERT_EQ((app.get()->*sites)(siteList.put()), S_OK);
            comrt::Variant item;
            ASSERT_EQ(siteList->Item(0, item.put()), S_OK);
            ASSERT_EQ(comrt::queryInterface<ISiteParameter>(item->pdispVal)->put_Z(5.0), S_OK);
            ASSERT_EQ(siteList->Save(), S_OK);
        }
        if (specialOrder) {
            ASSERT_EQ(app->get_GeneralParList(list.put()), S_OK);
            setParameter(list.get(), "Special Pickup Order", "Enable");
        }
        ASSERT_EQ(app->Save(), S_OK);
        {
            ComPtr<IWaferDevice> table;
            ASSERT_EQ(g_Bonder->get_WaferDevice(table.put()), S_OK);
            VARIANT_BOOL ok = VARIANT_FALSE;
            ASSERT_EQ(table->init(&ok), S_OK);
            ASSERT_EQ(table->Wt(-1), S_OK);
        }
        ComPtr<IParams> controller;
        ASSERT_EQ(g_AppController->get_GeneralParList(controller.put()), S_OK);
        setParameter(controller.get(), "Running Mode", "Demo Mode");
        setParameter(controller.get(), "Wafer Map Enabled", "Yes");
        m_production->runApp()->ShowMe();
        ASSERT_NO_FATAL_FAILURE(choose("R"));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);

        // Load with new pick-up material: the chosen XML map becomes the working map and its copy.
        const std::filesystem::path map = mapFolder.empty() ? dataRoot() / "maps" / "w1.xml" : mapFolder / "w1.xml";
        std::filesystem::create_directories(map.parent_path());
        std::ofstream(map, std::ios::binary) << "<?xml version=\"1.0\"?>\n<WaferMap noDie=\".\">"
                                                "<Row>AABA</Row><Row>ABAA</Row><Row>.AA.</Row></WaferMap>\n";
        m_production->RunNewPickup = true;
        m_production->View(1);
        ASSERT_EQ(carrierList()->topLevelItemCount(), 1);
        child<QPushButton>("cmdSelectAll")->click();
        ComPtr<IEff> eff = stretcher();
        ASSERT_TRUE(eff);
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(eff->on(&done), S_OK);
        ASSERT_TRUE(waitUntil([&] { return enabled("cmdLoadCarriers"); }));
        script().expectFile("Open", QString::fromStdString(map.string()));
        child<QPushButton>("cmdLoadCarriers")->click();
        ASSERT_TRUE(script().finished());
        ASSERT_TRUE(m_man->carriersLoaded());
        const std::string copyName =
            mapFolder.empty() ? "C:\\maps\\w1.xml_W1_Telvaro.txt" : "C:\\Quivra\\WaferMaps\\w1.xml_W1_Telvaro.txt";
        const std::filesystem::path copy = win::mapPath(copyName);
        EXPECT_EQ(wafermaptest::fileText(copy), "AABA\r\nABAA\r\n.AA.\r\n");
        Bstr stored;
        ASSERT_EQ(wafer->get_MapFileName(stored.put()), S_OK);
        EXPECT_EQ(stored.utf8(), copyName);
        child<QPushButton>("cmdAlignSubstrate")->click();
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);

        // "Map" shows the copy with its bins; the operator ticks "A" as passing.
        child<QPushButton>("cmdMap")->click();
        ASSERT_TRUE(m_man->MapIsVisible());
        EXPECT_EQ(child<QLabel>("lblManLoad")->text(), QString::fromStdString("Wafer map : " + copyName));
        telvaro::ctlMap* view = m_man->map();
        child<QPushButton>("cmdBinList")->click();
        auto* bins = view->findChild<QTreeWidget*>(QStringLiteral("lstBinList"));
        ASSERT_TRUE(bins);
        QTreeWidgetItem* binA = nullptr;
        for (int i = 0; i < bins->topLevelItemCount(); ++i)
            if (bins->topLevelItem(i)->text(0) == "A") binA = bins->topLevelItem(i);
        ASSERT_TRUE(binA);
        EXPECT_EQ(binA->text(1), "Fail");
        ASSERT_NO_FATAL_FAILURE(wafermaptest::clickCheckBox(*bins, *binA));
        EXPECT_EQ(binA->text(1), "Pass");
        const std::vector<int> ticked{2, 2, 1, 2, 2, 1, 2, 2, 0, 2, 2, 0};
        EXPECT_EQ(serverCodes(wafer.get()), ticked);
        EXPECT_EQ(viewCodes(*view), ticked);
        out = {wafer, copy, view};
    }
    static std::vector<int> serverCodes(IWafer* wafer)
    {
        std::vector<int> codes;
        for (int32_t i = 0; i < kRows * kCols; ++i) {
            ComPtr<IWaferElement> e;
            WaferElementCode code = BIN_CODE_NO_DIE;
            if (wafer->GetElementByIndex(i, e.put()) == S_OK && e) e->get_Code(&code);
            codes.push_back(code);
        }
        return codes;
    }
    static std::vector<int> viewCodes(telvaro::ctlMap& view)
    {
        std::vector<int> codes;
        for (const auto& e : view.view().data().Elements) codes.push_back(e.Code);
        return codes;
    }
    // The map file, the view and the server's map agree: a die picked ("." in the file) is
    // gone from the view; every other die has its bin's code in the view and in the
    // server's map, which the advance leaves alone.
    static void expectAgreement(const std::string& file, const std::vector<int>& shown, const std::vector<int>& served)
    {
        ASSERT_EQ(shown.size(), size_t(kRows * kCols));
        ASSERT_EQ(served.size(), size_t(kRows * kCols));
        ASSERT_EQ(file.size(), size_t(kRows * (kCols + 2)));
        for (int32_t i = 0; i < kRows * kCols; ++i) {
            SCOPED_TRACE(i);
            const char c = file[size_t(i / kCols * (kCols + 2) + i % kCols)];
            if (c == '.') {
                EXPECT_EQ(shown[size_t(i)], 0);
                continue;
            }
            EXPECT_EQ(shown[size_t(i)], c == 'A' ? 2 : 1);
            EXPECT_EQ(served[size_t(i)], shown[size_t(i)]);
        }
    }

    telvaro::ctlProduction* m_production = nullptr;
    telvaro::ctlManLoad* m_man = nullptr;
};

}  // namespace manloadtest
