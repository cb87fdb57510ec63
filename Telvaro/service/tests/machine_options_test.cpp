// The set-up screen's machine options in the main window on the simulated machine: the
// wafer or waffle system chosen by hand or from the switch, "Vision Enabled", "Set All H\W
// Simulated", "Swap Cameras", the tool name, station teaching and the wizard-button lock.

#include "main_window_fixture.h"
#include "setup_grid_test_support.h"

#include "config/listener_hooks.h"
#include "grids/ctl_flex_grid.h"
#include "motion/video_pane_form.h"
#include "service/machine_options.h"
#include "service/machine_setup.h"
#include "service/machine_setup_form.h"
#include "shell/custom_msgbox_form.h"
#include "shell/device_ids.h"
#include "shell/forms.h"
#include "shell/work_area.h"
#include "widgets/ctl_digital_sensor.h"

#include "comrt/variant.h"
#include "imaging/display_view.h"
#include "imaging/video_surface.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using setuptest::cellValue;
using setuptest::value;
using telvaro::ctlMachine;
using telvarotest::Preset;

constexpr const char* kRestartLine = "The changes will be applied after Telvaro restart";

class ServiceCommandsAcceptanceMachine : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    ctlMachine* machine() const { return dynamic_cast<ctlMachine*>(m_form->workScreen(telvaro::kMachine)); }

    ::testing::AssertionResult openMachine()
    {
        menuItem("mnuMachine")->trigger();
        if (!machine() || !machine()->isVisible()) return ::testing::AssertionFailure() << "the set-up screen is hidden";
        return ::testing::AssertionSuccess();
    }
    template <class W = QWidget>
    W* control(const char* name) const
    {
        W* w = machine()->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QRadioButton* option(int choice) const { return control<QRadioButton>(("optSystem" + std::to_string(choice)).c_str()); }
    bool enabled(const char* name) const { return telvaro::controlEnabled(control(name)); }
    // "110": Wafer and Waffle enabled, Both disabled.
    std::string optionsEnabled() const
    {
        std::string bits;
        for (int i = 0; i < 3; ++i)
            bits += telvaro::controlEnabled(option(i)) ? '1' : '0';
        return bits;
    }

    static comrt::ComPtr<IParams> general()
    {
        comrt::ComPtr<IParams> list;
        EXPECT_EQ(g_Bonder->get_GeneralParList(list.put()), S_OK);
        return list;
    }
    // A general parameter of the bonder set and stored (a refresh re-reads the store).
    static void setGeneral(const char* name, const char* text)
    {
        const auto list = general();
        setuptest::setValue(list.get(), name, text);
        ASSERT_EQ(list->Save(), S_OK);
    }
    // A general parameter of the bonder set as a setup file made elsewhere carries it, also
    // a text outside its choices (which a client may not write): the setup is exported, the
    // value replaced in the file and the file imported.
    static void setGeneralFromSetupFile(const char* name, const char* text)
    {
        const char* root = std::getenv("QUIVRA_ROOT");  // the server writes under its data root only
        ASSERT_NE(root, nullptr);
        const std::string path = std::string(root) + "/older-setup.xml";
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(g_Equipment->ExportToXML(comrt::Bstr(path.c_str()).get(), &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
        std::string xml;
        {
            std::ifstream in(path, std::ios::binary);
            xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string key = std::string("ParName=\"") + name + "\" ParValue=\"";
        const size_t at = xml.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t from = at + key.size();
        const size_t to = xml.find('"', from);
        ASSERT_NE(to, std::string::npos);
        xml.replace(from, to - from, text);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << xml;
        }
        ok = VARIANT_FALSE;
        ASSERT_EQ(g_Equipment->ImportFromXML(comrt::Bstr(path.c_str()).get(), &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
        EXPECT_EQ(setuptest::value(general().get(), name), text);
        std::remove(path.c_str());
    }

    static comrt::ComPtr<ILLDConfigurator> config()
    {
        comrt::ComPtr<ILLDConfigurator> c;
        EXPECT_EQ(g_Equipment->get_LLDConfig(c.put()), S_OK);
        return c;
    }
    static enLLDObjType type(enLLDObj id)
    {
        enLLDObjType t = LLD_OT_HARDWARE;
        EXPECT_EQ(config()->get_ObjectType(id, &t), S_OK);
        return t;
    }
    // The types of both groups as "H"/"S" letters: waffle pick-up group, "|", wafer group.
    static std::string groupTypes()
    {
        std::string text;
        for (enLLDObj id : telvaro::wafflePickupGroup())
            text += type(id) == LLD_OT_HARDWARE ? 'H' : 'S';
        text += '|';
        for (enLLDObj id : telvaro::waferGroup())
            text += type(id) == LLD_OT_HARDWARE ? 'H' : 'S';
        return text;
    }
    static comrt::ComPtr<IAxis> axis(enLLDObj id)
    {
        comrt::ComPtr<IAxis> a;
        EXPECT_EQ(config()->getAxis(id, a.put()), S_OK);
        return a;
    }
    static bool initialised(IAxis* a)
    {
        VARIANT_BOOL init = VARIANT_FALSE;
        EXPECT_EQ(a->isInit(&init), S_OK);
        return init != VARIANT_FALSE;
    }

    // Ends the program and starts the server alone on the same data root: what it reads
    // back is what the next start of the program finds. (The server also stores changed
    // device types when it ends, so this shows the choice survives, not which call stored it.)
    void restartServerAlone()
    {
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        telvaro::releaseServerObjects();
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    }

    // The restart box of the vision and simulation options: its text kept, OK pressed.
    void expectRestartBox()
    {
        script().expectDialog("frmMessage", [this](QDialog& dialog) {
            auto& form = static_cast<telvaro::MessageForm&>(dialog);
            m_boxTexts.push_back(form.findChild<QLabel*>("lblMessage")->text().toStdString());
            form.button(0)->click();
            return int(QDialog::Accepted);
        });
    }
    std::vector<std::string> m_boxTexts;
};

// ---- System choice ------------------------------------------------------------------

class ServiceCommandsAcceptanceSystemChoice : public ServiceCommandsAcceptanceMachine {};

// Catches a hand choice that stops the wrong axes, sets a group to the wrong type, is lost
// at a restart, shows another message, or a getWPS that does not name the option selected.
TEST_F(ServiceCommandsAcceptanceSystemChoice, ByHandWaffleStopsTheWaferAxesAndStoresBothGroups)
{
    start(Preset::Standard);
    ASSERT_EQ(value(general().get(), telvaro::kAutoSelectionParam), "False");
    ASSERT_TRUE(openMachine());
    EXPECT_FALSE(control<telvaro::ctlDigitalSensor>("Switch")->Enabled()) << "the lamp is off in manual mode";
    EXPECT_EQ(optionsEnabled(), "111");
    // The simulated machine's wafer table is simulated: "Waffle" shows it.
    ASSERT_TRUE(option(telvaro::kSystemWaffle)->isChecked());
    EXPECT_EQ(machine()->getWPS(), "Waffle");
    EXPECT_EQ(telvaro::listenerHooks().getWPS(), "Waffle");

    script().expectMessage("Wafer system becomes active.", telvaro::MsgAnswer::Ok);
    option(telvaro::kSystemWafer)->click();
    EXPECT_EQ(groupTypes(), "SSS|HHHHHHHHHH");
    EXPECT_EQ(machine()->getWPS(), "Wafer");

    // The running axes (a type change gives later look-ups the other twin).
    std::vector<comrt::ComPtr<IAxis>> waferAxes;
    for (enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
        waferAxes.push_back(axis(id));
        ASSERT_EQ(waferAxes.back()->setInit(VARIANT_TRUE), S_OK);
        ASSERT_TRUE(initialised(waferAxes.back().get()));
    }
    const comrt::ComPtr<IAxis> pickupY = axis(LLD_O_AXIS_PU_Y);
    ASSERT_EQ(pickupY->setInit(VARIANT_TRUE), S_OK);
    script().expectMessage("Waffle\\GelPack system becomes active.", telvaro::MsgAnswer::Ok);
    option(telvaro::kSystemWaffle)->click();
    EXPECT_TRUE(script().finished());
    ASSERT_FALSE(script().asked().empty());
    EXPECT_EQ(script().asked().back().text.toStdString(),
              std::string("Waffle\\GelPack system becomes active.\r\n") + kRestartLine);
    EXPECT_EQ(groupTypes(), "HHH|SSSSSSSSSS");
    for (const auto& a : waferAxes)
        EXPECT_FALSE(initialised(a.get())) << "stopped and to be initialised again";
    EXPECT_TRUE(initialised(pickupY.get())) << "the pick-up Y axis is left alone";
    EXPECT_EQ(machine()->getWPS(), "Waffle");
    EXPECT_EQ(telvaro::listenerHooks().getWPS(), "Waffle");

    restartServerAlone();
    EXPECT_EQ(groupTypes(), "HHH|SSSSSSSSSS") << "in effect after a restart";
}

// Catches "false" or another text read as a hand choice, options left enabled in automatic
// mode, a click there that switches, and a Pelsira machine offering the wafer system.
TEST_F(ServiceCommandsAcceptanceSystemChoice, OnlyFalseIsAHandChoiceAndPelsiraOffersOnlyWaffle)
{
    struct Row {
        const char* name;
        Preset preset;
        const char* autoSelection;
        const char* options;  // enabled, Wafer Waffle Both
        bool lamp;
        const char* sensor;  // "Waffle/Wafer Sensor"
        bool switched;       // the wafer system switched on at Init
        const char* shown;   // the option selected
    };
    const Row rows[] = {
        {"ByHand", Preset::Standard, "False", "111", false, "Close", false, "Waffle"},
        {"LowerCaseIsAutomatic", Preset::Standard, "false", "000", true, "Close", true, "Wafer"},
        {"TrueIsAutomatic", Preset::Standard, "True", "000", true, "Close", true, "Wafer"},
        // The sensor reads off: "Open" puts the switch on the waffle side, where a
        // simulated wafer table stands; the option shown ignores the polarity.
        {"OpenSensorInvertsTheSide", Preset::Standard, "True", "000", true, "Open", false, "Wafer"},
        {"PelsiraByHand", Preset::Fresh, "False", "010", false, "Close", false, "Waffle"},
        {"PelsiraAutomatic", Preset::Fresh, "True", "000", true, "Close", true, "Wafer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.preset);
        setGeneralFromSetupFile(telvaro::kAutoSelectionParam, row.autoSelection);
        setGeneral(telvaro::kSwitchSensorParam, row.sensor);
        const bool automatic = std::string(row.autoSelection) != "False";
        // Automatic, switch on the wafer side, wafer table simulated: the wafer system is
        // switched on once.
        if (row.switched) script().expectMessage("Wafer system becomes active.", telvaro::MsgAnswer::Ok);
        ASSERT_TRUE(openMachine());
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(machine()->getWPS().toStdString(), row.shown);
        EXPECT_EQ(optionsEnabled(), row.options);
        EXPECT_EQ(control<telvaro::ctlDigitalSensor>("Switch")->Enabled(), row.lamp);
        if (automatic) {
            // A selection from code runs the click handling, which does nothing here.
            const std::string before = groupTypes();
            const size_t asked = script().asked().size();
            option(telvaro::kSystemWaffle)->setChecked(true);
            EXPECT_EQ(groupTypes(), before);
            EXPECT_EQ(script().asked().size(), asked) << "no box";
        }
        TearDown();
        SetUp();
    }
}

// Catches the reconciliation run by a layout pass (it stored device types, stopped axes
// and opened a box on every resize), one that switches when nothing needs a change, and
// an explicit refresh that does not bring the configuration in line.
TEST_F(ServiceCommandsAcceptanceSystemChoice, AutomaticWaferSideSwitchesOnceAndResizesStoreNothing)
{
    start(Preset::Standard);
    setGeneral(telvaro::kAutoSelectionParam, "True");
    ASSERT_EQ(type(LLD_O_AXIS_WAFER_X), LLD_OT_SIMULATED);
    script().expectMessage("Wafer system becomes active.", telvaro::MsgAnswer::Ok);
    ASSERT_TRUE(openMachine());
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(option(telvaro::kSystemWafer)->isChecked());
    EXPECT_EQ(machine()->getWPS(), "Wafer");
    EXPECT_EQ(groupTypes(), "SSS|HHHHHHHHHH");

    // The wafer X axis set simulated in the server's memory only: a reconciliation would
    // switch again, a layout pass must not run one.
    ASSERT_EQ(config()->put_ObjectType(LLD_O_AXIS_WAFER_X, LLD_OT_SIMULATED), S_OK);
    const comrt::ComPtr<IAxis> pickupY = axis(LLD_O_AXIS_PU_Y);
    ASSERT_EQ(pickupY->setInit(VARIANT_TRUE), S_OK);
    for (int k = 0; k < 20; ++k) {
        machine()->resize(machine()->width() + (k % 2 ? -40 : 40), machine()->height());
        telvarotest::runFor(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(script().asked().size(), 1u) << "no box from a resize";
    EXPECT_EQ(type(LLD_O_AXIS_WAFER_X), LLD_OT_SIMULATED) << "nothing stored";
    EXPECT_TRUE(initialised(pickupY.get())) << "nothing stopped";

    // "Machine" again refreshes the screen: now the switch is carried out once more.
    script().expectMessage("Wafer system becomes active.", telvaro::MsgAnswer::Ok);
    ASSERT_TRUE(openMachine());
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(type(LLD_O_AXIS_WAFER_X), LLD_OT_HARDWARE);
    EXPECT_FALSE(initialised(pickupY.get()));
    // A further refresh finds nothing to change.
    ASSERT_TRUE(openMachine());
    EXPECT_EQ(script().asked().size(), 2u);
}

// Catches "Both" offered on a machine without several systems, or hidden on one with them.
TEST_F(ServiceCommandsAcceptanceSystemChoice, BothIsShownOnlyWithSeveralSystems)
{
    for (const bool multisys : {false, true}) {
        SCOPED_TRACE(multisys);
        start(Preset::Standard);
        ASSERT_EQ(g_Equipment->put_MultisysEnabled(multisys ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_TRUE(openMachine());
        EXPECT_EQ(!option(telvaro::kSystemBoth)->isHidden(), multisys);
        EXPECT_FALSE(option(telvaro::kSystemWaffle)->isHidden());
        TearDown();
        SetUp();
    }
}

// Catches a dispensing machine offered the wafer system, or its wafer axes left on
// hardware. (The server stores changed device types when it ends, so whether the screen
// saved them cannot be told from a restart.)
TEST_F(ServiceCommandsAcceptanceSystemChoice, ADispensingMachineRunsItsWaferAxesSimulated)
{
    start(Preset::Dispensing);
    ASSERT_TRUE(flag(&IEquipment::get_DispensingMachine));
    for (enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
        ASSERT_EQ(config()->put_ObjectType(id, LLD_OT_HARDWARE), S_OK);
        ASSERT_EQ(config()->Save(id), S_OK);
    }
    ASSERT_TRUE(openMachine());
    EXPECT_TRUE(option(telvaro::kSystemWaffle)->isChecked());
    EXPECT_FALSE(telvaro::controlEnabled(option(telvaro::kSystemWafer)));
    for (enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T})
        EXPECT_EQ(type(id), LLD_OT_SIMULATED) << id;
    EXPECT_TRUE(script().asked().empty());
}

// ---- Options --------------------------------------------------------------------------

class ServiceCommandsAcceptanceOptions : public ServiceCommandsAcceptanceMachine {};

// Catches a box for a click into the stored state, a change not stored, and a refresh that
// shows the stored option instead of the vision state in effect.
TEST_F(ServiceCommandsAcceptanceOptions, VisionEnabledTellsOnlyOfAChange)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    QCheckBox* box = control<QCheckBox>("chkVision");
    ASSERT_EQ(box->isChecked(), g_VisionEnabled);
    ASSERT_FALSE(g_VisionEnabled);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);

    box->click();  // into the stored state
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(script().asked().empty()) << "nothing to tell";

    expectRestartBox();
    box->click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(m_boxTexts, std::vector<std::string>{"Please, restart the program in order to changes will take effect."});
    EXPECT_FALSE(flag(&IEquipment::get_VisionEnabled)) << "stored at once";

    expectRestartBox();
    box->click();
    EXPECT_TRUE(flag(&IEquipment::get_VisionEnabled));
    // The next refresh shows the state in effect again and writes nothing.
    ASSERT_TRUE(openMachine());
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(flag(&IEquipment::get_VisionEnabled));
    EXPECT_TRUE(script().finished());
}

// Catches a No that changes something, a device left on hardware or put back at a restart,
// and no restart box.
TEST_F(ServiceCommandsAcceptanceOptions, SetAllSimulatedStoresEveryDeviceSimulated)
{
    start(Preset::Tower);
    ASSERT_EQ(type(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);
    ASSERT_EQ(type(LLD_O_EFF_ALERT_RED), LLD_OT_HARDWARE);
    ASSERT_TRUE(openMachine());
    QPushButton* sim = control<QPushButton>("cmdSim");
    ASSERT_EQ(sim->text(), "Set All H\\W Simulated");

    script().expectMessage("Are you sure you want to set all H/W simulated?", telvaro::MsgAnswer::No);
    sim->click();
    EXPECT_EQ(type(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);

    script().expectMessage("Are you sure you want to set all H/W simulated?", telvaro::MsgAnswer::Yes);
    expectRestartBox();
    sim->click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(m_boxTexts.size(), 1u);
    const auto everySimulated = [&] {
        std::vector<std::string> hardware;
        for (auto get : {&ILLDConfigurator::GetAllSensorsID, &ILLDConfigurator::GetAllEffectorsID,
                         &ILLDConfigurator::GetAllAxesID}) {
            comrt::Variant ids;
            EXPECT_EQ((config().get()->*get)(ids.put()), S_OK);
            for (int32_t id : telvaro::deviceIds(*ids.get()))
                if (type(static_cast<enLLDObj>(id)) != LLD_OT_SIMULATED) hardware.push_back(std::to_string(id));
        }
        return hardware;
    };
    EXPECT_EQ(everySimulated(), std::vector<std::string>{});
    restartServerAlone();
    EXPECT_EQ(everySimulated(), std::vector<std::string>{}) << "in effect after a restart";
}

// Catches numbers swapped the wrong way, the live video left off after the swap, and a
// swap on a machine without the up-looking camera.
TEST_F(ServiceCommandsAcceptanceOptions, SwapCamerasGivesTheNumbersAndTheVideoReturns)
{
    struct Row {
        int32_t dlc, ulc, dlcAfter, ulcAfter;
    };
    const Row rows[] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {3, 7, 0, 1}};
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    machine()->tabs()->setCurrentIndex(telvaro::kTabDLC);
    comrt::ComPtr<IBasicCamera> dlc, ulc;
    ASSERT_EQ(m_form->frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    ASSERT_EQ(m_form->frame().m_Ulc->QueryInterface(IBasicCamera::iid, ulc.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    g_VisionEnabled = true;
    const void* window = imaging::surfaceWindow(m_form->videoPane()->handle());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.dlc) + " " + std::to_string(row.ulc));
        m_form->frame().DisconnectCameras();
        ASSERT_EQ(dlc->put_deviceNo(row.dlc), S_OK);
        ASSERT_EQ(ulc->put_deviceNo(row.ulc), S_OK);
        m_form->frame().InitCameras(false);
        ASSERT_NE(imaging::displayOfWindow(window), 0) << "live before";
        control<QPushButton>("cmdRefreshCam")->click();
        int32_t number = -1;
        EXPECT_EQ(dlc->get_deviceNo(&number), S_OK);
        EXPECT_EQ(number, row.dlcAfter);
        EXPECT_EQ(ulc->get_deviceNo(&number), S_OK);
        EXPECT_EQ(number, row.ulcAfter);
        EXPECT_NE(imaging::displayOfWindow(window), 0) << "the live video returns";
    }
    EXPECT_TRUE(script().asked().empty());
    g_VisionEnabled = false;
}

TEST_F(ServiceCommandsAcceptanceOptions, SwapCamerasWithoutAnUpLookingCameraChangesNothing)
{
    start(Preset::StandardNoULC);
    ASSERT_TRUE(openMachine());
    comrt::ComPtr<IBasicCamera> dlc;
    ASSERT_EQ(m_form->frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    g_VisionEnabled = true;
    m_form->frame().DisconnectCameras();
    ASSERT_EQ(dlc->put_deviceNo(0), S_OK);
    m_form->frame().InitCameras(false);
    const void* window = imaging::surfaceWindow(m_form->videoPane()->handle());
    ASSERT_NE(imaging::displayOfWindow(window), 0);
    machine()->tabs()->setCurrentIndex(telvaro::kTabDLC);
    control<QPushButton>("cmdRefreshCam")->click();
    int32_t number = -1;
    EXPECT_EQ(dlc->get_deviceNo(&number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_NE(imaging::displayOfWindow(window), 0) << "still live";
    EXPECT_TRUE(script().asked().empty());
    g_VisionEnabled = false;
}

// Catches a swap that leaves the live video off when one of its steps fails: with the
// database replaced by a copy the server refuses to store the cameras' lists until it
// restarts, and the refusal ends the swap in the error box.
TEST_F(ServiceCommandsAcceptanceOptions, SwapCamerasThatFailsStillBringsTheVideoBack)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    machine()->tabs()->setCurrentIndex(telvaro::kTabDLC);
    ASSERT_EQ(g_Equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
    g_VisionEnabled = true;
    comrt::ComPtr<IBasicCamera> dlc, ulc;
    ASSERT_EQ(m_form->frame().m_DLC->QueryInterface(IBasicCamera::iid, dlc.putVoid()), S_OK);
    ASSERT_EQ(m_form->frame().m_Ulc->QueryInterface(IBasicCamera::iid, ulc.putVoid()), S_OK);
    m_form->frame().DisconnectCameras();
    ASSERT_EQ(dlc->put_deviceNo(0), S_OK);
    ASSERT_EQ(ulc->put_deviceNo(1), S_OK);
    m_form->frame().InitCameras(false);
    const void* window = imaging::surfaceWindow(m_form->videoPane()->handle());
    ASSERT_NE(imaging::displayOfWindow(window), 0) << "live before";

    const comrt::Bstr copy((dataRoot() / "Quivra" / "SwapCopy").string().c_str());
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(g_Bonder->copyAllDB(copy.get(), &done), S_OK);
    ASSERT_NE(done, VARIANT_FALSE);
    ASSERT_EQ(g_Bonder->copyAllDBBack(copy.get(), &done), S_OK);
    ASSERT_NE(done, VARIANT_FALSE);
    ASSERT_TRUE(FAILED(general()->Save())) << "stores are refused until the restart";

    script().expectMessage("restart the server", telvaro::MsgAnswer::Ok);
    control<QPushButton>("cmdRefreshCam")->click();
    EXPECT_TRUE(script().finished()) << "the failed step is shown";
    EXPECT_NE(imaging::displayOfWindow(window), 0) << "the live video returns";
    g_VisionEnabled = false;
}

// Catches a stamper recognised only in one letter case or anywhere in the name, and a tool
// name event that does not reach the screen.
TEST_F(ServiceCommandsAcceptanceOptions, OnlyAStamperEnablesTheDippingHeightTeaching)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    comrt::ComPtr<IPUpTool> tool;
    ASSERT_EQ(g_BHead->get_PickUpTool(tool.put()), S_OK);
    const std::pair<const char*, bool> rows[] = {
        {"stamper 2", true}, {"Ultrasonic", false}, {"STAMPER", true}, {"my Stamper", false}, {"StAmPeR x", true}};
    for (const auto& [name, enables] : rows) {
        SCOPED_TRACE(name);
        ASSERT_EQ(tool->put_ToolName(comrt::Bstr(name).get()), S_OK);
        EXPECT_TRUE(telvarotest::waitUntil([&] { return enabled("cmdDipHeight") == enables; }));
    }
    EXPECT_TRUE(script().asked().empty());
}

// Catches a station teaching whose end leaves the bonder's grid showing a value the server
// no longer holds.
TEST_F(ServiceCommandsAcceptanceOptions, AStationTeachingsEndRefreshesTheBonderGrid)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    const auto list = general();
    const std::string name = setuptest::editableNumber(list.get());
    ASSERT_FALSE(name.empty());
    const std::string stored = value(list.get(), name);
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, stored == "3" ? "4" : "3"));
    ASSERT_NE(cellValue(machine()->FlexGridControl(0), name), stored);

    machine()->tabs()->setCurrentIndex(telvaro::kTabStations);
    control<QPushButton>("cmdPurge")->click();
    // The wizard's first page offers Cancel in the wizard panel; the user ends it there.
    const auto cancel = [&]() -> QPushButton* {
        auto* panel = m_form->findChild<QWidget*>("frWizard");
        auto* b = panel ? panel->findChild<QPushButton*>("cmdCancel") : nullptr;
        return b && !b->isHidden() && b->isEnabled() ? b : nullptr;
    };
    ASSERT_TRUE(telvarotest::waitUntil([&] { return cancel() != nullptr; }, std::chrono::seconds(30)));
    cancel()->click();
    EXPECT_TRUE(telvarotest::waitUntil([&] { return cellValue(machine()->FlexGridControl(0), name) == stored; }));
    EXPECT_EQ(value(list.get(), name), stored) << "re-read from the store";
}

// Catches a release that enables buttons the lock found disabled, a second lock that makes
// the release forget, "Ultrasonic Angle" released without ultrasonic, and a release that
// touches a button never locked.
TEST_F(ServiceCommandsAcceptanceOptions, LockingTwiceAndReleasingOnceRestoresTheButtons)
{
    const char* buttons[] = {"cmdCalibrateDLC", "cmdCalibrateULC",   "cmdCalibrateOffset", "cmdCalibrateOffset2",
                             "cmdTeach",        "cmdDisposeStation", "cmdLoad",            "cmdPurge",
                             "cmdTeachFlux",    "cmdTeachStamp",     "cmdDipHeight",       "cmdWaferLU",
                             "cmdAngle",        "cmdPreciser"};
    const auto enabledSet = [&] {
        std::set<std::string> on;
        for (const char* b : buttons)
            if (enabled(b)) on.insert(b);
        return on;
    };
    for (const char* ultrasonic : {"No", "Closed Loop Theta"}) {
        SCOPED_TRACE(ultrasonic);
        start(Preset::Standard);
        setGeneral("Ultrasonic", ultrasonic);
        ASSERT_TRUE(openMachine());
        const bool us = std::string(ultrasonic) != "No";
        // A button never locked: a release leaves it as it is.
        telvaro::setControlEnabled(control("cmdTeachFlux"), false);
        machine()->SetWizardsButtonsEnabled(true);
        EXPECT_FALSE(enabled("cmdTeachFlux"));
        EXPECT_EQ(enabled("cmdAngle"), us);

        const std::set<std::string> before = enabledSet();
        ASSERT_FALSE(before.count("cmdTeachFlux"));
        ASSERT_TRUE(before.count("cmdPurge"));
        m_form->frame().SetWizardsButtonsEnabled(false);
        EXPECT_EQ(enabledSet(), std::set<std::string>{});
        m_form->frame().SetWizardsButtonsEnabled(false);
        m_form->frame().SetWizardsButtonsEnabled(true);
        EXPECT_EQ(enabledSet(), before);
        EXPECT_EQ(enabled("cmdAngle"), us);
        EXPECT_TRUE(enabled("cmdRefreshCam")) << "not a wizard button";
        EXPECT_TRUE(enabled("cmdSim"));
        TearDown();
        SetUp();
    }
}

// Catches a bonder Save that leaves its follow-ups out: the ultrasonic grid and "Ultrasonic
// Angle" not following the bonder, the start angle not written to the tool station.
TEST_F(ServiceCommandsAcceptanceOptions, BonderSaveCarriesTheUltrasonicAndStartAngleOn)
{
    start(Preset::Standard);
    menuItem("mnuWndMntnDiag")->trigger();
    QWidget* usSwitch = m_form->frame().diagnostics()->findChild<QWidget*>("ctlUSSwitch");
    ASSERT_NE(usSwitch, nullptr);
    ASSERT_TRUE(openMachine());
    ASSERT_FALSE(enabled("cmdAngle"));
    setGeneral("Ultrasonic", "Closed Loop Theta");
    setGeneral(telvaro::kStartAngleParam, "12.5");
    const auto list = general();
    const std::string name = setuptest::editableNumber(list.get());
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, "4.25"));
    QPushButton* save = machine()->saveButton(telvaro::kTabBonder);
    ASSERT_TRUE(telvaro::controlEnabled(save));
    ASSERT_FALSE(machine()->FlexGridControl(telvaro::kUltrasonicGrid)->Enabled());
    save->click();
    EXPECT_FALSE(telvaro::controlEnabled(save));
    EXPECT_FALSE(telvaro::controlEnabled(machine()->undoButton(telvaro::kTabBonder)));
    EXPECT_TRUE(machine()->FlexGridControl(telvaro::kUltrasonicGrid)->Enabled());
    EXPECT_TRUE(enabled("cmdAngle"));
    EXPECT_TRUE(telvaro::controlEnabled(usSwitch)) << "the diagnostics screen follows";
    comrt::ComPtr<IToolStation> station;
    ASSERT_EQ(g_BHead->get_ToolStation(station.put()), S_OK);
    double angle = 0.0;
    ASSERT_EQ(station->get_Angle(comrt::Bstr("Ultrasonic").get(), &angle), S_OK);
    EXPECT_DOUBLE_EQ(angle, 12.5);

    // Ultrasonic off: the next Save takes the grid, the button and the diagnostics switch off.
    setGeneral("Ultrasonic", "None");
    ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, "4.5"));
    save->click();
    EXPECT_FALSE(machine()->FlexGridControl(telvaro::kUltrasonicGrid)->Enabled());
    EXPECT_FALSE(enabled("cmdAngle"));
    EXPECT_FALSE(telvaro::controlEnabled(usSwitch));
    EXPECT_TRUE(script().asked().empty());
}

// Catches a bonder Save that does not pass "Periodic Z Init" on to the head's Z axis. With
// "Number of Cycles" 1 the periodic initialisation runs before every absolute move, so a Z
// axis that lost its initialisation initialises itself and moves while the setting is on,
// and refuses the move while it is off (the server sets the count only at its start and
// through the bonder's setPeriodicZInit).
TEST_F(ServiceCommandsAcceptanceOptions, BonderSavePassesPeriodicZInitToTheZAxis)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    setGeneral("Number of Cycles", "1");
    const auto list = general();
    const std::string name = setuptest::editableNumber(list.get());
    ASSERT_FALSE(name.empty());
    const comrt::ComPtr<IAxis> z = axis(LLD_O_AXIS_HEAD_Z);
    ASSERT_TRUE(z);
    QPushButton* save = machine()->saveButton(telvaro::kTabBonder);
    const struct {
        const char* periodic;
        const char* edit;
        bool initialisesItself;
    } rows[] = {{"Yes", "4.25", true}, {"No", "4.5", false}, {"Yes", "4.75", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.periodic) + " " + row.edit);
        setGeneral(telvaro::kPeriodicZInitParam, row.periodic);
        ASSERT_TRUE(setuptest::editCell(machine()->FlexGridControl(0), name, row.edit));
        ASSERT_TRUE(telvaro::controlEnabled(save));
        save->click();
        ASSERT_FALSE(telvaro::controlEnabled(save));

        VARIANT_BOOL ok = VARIANT_FALSE;
        if (!initialised(z.get())) {
            ASSERT_EQ(z->init(&ok), S_OK);
            ASSERT_EQ(z->Wt(-1), S_OK);
        }
        ASSERT_TRUE(initialised(z.get()));
        double position = -1;
        ASSERT_EQ(z->get_curPos(&position), S_OK);
        ASSERT_GE(position, 0.0);
        ASSERT_EQ(z->setInit(VARIANT_FALSE), S_OK);
        ASSERT_FALSE(initialised(z.get())) << "the move needs an initialisation first";
        ok = VARIANT_FALSE;
        ASSERT_EQ(z->absMove(position, &ok), S_OK);
        EXPECT_EQ(ok != VARIANT_FALSE, row.initialisesItself) << "the move started";
        ASSERT_EQ(z->Wt(-1), S_OK);
        EXPECT_EQ(initialised(z.get()), row.initialisesItself);
    }
    EXPECT_TRUE(script().asked().empty());
}

// Catches a "Debug" toggle that does not reach the window: down freezes the jog panel and
// stops the periodic updating, up releases them.
TEST_F(ServiceCommandsAcceptanceOptions, DebugDownFreezesTheWindowAndUpReleasesIt)
{
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    QWidget* jog = m_form->findChild<QWidget*>("cmdMove0");
    ASSERT_NE(jog, nullptr);
    ASSERT_TRUE(telvaro::controlEnabled(jog));
    QPushButton* debug = control<QPushButton>("cmdDebug");
    debug->click();
    EXPECT_TRUE(debug->isChecked());
    EXPECT_FALSE(telvaro::controlEnabled(jog));
    EXPECT_FALSE(m_form->frame().AxisPollingTimer.enabled());
    debug->click();
    EXPECT_FALSE(debug->isChecked());
    EXPECT_TRUE(telvaro::controlEnabled(jog));
    EXPECT_TRUE(m_form->frame().AxisPollingTimer.enabled());
    EXPECT_TRUE(script().asked().empty());
}

// Catches a teaching button that starts another station's wizard, or "Test Barcode" that
// starts no barcode reader test.
TEST_F(ServiceCommandsAcceptanceOptions, EachTeachingButtonStartsItsWizard)
{
    const std::pair<const char*, const char*> rows[] = {
        {"cmdPurge", "Teaching Purge Station Location"},
        {"cmdLoad", "Teaching Load/Unload Station Location"},
        {"cmdDisposeStation", "Teaching Dispose Station Location"},
        {"cmdTeachStamp", "Teaching Stamp Station Location"},
        {"cmdTeachFlux", "Teaching Flux Station Location"},
        {"cmdWaferLU", "Teaching Wafer Load/Unload Station Location"},
        {"cmdTestBarcode", "Teaching Barcode Reader"},
    };
    start(Preset::Standard);
    ASSERT_TRUE(openMachine());
    const auto offered = [&](const char* name) -> QPushButton* {
        auto* panel = m_form->findChild<QWidget*>("frWizard");
        auto* b = panel ? panel->findChild<QPushButton*>(name) : nullptr;
        return b && !b->isHidden() && b->isEnabled() ? b : nullptr;
    };
    const auto idle = [] {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    };
    auto* header = m_form->findChild<QLabel*>("lblWizardName");
    ASSERT_NE(header, nullptr);
    for (const auto& [button, title] : rows) {
        SCOPED_TRACE(button);
        header->clear();
        control<QPushButton>(button)->click();
        ASSERT_TRUE(telvarotest::waitUntil([&] { return offered("cmdCancel") || offered("cmdFinish"); },
                                           std::chrono::seconds(30)));
        EXPECT_EQ(header->text().toStdString(), title);
        (offered("cmdCancel") ? offered("cmdCancel") : offered("cmdFinish"))->click();
        ASSERT_TRUE(telvarotest::waitUntil(idle, std::chrono::seconds(30)));
        ASSERT_TRUE(telvarotest::waitUntil([&] { return !m_form->frame().IsWizardActive(); }, std::chrono::seconds(30)));
    }
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
