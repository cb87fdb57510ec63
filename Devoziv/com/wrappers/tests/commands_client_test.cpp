// The machine commands as the operator program sends them: every command member and
// dispatcher value of IAppController reaches its controller entry with its arguments, is
// refused while another command runs, and a value without an entry does nothing. The
// engine runs in this process so that a test can hold a command running and read the
// controller's argument fields; every command goes through the interface.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/app_controller.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/tests/recipe_builder.h"
#include "in_process_server.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using comrt::ComPtr;
using engine::test::RecipeBuilder;

namespace {

// Lines the engine logs, from any thread. While held, the controller's thread stops inside
// the record of a command without an operation ("wrong case = "), so the client sees the
// command pending.
class GatedLog {
public:
    // The sink captures this, so the object must stay at one address until its destructor takes
    // the sink out again. Matching lines wait for m_open, which starts signalled, so nothing is
    // delayed until hold() is called.
    GatedLog()
    {
        engine::setLogSink([this](const std::string& text, int32_t) {
            {
                // The lock covers only the push and is released before the wait below. If it were
                // kept, a thread stopped at the gate would block count() on the test's thread and
                // any other thread that logs.
                std::lock_guard guard(m_lock);
                m_lines.push_back(text);
            }
            // The thread's first record of a command (an unknown code's, an operation's
            // refusal or the command's failure, whose operation some codes spell
            // "AppController::") waits while the gate is held.
            if (text.find("wrong case = ") != std::string::npos ||
                text.find("OPERATION: AppController::") != std::string::npos ||
                text.find("OPERATION: appController::") != std::string::npos)
                WaitForSingleObject(m_open.get(), 20000);
        });
    }
    // The gate is opened before the sink is replaced, so that a thread still stopped inside the
    // sink can go on. The empty sink then ends the engine's use of this object.
    ~GatedLog()
    {
        SetEvent(m_open.get());
        engine::setLogSink({});
    }
    // Must be called before the command is sent; a quick command could otherwise log and finish
    // before the client asks whether it is busy. A wait in the sink gives up after 20 seconds, so
    // a test that ends early with the gate held still gets through TearDown.
    void hold() { ResetEvent(m_open.get()); }
    void open() { SetEvent(m_open.get()); }
    // Counts the recorded lines that contain the text, not its occurrences, and looks at all lines
    // since the fixture was set up. Tests therefore compare with an earlier count, or use a text
    // that can have been logged only once.
    int count(const std::string& part)
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

private:
    // Manual reset, initially signalled: the gate stays open for all threads until ResetEvent, and
    // one SetEvent lets every waiting thread through.
    win::UniqueHandle m_open{CreateEventA(nullptr, TRUE, TRUE, nullptr)};
    // Guards m_lines, which is written by whichever thread logs and read by the test through
    // count().
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A production command that runs until released.
struct BlockingRun {
    // Set by the production body once it runs on the controller's side. Manual reset keeps it set,
    // so waitEntered() succeeds even if the body got there first.
    win::UniqueHandle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // Set by the test to let the body return. The body waits for it without a time limit, so it
    // must be set before anything waits for the command to end.
    win::UniqueHandle release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};

    BlockingRun()
    {
        // The body is static to AppController and must be installed before run() is sent. It
        // reports its start, holds the command running until release is set, and then returns 1,
        // after which the test expects error code 0.
        AppController::setProductionBody([this](AppController&, int32_t) {
            SetEvent(entered.get());
            WaitForSingleObject(release.get(), INFINITE);
            return 1;
        });
    }
    // The installed body captures this, so it is taken out before the two events go.
    ~BlockingRun() { AppController::setProductionBody({}); }
    // Gives false if the body has not started within 20 seconds, so a command that never starts
    // fails the test instead of hanging it.
    bool waitEntered() { return WaitForSingleObject(entered.get(), 20000) == WAIT_OBJECT_0; }
};

// Every command argument field of the controller, as one text.
std::string argumentFields(AppController& c)
{
    std::ostringstream s;
    // Pointers are written as addresses, so a change of the held object shows even when names and
    // numbers stay the same. The bars keep neighbours apart: without them 1 followed by 12 would
    // read the same as 11 followed by 2. A new argument field of the controller has to be added
    // here, or the refusal check will not notice a write to it.
    s << c.m_sObjName.str() << '|' << c.m_sTrayName.str() << '|' << c.m_sFuncName.str() << '|' << c.m_nSiteIdx << '|'
      << c.m_nAxis << '|' << c.m_bAutoTeach << '|' << c.m_nObjType << '|' << c.m_sAuxName.str() << '|'
      << c.m_nTestObjType << '|' << c.m_sTestSiteName.str() << '|' << c.m_sTestFuncName.str() << '|'
      << c.m_nHeightMeasuringType << '|' << c.m_nToolSlotIdx << '|' << c.m_nMatrixType << '|' << c.m_sSCName.str()
      << '|' << c.m_sSiteNamePrefix.str() << '|' << c.m_dDeltaZ << '|' << c.m_nMatrixRows << '|' << c.m_nMatrixCols
      << '|' << c.m_dMatrixIndex1 << '|' << c.m_dMatrixIndex2 << '|' << c.m_nBonderStation << '|'
      << c.m_nBarcodeReaderOption << '|' << c.m_pCalibAxis << '|' << c.m_bInspection << '|' << c.m_pActionDie.get()
      << '|' << c.m_nDieAction << '|' << c.m_pTargetWafer.get() << '|' << c.m_pTargetElement.get() << '|'
      << c.m_nPUSiteIdx << '|' << c.m_nDieIdx << '|' << c.m_nTrayIdx << '|' << c.m_pWaferAlignDie.get() << '|'
      << c.m_pRefObject.get() << '|' << c.m_nRefMoveType << '|' << c.m_bRefOnWafer << '|' << c.m_pRefEyePoint;
    return s.str();
}

// Gives a test two views of one controller: m_client, the interface through which commands are
// sent, and m_engine, the object behind it, whose fields, code and error are read directly. Both
// exist because the server lives in the test's own process. A fresh recipe and log come with each
// test, and TearDown unties them from the controller in a fixed order.
class CommandAndWizardAcceptanceEntries : public equipmenttest::GuiClientTest {
protected:
    void SetUp() override
    {
        GuiClientTest::SetUp();
        // The classes are added before the CoCreateInstance below asks for CLSID_Equipment. The
        // others are those whose interfaces the tests pass or receive.
        m_classes.add({&CLSID_Equipment, &CLSID_AppController, &CLSID_Params, &CLSID_Parameter, &CLSID_Die,
                       &CLSID_Wafer, &CLSID_WaferElement, &CLSID_axis});
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, m_equipment.putVoid()), S_OK);
        ASSERT_EQ(m_equipment->Start(), S_OK);
        // Reads the engine's own root after Start and goes from it to the concrete controller. The
        // pointer is not counted; the cast gives null if the root has no such controller, and the
        // assertion then ends the set-up.
        m_engine = dynamic_cast<AppController*>(engine::equipmentRoot()->m_appController);
        ASSERT_NE(m_engine, nullptr);
        // The recipe is built in the engine's main database and its bonder is lent to the
        // controller, so TearDown must take the bonder back before the recipe is destroyed.
        m_recipe = std::make_unique<RecipeBuilder>(engine::mainDatabase());
        m_engine->setBonder(m_recipe->bonder());
        ASSERT_EQ(m_equipment->get_AppController(m_client.put()), S_OK);
        ASSERT_TRUE(m_client);
        // Installed last, so lines logged while the equipment starts are not in the counts.
        m_log = std::make_unique<GatedLog>();
    }
    // Runs also when SetUp or the test stopped at a failed assertion, so no step may rely on the
    // ones before it having been reached.
    void TearDown() override
    {
        // Covers a test that left early; with an empty body no later command can call into an
        // object of the finished test.
        AppController::setProductionBody({});
        // Null when SetUp stopped before the controller was found.
        if (m_engine) {
            // Waits for a command still under way first, since its thread may be using the objects
            // released below.
            m_engine->wt(-1);
            // The controller's holds go before the recipe's objects.
            m_engine->m_pActionDie.hold(nullptr);
            m_engine->m_pWaferAlignDie.hold(nullptr);
            m_engine->m_pTargetWafer.hold(nullptr);
            m_engine->m_pTargetElement.hold(nullptr);
            m_engine->m_pRefObject.hold(nullptr);
            // The bonder belongs to the recipe, which is destroyed a few lines further down.
            m_engine->setBonder(nullptr);
        }
        // The log goes after the wait above, so a command's last records still find a live sink.
        // The client's interface and the recipe then go before the equipment they depend on.
        m_log.reset();
        m_client.reset();
        m_recipe.reset();
        m_equipment.reset();
    }

    // A die of the recipe and its face.
    ComPtr<IDie> dieFace(::Die* die) { return ComPtr<IDie>::adopt(die->getProxy()); }

    // Reads from a copy of the controller's error record, which lives until the end of this
    // expression. Zero means no error; 2 is what the tests below find after a command that failed.
    int32_t errorCode() { return m_engine->errCopy()->code(); }

    // Declared first and so destroyed last, after the interface pointers below have been released.
    equipmenttest::InProcessClasses m_classes;
    ComPtr<IEquipment> m_equipment;
    // Not owned. It stays null until SetUp has found the controller, which is what TearDown tests.
    AppController* m_engine = nullptr;
    std::unique_ptr<RecipeBuilder> m_recipe;
    ComPtr<IAppController> m_client;
    std::unique_ptr<GatedLog> m_log;
};

// One command member or dispatcher value: the call, the code and entry it must reach, and
// what it must leave in the argument fields.
struct CommandRow {
    // Label for SCOPED_TRACE, so that a failure inside the loops names its row.
    const char* member;
    // Makes the call through the interface. It is used twice, once with the controller idle and
    // once with it busy, so it must be repeatable and must own or outlive whatever it refers to.
    std::function<HRESULT(IAppController*)> call;
    // What commandCode() must give after the command. Several members may share a code: the three
    // matrix members all give 48.
    int32_t code;
    // The entry's name as the refusal line spells it. It is compared in the busy pass, which is
    // what tells apart entries that share a code.
    const char* entry;
    // Checks run after the accepted command has ended. The busy pass does not use them; there the
    // whole set of fields must stay unchanged.
    std::function<void(AppController&)> fields;
    const char* busyLine = nullptr;  // a refusal of its own; otherwise the common one
};

// Works in two passes over one table. The first sends each command to an idle controller and
// checks code, record and fields; the second sends them all again while a long command runs and
// checks that each is refused without a trace beyond its log line. The rows run against one
// controller and some expect values left by earlier rows, so they cannot be reordered or removed
// singly without checking their neighbours.
TEST_F(CommandAndWizardAcceptanceEntries, EveryCommandMemberReachesItsEntryAndIsRefusedWhileACommandRuns)
{
    // Catches a member wired to the wrong entry or code, an argument dropped, swapped or
    // written to another command's field, an accepted command not marked busy, and a
    // refusal that writes fields, replaces the running command's code or error, or logs
    // another line.
    ::Die* dieA = m_recipe->addDie("A");
    ::Die* dieB = m_recipe->addDie("B");
    // The cell is given one die, and the test takes its first site, so "SC1" and "SC1|S1" name
    // real objects. The MoveToReferensePoint rows need them, because they compare the controller's
    // field with these very pointers.
    SC* cell = m_recipe->addSingleCell("SC1", {"A"});
    SiteParameter* siteS1 = cell->getSitesList().Item(0);
    ASSERT_NE(siteS1, nullptr);
    siteS1->putAlias(PtString("S1"));  // the site that "SC1|S1" names
    siteS1->Forget();                  // the cell keeps it
    // Two dies are needed because WaferStreetAlign and WaferTestDieAlign write the same field. The
    // first sends B and the second A, so a command that fails to write it leaves the wrong die
    // behind.
    ComPtr<IDie> faceA = dieFace(dieA), faceB = dieFace(dieB);
    ASSERT_TRUE(faceA && faceB);

    // Made directly rather than by the recipe builder, so the test takes its own hold on the wafer
    // and the element with Remember().
    auto* wafer = new Wafer(PtString("W1"));
    wafer->Remember();
    auto* element = new WaferElement(1.0, 2.0, 0);
    element->Remember();
    // Gives the two holds back on every way out of the test, including a failed assertion, which
    // returns at once. It is declared before the interface pointers made from these objects, so
    // those are released first; the element is then given back before the wafer.
    struct GiveBack {
        PtObject* a;
        PtObject* b;
        ~GiveBack()
        {
            b->Forget();
            a->Forget();
        }
    } giveBack{wafer, element};
    // Assign and Store give 0 on success. The wafer is put into the database before its element is
    // added and before its interface is handed to a command.
    ASSERT_EQ(wafer->Assign(engine::mainDatabase()), 0);
    ASSERT_EQ(wafer->Store(3), 0);
    wafer->AddWaferElement(element);
    ComPtr<IDieCarrier> waferFace = ComPtr<IDieCarrier>::adopt(wafer->getProxy());
    ComPtr<IWaferElement> elementFace = ComPtr<IWaferElement>::adopt(element->getProxy());
    // The axis is taken from the engine's own device factory, so that the interface passed to
    // calibrateAxisError and the pointer expected in m_pCalibAxis stand for one object.
    auto* factory = dynamic_cast<LLDObjFactory*>(engine::equipmentRoot()->getLLDObjFactory());
    ASSERT_NE(factory, nullptr);
    linAx* engineAxis = factory->getAxis(0);
    ASSERT_NE(engineAxis, nullptr);
    ComPtr<IAxis> axisFace = ComPtr<IAxis>::adopt(engineAxis->getProxy());
    ASSERT_TRUE(waferFace && elementFace && axisFace);

    // Makes a temporary string. In a call such as a->teach(bs(...).get(), ...) it lives until the
    // whole call expression ends, so the pointer stays valid for the call but must not be stored.
    auto bs = [](const char* s) { return comrt::Bstr(s); };
    // Name and site index of the common entries.
    auto nameSite = [](const char* name, int32_t site) {
        // Captures by value, since the check runs long after this helper has returned. The names
        // are literals, so copying the pointer is enough.
        return [=](AppController& c) {
            EXPECT_EQ(c.m_sObjName.str(), name);
            EXPECT_EQ(c.m_nSiteIdx, site);
        };
    };
    // For commands whose site index is not stated or not theirs.
    auto nameOnly = [](const char* name) { return [=](AppController& c) { EXPECT_EQ(c.m_sObjName.str(), name); }; };
    auto nameFunc = [](const char* name, const char* func) {
        return [=](AppController& c) {
            EXPECT_EQ(c.m_sObjName.str(), name);
            EXPECT_EQ(c.m_sFuncName.str(), func);
        };
    };
    // For commands without arguments to check; code, error record and refusal line are still
    // compared.
    auto none = [](AppController&) {};
    // The returned call keeps its own std::string of the name and makes a new string from it each
    // time, because the row is called in both passes.
    auto teach = [&](const char* name, ObjectType type, int32_t site, VARIANT_BOOL autoTeach) {
        return [=, n = std::string(name)](IAppController* a) { return a->teach(bs(n.c_str()).get(), type, site, autoTeach); };
    };
    // The axis is a plain number here and is cast in the call. Rows that ignore it pass 1, while
    // the theta row passes 3, so its check cannot be met by a neighbour's value.
    auto align = [&](const char* name, const char* func, ObjectType type, int32_t axis) {
        return [=, n = std::string(name), f = std::string(func)](IAppController* a) {
            return a->Align(bs(n.c_str()).get(), bs(f.c_str()).get(), type, static_cast<AxisName>(axis));
        };
    };
    auto refPoint = [&](const char* name, const char* func, ObjectType type, int32_t axis) {
        return [=, n = std::string(name), f = std::string(func)](IAppController* a) {
            return a->DefineRefPoint2Pt(bs(n.c_str()).get(), bs(f.c_str()).get(), type, static_cast<AxisName>(axis));
        };
    };
    auto refBox = [&](const char* name, const char* func, ObjectType type) {
        return [=, n = std::string(name), f = std::string(func)](IAppController* a) {
            return a->DefineRefPointBox(bs(n.c_str()).get(), bs(f.c_str()).get(), type);
        };
    };
    auto verify = [&](const char* name, ObjectType type, int32_t site) {
        return [=, n = std::string(name)](IAppController* a) { return a->verifySites(bs(n.c_str()).get(), type, site); };
    };
    auto gotoSite = [&](const char* name, ObjectType type, int32_t site) {
        return [=, n = std::string(name)](IAppController* a) { return a->gotoSite(bs(n.c_str()).get(), type, site); };
    };
    auto calibrate = [](CalibrationType type) { return [=](IAppController* a) { return a->calibrateSensor(type); }; };
    auto inspect = [](InspectionType type) { return [=](IAppController* a) { return a->Inspect(type); }; };
    // Takes a pointer to an interface member without arguments and calls it through the interface,
    // so these rows too take the client's path.
    auto plain = [](HRESULT (IAppController::*member)()) { return [=](IAppController* a) { return (a->*member)(); }; };
    // The rows hold it by reference, so it must outlive the table. Both loops preset it to the
    // opposite of what they expect, so a call that does not write it is caught.
    VARIANT_BOOL answer = VARIANT_FALSE;  // of the members that hand the entry's result back

    // Field checks rely on what earlier rows left. STAMPER_DIP_HEIGHT_TYPE sends "x" and site 9
    // but must leave "App 16" and 5 of the row before, and Align SCELL_TYPE sends "F11" but must
    // leave "F22" of the die row. Such rows show that a command does not write a field that is not
    // its own.
    const std::vector<CommandRow> rows{
        {"teach SCELL_TYPE", teach("SC 3", SCELL_TYPE, 1, VARIANT_TRUE), 3, "teachSC", nameSite("SC 3", 1)},
        {"teach MCELL_TYPE", teach("MC 4", MCELL_TYPE, 2, VARIANT_TRUE), 4, "teachMC", nameSite("MC 4", 2)},
        {"teach DIE_CARRIER_TYPE false", teach("Car 9", DIE_CARRIER_TYPE, 7, VARIANT_FALSE), 9, "teachDieCarrierParams",
         [](AppController& c) {
             EXPECT_EQ(c.m_sObjName.str(), "Car 9");
             EXPECT_EQ(c.m_bAutoTeach, 0);
             // The call passes 7; the 2 was left by the "MC 4" row just before.
             EXPECT_EQ(c.m_nSiteIdx, 2) << "the site index is not this command's";
         }},
        {"teach DIE_CARRIER_TYPE without its fourth argument",
         [&](IAppController* a) { return a->teach(bs("Car 10").get(), DIE_CARRIER_TYPE, 0); }, 9,
         "teachDieCarrierParams", [](AppController& c) { EXPECT_EQ(c.m_bAutoTeach, 1); }},
        {"teach TRAY_TYPE", teach("Tray 19", TRAY_TYPE, 3, VARIANT_TRUE), 19, "teachTray", nameSite("Tray 19", 3)},
        {"teach APP_BS_TYPE", teach("App 15", APP_BS_TYPE, 4, VARIANT_TRUE), 15, "teachAppBondSite", nameSite("App 15", 4)},
        {"teach APP_PUS_TYPE", teach("App 16", APP_PUS_TYPE, 5, VARIANT_TRUE), 16, "teachAppPUSite", nameSite("App 16", 5)},
        {"teach STAMPER_DIP_HEIGHT_TYPE", teach("x", STAMPER_DIP_HEIGHT_TYPE, 9, VARIANT_TRUE), 66, "teachStamperDipHeight",
         nameSite("App 16", 5)},
        {"teach ORIGINAL_ZERO_POS_TYPE", teach("Zero 67", ORIGINAL_ZERO_POS_TYPE, 9, VARIANT_TRUE), 67,
         "teachOriginalZeroPos", nameSite("Zero 67", 5)},
        {"teach PU_OFFSET_POINT_TYPE", teach("Pu 84", PU_OFFSET_POINT_TYPE, 9, VARIANT_TRUE), 84, "teachPUPointOffset",
         nameOnly("Pu 84")},
        {"teach SINTER_SITE_TYPE", teach("Sinter 85", SINTER_SITE_TYPE, 9, VARIANT_FALSE), 85, "teachSinter",
         [](AppController& c) {
             EXPECT_EQ(c.m_sObjName.str(), "Sinter 85");
             // The "Car 10" row left 1 here and the rows since then passed VARIANT_TRUE, so 0 has
             // to come from this call.
             EXPECT_EQ(c.m_bAutoTeach, 0);
         }},
        {"teach APP_SINTER_TYPE", teach("App 86", APP_SINTER_TYPE, 6, VARIANT_TRUE), 86, "teachAppSinterSite",
         nameSite("App 86", 6)},

        {"Align DIE_TYPE", align("Die 22", "F22", DIE_TYPE, 1), 22, "alignDie", nameFunc("Die 22", "F22")},
        {"Align SCELL_TYPE", align("SC 11", "F11", SCELL_TYPE, 1), 11, "alignSC", nameFunc("SC 11", "F22")},
        {"Align MCELL_TYPE", align("MC 5", "", MCELL_TYPE, 1), 5, "alignMC", nameOnly("MC 5")},
        {"Align DIE_CARRIER_TYPE", align("Car 25", "", DIE_CARRIER_TYPE, 1), 25, "alignDieCarrier", nameOnly("Car 25")},
        {"Align THETA_AL_TYPE", align("kept not", "", THETA_AL_TYPE, 3), 55, "alignTheta",
         [](AppController& c) {
             EXPECT_EQ(c.m_nAxis, 3);
             // The call sends "kept not", while "Car 25" is the name of the row before.
             EXPECT_EQ(c.m_sObjName.str(), "Car 25") << "the name is not kept";
         }},
        {"Align SITE_TYPE", align("SC1|S1", "", SITE_TYPE, 1), 78, "alignSite", nameOnly("SC1|S1")},

        {"DefineRefPoint2Pt DIE_TYPE", refPoint("Die 23", "F23", DIE_TYPE, 0), 23, "refPointDefDie", nameFunc("Die 23", "F23")},
        {"DefineRefPoint2Pt SCELL_TYPE", refPoint("SC 12", "", SCELL_TYPE, 0), 12, "refPointDefSC", nameOnly("SC 12")},
        {"DefineRefPoint2Pt MCELL_TYPE", refPoint("MC 6", "", MCELL_TYPE, 0), 6, "refPointDefMC", nameOnly("MC 6")},
        {"DefineRefPoint2Pt CENTER_RP_TYPE", refPoint("kept not", "", CENTER_RP_TYPE, 4), 56, "refPointDefCenter",
         [](AppController& c) {
             EXPECT_EQ(c.m_nAxis, 4);
             // Again the name of the previous row: the centre command takes the axis and drops the
             // name.
             EXPECT_EQ(c.m_sObjName.str(), "MC 6");
         }},
        {"DefineRefPoint2Pt SITE_TYPE", refPoint("SC1|S2", "", SITE_TYPE, 0), 79, "refPointDefSite", nameOnly("SC1|S2")},

        {"DefineRefPointBox DIE_TYPE", refBox("Die 24", "F24", DIE_TYPE), 24, "refPointBoxDefDie", nameFunc("Die 24", "F24")},
        {"DefineRefPointBox SCELL_TYPE", refBox("SC 13", "", SCELL_TYPE), 13, "refPointBoxDefSC", nameOnly("SC 13")},
        {"DefineRefPointBox TRAY_TYPE", refBox("Tray 20", "", TRAY_TYPE), 20, "refPointDefTray", nameOnly("Tray 20")},
        {"DefineRefPointBox SITE_TYPE", refBox("SC1|S3", "", SITE_TYPE), 80, "refPointBoxDefSite", nameOnly("SC1|S3")},

        {"verifySites SCELL_TYPE", verify("SC 14", SCELL_TYPE, 1), 14, "verifySitesSC", nameSite("SC 14", 1)},
        {"verifySites MCELL_TYPE", verify("MC 8", MCELL_TYPE, 2), 8, "verifySitesMC", nameSite("MC 8", 2)},
        {"verifySites TRAY_TYPE", verify("Tray 21", TRAY_TYPE, 3), 21, "verifyTraySites", nameSite("Tray 21", 3)},
        {"verifySites APP_BS_TYPE", verify("App 17", APP_BS_TYPE, 4), 17, "verifyAppBondSites", nameSite("App 17", 4)},
        {"verifySites APP_PUS_TYPE", verify("App 18", APP_PUS_TYPE, 5), 18, "verifyAppPUSites", nameSite("App 18", 5)},
        {"verifySites APP_SINTER_TYPE", verify("App 88", APP_SINTER_TYPE, 6), 88, "verifyAppSinterSites",
         nameSite("App 88", 6)},

        {"gotoSite SCELL_TYPE", gotoSite("SC 74", SCELL_TYPE, 1), 74, "gotoSCSite", nameSite("SC 74", 1)},
        {"gotoSite MCELL_TYPE", gotoSite("MC 75", MCELL_TYPE, 2), 75, "gotoMCSite", nameSite("MC 75", 2)},
        {"gotoSite TRAY_TYPE", gotoSite("Tray 73", TRAY_TYPE, 3), 73, "gotoTraySite", nameSite("Tray 73", 3)},
        {"gotoSite APP_BS_TYPE", gotoSite("App 77", APP_BS_TYPE, 4), 77, "gotoAppBondSite", nameSite("App 77", 4)},
        {"gotoSite APP_PUS_TYPE", gotoSite("App 76", APP_PUS_TYPE, 5), 76, "gotoAppPUSite", nameSite("App 76", 5)},
        {"gotoSite APP_SINTER_TYPE", gotoSite("App 87", APP_SINTER_TYPE, 6), 87, "gotoAppSinterSite",
         nameSite("App 87", 6)},

        {"calibrateSensor CT_MISSING_DIE_SENSOR", calibrate(CT_MISSING_DIE_SENSOR), 31, "calibrateMissingDieSensor", none},
        {"calibrateSensor CT_LOAD_CELL_SENSOR", calibrate(CT_LOAD_CELL_SENSOR), 32, "calibrateLoadCell", none},
        {"calibrateSensor CT_BOND_FORCE", calibrate(CT_BOND_FORCE), 33, "calibrateBondForce", none},
        {"calibrateSensor CT_DL_CAMERA", calibrate(CT_DL_CAMERA), 34, "calibrateDLCamera", none},
        {"calibrateSensor CT_UL_CAMERA", calibrate(CT_UL_CAMERA), 35, "calibrateULCamera", none},
        {"calibrateSensor CT_DISPENSER", calibrate(CT_DISPENSER), 36, "calibrateDispenser", none},
        {"calibrateSensor CT_PUP_OFFSET", calibrate(CT_PUP_OFFSET), 38, "calibratePUPOffset", none},
        {"calibrateSensor CT_DISPENSER_PRESSURE", calibrate(CT_DISPENSER_PRESSURE), 61, "calibrateDispenserPressure", none},
        {"calibrateSensor CT_MAIN_AIR_PRESSURE", calibrate(CT_MAIN_AIR_PRESSURE), 69, "calibrateMainAirPressure", none},
        {"calibrateSensor CT_PUP_OFFSET_DLC", calibrate(CT_PUP_OFFSET_DLC), 72, "calibratePUpOffsetWithDLC", none},
        {"calibrateSensor CT_DISPENSER2", calibrate(CT_DISPENSER2), 37, "calibrateDispenser2", none},

        {"Inspect IT_LOAD_CELL", inspect(IT_LOAD_CELL), 39, "inspectLoadCell", none},
        {"Inspect IT_HEAD_WEIGHT", inspect(IT_HEAD_WEIGHT), 41, "inspectHeadWeight", none},
        {"Inspect IT_BOND_FORCE", inspect(IT_BOND_FORCE), 40, "inspectBondForce", none},
        {"Inspect IT_TEST_TOOL", inspect(IT_TEST_TOOL), 42, "inspectPUToolOffset", none},
        {"Inspect IT_WAFER_ROTATION_CENTER", inspect(IT_WAFER_ROTATION_CENTER), 65, "inspectWaferRotationCenter", none},

        {"MoveToReferensePoint SCELL_TYPE",
         [&](IAppController* a) { return a->MoveToReferensePoint(bs("SC1").get(), bs("").get(), SCELL_TYPE, nullptr); },
         10, "moveToRefPoint",
         [&](AppController& c) {
             // The name is resolved to the object before the command is accepted, and the field
             // holds the object. The cast gives the base pointer that the field is compared as.
             EXPECT_EQ(c.m_pRefObject.get(), static_cast<Site*>(cell));
             EXPECT_EQ(c.m_nObjType, SCELL_TYPE);
             EXPECT_EQ(c.m_nRefMoveType, MVT_BOND_SITE);
             EXPECT_EQ(c.m_bRefOnWafer, 0);
             EXPECT_EQ(c.m_pRefEyePoint, nullptr);
         }},
        {"MoveToReferensePoint SITE_TYPE",
         [&](IAppController* a) { return a->MoveToReferensePoint(bs("SC1|S1").get(), bs("").get(), SITE_TYPE, nullptr); },
         10, "moveToRefPoint",
         [&](AppController& c) {
             // The part before the bar names the cell and the part after it the alias given to its
             // first site above.
             EXPECT_EQ(c.m_pRefObject.get(), static_cast<Site*>(siteS1)) << "the site through its single cell";
             EXPECT_EQ(c.m_nObjType, SITE_TYPE);
         }},

        {"loadTray", plain(&IAppController::loadTray), 26, "loadTray", none},
        {"loadSubstrate", plain(&IAppController::loadSubstrate), 27, "loadSubstrate", none},
        {"unloadTray", plain(&IAppController::unloadTray), 28, "unloadTray", none},
        {"unloadSubstrate", plain(&IAppController::unloadSubstrate), 29, "unloadSubstrate", none},
        {"cancelApp", plain(&IAppController::cancelApp), 30, "cancelProd", none},
        {"moveToWaferInjector", plain(&IAppController::moveToWaferInjector), 51, "moveToWaferInjector", none},
        {"inspectLastBondSite", plain(&IAppController::inspectLastBondSite), 62, "inspectLastBondSite", none},
        {"loadWafer", plain(&IAppController::loadWafer), 63, "loadWafer", none},
        {"unloadWafer", plain(&IAppController::unloadWafer), 64, "unloadWafer", none},
        {"teachResetHeight", [&](IAppController* a) { return a->teachResetHeight(TRAY_TYPE, bs("Tray 43").get()); }, 43,
         "teachResetHeight",
         [](AppController& c) {
             EXPECT_EQ(c.m_nObjType, TRAY_TYPE);
             EXPECT_EQ(c.m_sAuxName.str(), "Tray 43");
         }},
        {"TestAlign", [&](IAppController* a) { return a->TestAlign(bs("Site 47").get(), MCELL_TYPE, bs("F47").get()); },
         47, "testAlign",
         [](AppController& c) {
             // These arguments have fields of their own, apart from m_sObjName, m_nObjType and
             // m_sFuncName, which other commands write.
             EXPECT_EQ(c.m_sTestSiteName.str(), "Site 47");
             EXPECT_EQ(c.m_nTestObjType, MCELL_TYPE);
             EXPECT_EQ(c.m_sTestFuncName.str(), "F47");
         },
         "ERROR 1002 OPERATION: AppController::testAlign DESCRIPTION: Application Controller is busy"},
        {"teachZHeight", [&](IAppController* a) { return a->teachZHeight(bs("SC 44").get(), 8, SCELL_TYPE); }, 44,
         "teachZHeight",
         [](AppController& c) {
             EXPECT_EQ(c.m_sObjName.str(), "SC 44");
             EXPECT_EQ(c.m_nSiteIdx, 8);
             EXPECT_EQ(c.m_nObjType, SCELL_TYPE);
         }},
        {"measureZHeight", [](IAppController* a) { return a->measureZHeight(static_cast<HeightMeasuringType>(2)); }, 45,
         "measureZHeight", [](AppController& c) { EXPECT_EQ(c.m_nHeightMeasuringType, 2); }},
        {"teachToolReplaceStation", [](IAppController* a) { return a->teachToolReplaceStation(5); }, 46,
         "teachToolReplaceStation", [](AppController& c) { EXPECT_EQ(c.m_nToolSlotIdx, 5); }},
        {"addSCMatrixToMC",
         [&](IAppController* a) {
             // Rows and columns differ, 3 and 4, so a swap shows. This row and the next two share
             // code 48; their fields and the entry in the refusal line distinguish them.
             return a->addSCMatrixToMC(static_cast<MATRIX_TYPE>(1), bs("MC 48").get(), bs("SC 48").get(),
                                       bs("P").get(), 0.25, 3, 4);
         },
         48, "addSCMatrixToMC",
         [](AppController& c) {
             EXPECT_EQ(c.m_nMatrixType, 1);
             EXPECT_EQ(c.m_sObjName.str(), "MC 48");
             EXPECT_EQ(c.m_sSCName.str(), "SC 48");
             EXPECT_EQ(c.m_sSiteNamePrefix.str(), "P");
             EXPECT_EQ(c.m_dDeltaZ, 0.25);
             EXPECT_EQ(c.m_nMatrixRows, 3);
             EXPECT_EQ(c.m_nMatrixCols, 4);
         }},
        {"addSCCircleMatrixToMC",
         [&](IAppController* a) {
             return a->addSCCircleMatrixToMC(static_cast<MATRIX_TYPE>(0), bs("MC 49").get(), bs("SC 49").get(),
                                             bs("Q").get(), 0.5, 1.5 /*nYIndex*/, 2.5 /*nXIndex*/);
         },
         48, "addSCCircleMatrixToMC",
         [](AppController& c) {
             EXPECT_EQ(c.m_nMatrixType, 0);
             EXPECT_EQ(c.m_sObjName.str(), "MC 49");
             EXPECT_EQ(c.m_dDeltaZ, 0.5);
             // The two index fields follow the order of the arguments, not a fixed axis: the
             // circle passes Y and then X, so 1.5 lands in the first field.
             EXPECT_EQ(c.m_dMatrixIndex1, 1.5) << "Y first";
             EXPECT_EQ(c.m_dMatrixIndex2, 2.5);
             // The 3 was left by the addSCMatrixToMC row above, so these two rows must stay in
             // this order.
             EXPECT_EQ(c.m_nMatrixRows, 3) << "a circle leaves rows and columns";
         }},
        {"addSCMatrixToMCManual",
         [&](IAppController* a) {
             return a->addSCMatrixToMCManual(static_cast<MATRIX_TYPE>(2), bs("MC 50").get(), bs("SC 50").get(),
                                             bs("R").get(), 0.75, 5, 6, 3.5 /*nXIndex*/, 4.5 /*nYIndex*/);
         },
         48, "addSCMatrixToMCManual",
         [](AppController& c) {
             EXPECT_EQ(c.m_sSCName.str(), "SC 50");
             EXPECT_EQ(c.m_nMatrixRows, 5);
             EXPECT_EQ(c.m_nMatrixCols, 6);
             // Here X comes first in the argument list, so the first field holds X, the reverse of
             // the circle's order.
             EXPECT_EQ(c.m_dMatrixIndex1, 3.5) << "X first";
             EXPECT_EQ(c.m_dMatrixIndex2, 4.5);
         }},
        {"teachBonderStation", [](IAppController* a) { return a->teachBonderStation(static_cast<TeachingBonderStationType>(3)); },
         49, "teachBonderStation", [](AppController& c) { EXPECT_EQ(c.m_nBonderStation, 3); }},
        {"calibrateAxisError", [&](IAppController* a) { return a->calibrateAxisError(axisFace.get(), VARIANT_TRUE); }, 50,
         "calibrateAxisError",
         [&](AppController& c) {
             // The client passes an interface, and the controller must get back from it to the
             // engine's own axis object.
             EXPECT_EQ(c.m_pCalibAxis, static_cast<axis*>(engineAxis));
             // VARIANT_TRUE is -1, so the flag must be turned into 1 and not copied as it is.
             EXPECT_EQ(c.m_bInspection, 1);
         }},
        {"DieAction",
         [&](IAppController* a) {
             return a->DieAction(faceA.get(), static_cast<DieActionType>(2), bs("Set 52").get(), &answer);
         },
         52, "dieAction",
         [&](AppController& c) {
             // The loop set answer to VARIANT_FALSE before the call, so this value was written by
             // the member itself.
             EXPECT_EQ(answer, VARIANT_TRUE);
             EXPECT_EQ(c.m_pActionDie.get(), dieA);
             EXPECT_EQ(c.m_nDieAction, 2);
             EXPECT_EQ(c.m_sAuxName.str(), "Set 52");
         },
         "ERROR 1002 OPERATION: AppController::dieAction DESCRIPTION: Object is busy"},
        {"returnDieFromULC", plain(&IAppController::returnDieFromULC), 53, "returnDieFromULC", none,
         "ERROR 1002 OPERATION: AppController::returnDieFromULC DESCRIPTION: Object is busy"},
        {"teachWaferXYIndexes", [&](IAppController* a) { return a->teachWaferXYIndexes(bs("W 54").get()); }, 54,
         "teachWaferXYIndexes", nameOnly("W 54")},
        {"partialByVideo", [&](IAppController* a) { return a->partialByVideo(bs("App 57").get(), bs("Tray 57").get()); },
         57, "teachPartialVideo",
         [](AppController& c) {
             // The application name goes to the common name field here, whereas moveToWaferElement
             // and moveToDie put theirs in m_sAuxName.
             EXPECT_EQ(c.m_sObjName.str(), "App 57");
             EXPECT_EQ(c.m_sTrayName.str(), "Tray 57");
         }},
        {"moveToWaferElement",
         [&](IAppController* a) { return a->moveToWaferElement(waferFace.get(), elementFace.get(), bs("App 58").get(), 3); },
         58, "moveToWaferElement",
         [&](AppController& c) {
             // The wafer travels as an IDieCarrier and is held as its DieCarrier base, hence the
             // cast before comparing.
             EXPECT_EQ(c.m_pTargetWafer.get(), static_cast<DieCarrier*>(wafer));
             EXPECT_EQ(c.m_pTargetElement.get(), element);
             EXPECT_EQ(c.m_sAuxName.str(), "App 58");
             EXPECT_EQ(c.m_nPUSiteIdx, 3);
         }},
        {"WaferStreetAlign", [&](IAppController* a) { return a->WaferStreetAlign(faceB.get()); }, 59, "StreetWaferAlign",
         [&](AppController& c) { EXPECT_EQ(c.m_pWaferAlignDie.get(), dieB); }},
        {"WaferTestDieAlign", [&](IAppController* a) { return a->WaferTestDieAlign(faceA.get()); }, 60,
         "TestDieWaferAlign", [&](AppController& c) { EXPECT_EQ(c.m_pWaferAlignDie.get(), dieA); }},
        {"moveToDie", [&](IAppController* a) { return a->moveToDie(7, 2, 1, bs("App 68").get()); }, 68, "moveToDie",
         [](AppController& c) {
             // The three indexes 7, 2 and 1 all differ, so any exchange between die, site and tray
             // shows.
             EXPECT_EQ(c.m_nDieIdx, 7);
             EXPECT_EQ(c.m_nPUSiteIdx, 2);
             EXPECT_EQ(c.m_nTrayIdx, 1);
             EXPECT_EQ(c.m_sAuxName.str(), "App 68");
         }},
        {"teachWaferCenter", [&](IAppController* a) { return a->teachWaferCenter(bs("W 70").get()); }, 70,
         "teachWaferCenter", nameOnly("W 70")},
        {"loadWaferCassette", [&](IAppController* a) { return a->loadWaferCassette(&answer); }, 81, "loadWaferCassette",
         [&](AppController&) { EXPECT_EQ(answer, VARIANT_TRUE); }},
        {"unloadWaferCassette", [&](IAppController* a) { return a->unloadWaferCassette(&answer); }, 82,
         "unloadWaferCassette", [&](AppController&) { EXPECT_EQ(answer, VARIANT_TRUE); }},
        {"TeachBarcodeReader", [](IAppController* a) { return a->TeachBarcodeReader(static_cast<TeachingBarcodeReaderType>(1)); },
         83, "teachBarcodeReader", [](AppController& c) { EXPECT_EQ(c.m_nBarcodeReaderOption, 1); }},
    };

    // Accepted while idle: busy until the thread has taken the command, then idle with the
    // command's own record.
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.member);
        // Preset to false so that a true answer proves that the call wrote it.
        answer = VARIANT_FALSE;
        // Closed before the call. The command's thread then stops at its first matching log line,
        // so the busy check below does not race with a command that fails at once.
        m_log->hold();
        ASSERT_EQ(row.call(m_client.get()), S_OK);
        VARIANT_BOOL busy = VARIANT_FALSE;
        ASSERT_EQ(m_client->get_isBusy(&busy), S_OK);
        EXPECT_EQ(busy, VARIANT_TRUE);
        m_log->open();
        // A command whose wizard or page waits for the operator is answered with Cancel; a
        // failure page that offers only Finish, once Cancel has long gone unheard, with Finish.
        for (int32_t press = 0; m_engine->isBusy(); ++press) {
            // The assistant is fetched anew on each turn because there may be none yet. Up to
            // press 200 the answer is Cancel; from then on it alternates, with 201 giving Finish
            // and 202 Cancel. With at least 2 ms a turn, Finish is first tried after about 0.4
            // seconds.
            if (Assistant* assistant = engine::assistant(); assistant && assistant->isBusy())
                assistant->pressButton(press > 200 && press % 2 ? AB_FINISH : AB_CANCEL);
            // Leaves the controller's thread time to react to the button before the next press.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The loop has already seen the engine idle; the wait and the busy flag are now confirmed
        // through the interface, as a client would ask for them.
        ASSERT_EQ(m_client->Wt(-1), S_OK);
        ASSERT_EQ(m_client->get_isBusy(&busy), S_OK);
        EXPECT_EQ(busy, VARIANT_FALSE);
        // The code stays readable after the command has ended, until another command replaces it.
        EXPECT_EQ(m_engine->commandCode(), row.code);
        // The named objects do not exist: every operation refuses or is cancelled (its
        // failure record, none for the box commands that always succeed); none answers
        // 1015 as a code that names no command.
        std::unique_ptr<engine::EngineError> error = m_engine->errCopy();
        // The operation text is derived from the row's code, so a record left by a command with a
        // different code does not pass. Any failure code other than 2 ends in the else branch and
        // fails there.
        if (error->code() == 2)
            EXPECT_EQ(error->operation(), AppController::commandFailureText(row.code));
        else
            EXPECT_EQ(error->code(), 0);
        // Read once the command has ended, when its thread no longer touches the fields.
        row.fields(*m_engine);
    }

    // Refused while a long command runs: one line naming the entry; the running command's
    // fields, code and error stay.
    BlockingRun longRun;
    // The blocking body is already installed, so this command stays running through the whole
    // second pass. The gate is open since the last row of the first pass; if it were held, refusal
    // lines would wait in the sink as well.
    ASSERT_EQ(m_client->run(), S_OK);
    // The fields are copied only after the body has been entered, when the running command has
    // finished its own start.
    ASSERT_TRUE(longRun.waitEntered());
    const std::string fields = argumentFields(*m_engine);
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.member);
        // For the first row this gives "ERROR 1002 OBJECT: Application Controller OPERATION:
        // AppController::teachSC DESCRIPTION: Application Controller is busy". Rows with a
        // busyLine are worded differently and give the complete text.
        const std::string line =
            row.busyLine ? row.busyLine
                         : std::string("ERROR 1002 OBJECT: Application Controller OPERATION: AppController::") + row.entry +
                               " DESCRIPTION: Application Controller is busy";
        // The difference is compared, not the total, because two rows share an entry:
        // teachDieCarrierParams goes from 0 to 1 in one row and from 1 to 2 in the next.
        const int before = m_log->count(line);
        // Preset to true, so that a refusal has to write false itself.
        answer = VARIANT_TRUE;
        // A refusal is still S_OK; the client learns of it from the log line and, where there is
        // one, from the answer.
        ASSERT_EQ(row.call(m_client.get()), S_OK);
        EXPECT_EQ(m_log->count(line), before + 1) << line;
        // Codes 52, 81 and 82 are DieAction and the two cassette commands, the rows that pass
        // answer along.
        if (row.code == 52 || row.code == 81 || row.code == 82) {
            EXPECT_EQ(answer, VARIANT_FALSE);
        }
        // 1 is the code of run(), the command still running; a refused command must not put its
        // own in its place.
        EXPECT_EQ(m_engine->commandCode(), 1);
        // The refusals log error 1002 but must not store it in the running command's record.
        EXPECT_EQ(errorCode(), 0);
        // Had the first row written its arguments before the busy check, for instance, "SC 3"
        // would now stand in the name field.
        EXPECT_EQ(argumentFields(*m_engine), fields);
    }
    // Must come before the wait, because the body does not return until this event is set.
    SetEvent(longRun.release.get());
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    // The long command ends without an error, so none of the refusals reached its result.
    EXPECT_EQ(errorCode(), 0);
}

// Starts from a controller with a known code and a failure on record, since on a fresh one a
// cleared error or an untouched code could not be told from the initial state.
TEST_F(CommandAndWizardAcceptanceEntries, ValuesWithoutAnEntryDoNothing)
{
    // Catches a dispatcher value that posts some other command, marks the controller busy,
    // clears its error or logs a refusal.
    ASSERT_EQ(m_client->loadTray(), S_OK);  // leaves code 26 and its record (no application)
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    // A precondition: the loop below can notice a cleared error only if there is one to clear.
    ASSERT_EQ(errorCode(), 2);
    // The failed loadTray may have logged errors of its own, so the count is taken after it and
    // compared at the end.
    const int errors = m_log->count("ERROR ");
    // The names are null because no command should get as far as using them. Some values are real
    // enumerators that the member has no entry for, others are plain numbers cast to the type. The
    // last row differs: its member has an entry, but without an axis nothing may be sent.
    const std::vector<std::pair<const char*, std::function<HRESULT(IAppController*)>>> rows{
        {"teach DIE_TYPE", [](IAppController* a) { return a->teach(nullptr, DIE_TYPE, 0, VARIANT_TRUE); }},
        {"teach BONDER_TYPE", [](IAppController* a) { return a->teach(nullptr, BONDER_TYPE, 0, VARIANT_TRUE); }},
        {"teach -1", [](IAppController* a) { return a->teach(nullptr, static_cast<ObjectType>(-1), 0, VARIANT_TRUE); }},
        {"Align TRAY_TYPE", [](IAppController* a) { return a->Align(nullptr, nullptr, TRAY_TYPE, static_cast<AxisName>(0)); }},
        {"Align -1", [](IAppController* a) { return a->Align(nullptr, nullptr, static_cast<ObjectType>(-1), static_cast<AxisName>(0)); }},
        {"DefineRefPoint2Pt TRAY_TYPE",
         [](IAppController* a) { return a->DefineRefPoint2Pt(nullptr, nullptr, TRAY_TYPE, static_cast<AxisName>(0)); }},
        {"DefineRefPointBox MCELL_TYPE", [](IAppController* a) { return a->DefineRefPointBox(nullptr, nullptr, MCELL_TYPE); }},
        {"verifySites DIE_TYPE", [](IAppController* a) { return a->verifySites(nullptr, DIE_TYPE, 0); }},
        {"gotoSite DIE_TYPE", [](IAppController* a) { return a->gotoSite(nullptr, DIE_TYPE, 0); }},
        {"gotoSite -1", [](IAppController* a) { return a->gotoSite(nullptr, static_cast<ObjectType>(-1), 0); }},
        {"calibrateSensor -1", [](IAppController* a) { return a->calibrateSensor(static_cast<CalibrationType>(-1)); }},
        {"calibrateSensor 11", [](IAppController* a) { return a->calibrateSensor(static_cast<CalibrationType>(11)); }},
        {"Inspect -1", [](IAppController* a) { return a->Inspect(static_cast<InspectionType>(-1)); }},
        {"Inspect 5", [](IAppController* a) { return a->Inspect(static_cast<InspectionType>(5)); }},
        {"MoveToReferensePoint APP_BS_TYPE",
         [](IAppController* a) { return a->MoveToReferensePoint(nullptr, nullptr, APP_BS_TYPE, nullptr); }},
        {"calibrateAxisError without an axis", [](IAppController* a) { return a->calibrateAxisError(nullptr, VARIANT_TRUE); }},
    };
    for (const auto& [member, call] : rows) {
        SCOPED_TRACE(member);
        // An unknown value is not reported to the client as a failure; the call still gives S_OK.
        ASSERT_EQ(call(m_client.get()), S_OK);
        // Asked right after the call without waiting. A command that was sent by mistake and has
        // already ended would still show in the code below.
        EXPECT_EQ(m_engine->isBusy(), 0);
        EXPECT_EQ(m_engine->commandCode(), 26);
        EXPECT_EQ(errorCode(), 2);
    }
    // Checked once for all rows: no value may have logged an error line, whether a refusal or a
    // failure.
    EXPECT_EQ(m_log->count("ERROR "), errors);
}

// Follows the hold on m_pActionDie through its life: none at first, then die A, then die B in its
// place, and B still there after the return. The hold outlasts the die action because
// returnDieFromULC takes its die from this field.
TEST_F(CommandAndWizardAcceptanceEntries, ADieIsReturnedOnlyAfterADieActionAndTheLastActionHoldsItsDie)
{
    // Catches a return accepted with no die to return (or leaving the controller busy), and
    // a die action that keeps the previous die held or does not hold its own.
    ::Die* dieA = m_recipe->addDie("A");
    ::Die* dieB = m_recipe->addDie("B");
    ComPtr<IDie> faceA = dieFace(dieA), faceB = dieFace(dieB);
    // Counted after the interface pointers were made, so that any holds they have are part of the
    // baseline and later changes come from the controller.
    const int holdsA = dieA->HoldCount(), holdsB = dieB->HoldCount();

    // The controller is new in this test, so no die action has filled the field yet.
    ASSERT_EQ(m_client->returnDieFromULC(), S_OK);
    // The refusal is seen in the log alone: the call gives S_OK, and the checks below find code
    // and error still 0.
    EXPECT_EQ(m_log->count("ERROR 1019 OPERATION: AppController::returnDieFromULC DESCRIPTION: There is no die to return"), 1);
    EXPECT_EQ(m_engine->isBusy(), 0);
    EXPECT_EQ(m_engine->commandCode(), 0);
    EXPECT_EQ(errorCode(), 0);

    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(m_client->DieAction(faceA.get(), static_cast<DieActionType>(1), nullptr, &accepted), S_OK);
    ASSERT_EQ(accepted, VARIANT_TRUE);
    // The hold is counted after the command has ended, so a temporary hold of the running
    // operation is not mistaken for the lasting one.
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    // One hold more than the baseline, kept although the command is over.
    EXPECT_EQ(dieA->HoldCount(), holdsA + 1);
    ASSERT_EQ(m_client->DieAction(faceB.get(), static_cast<DieActionType>(1), nullptr, &accepted), S_OK);
    ASSERT_EQ(accepted, VARIANT_TRUE);
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    EXPECT_EQ(dieA->HoldCount(), holdsA) << "the first die is given back";
    EXPECT_EQ(dieB->HoldCount(), holdsB + 1);

    // The same call that was refused at the start is now accepted, because die B is held.
    ASSERT_EQ(m_client->returnDieFromULC(), S_OK);
    ASSERT_EQ(m_client->Wt(-1), S_OK);
    EXPECT_EQ(m_engine->commandCode(), 53);
    // The return does not clear the field, so the hold on B remains until TearDown releases it
    // ahead of the recipe.
    EXPECT_EQ(m_engine->m_pActionDie.get(), dieB) << "the die stays for the return's operation";
}

}  // namespace
