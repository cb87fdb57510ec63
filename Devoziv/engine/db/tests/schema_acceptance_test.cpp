// Acceptance of the persistent schema of the machine and recipe classes: the catalogue, a
// store and load of every class, carriers, references of the wrong class, the carrier
// operations, users' passwords and the model files of eye points.

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/camera_format_parameter.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/force.h"
#include "engine/db/handling_devices.h"
#include "engine/db/pup_tool.h"
#include "engine/db/rt_program_record.h"
#include "engine/db/station_devices.h"
#include "engine/db/tool_station.h"
#include "engine/db/vision.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis_points.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/root/schema.h"
#include "engine/testing/engine_db_fixture.h"
#include "odb/storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// The catalogue of the classes, as the schema defines them. Kinds, one letter per own
// persistent member: d double, s string, b byte, i int, f flag, e enum, r ref, S set,
// E embedded, o on-demand reference. Targets: the class numbers named by the r, S (element
// class), E and o (the on-demand reference class) members, in order (0: any class).
struct CatalogueRow {
    uint16_t no;
    const char* name;
    uint16_t base;
    uint16_t version;
    bool abstract;
    bool extent;
    const char* kinds;
    int firstQueryNo;                 // query numbers run on from here, unless listed
    std::vector<uint16_t> queryNos;   // listed query numbers
    std::vector<uint16_t> targets;
    // False for classes whose activation completes or rebinds what was stored (the axes
    // start their workers on the controller, the factory adds its missing pairs); their
    // own suites cover their round trips.
    bool plainRoundTrip = true;
};

const std::vector<CatalogueRow>& catalogue()
{
    static const std::vector<CatalogueRow> rows = {
        // axes
        {112, "axPoint", 0, 0, false, false, "de", 0, {}, {}},
        {113, "ErrMapEntry", 0, 0, false, false, "dd", 0, {}, {}},
        {114, "axisPointSet", 0, 0, false, false, "S", 0, {}, {112}},
        {115, "axis", 100, 7, true, false, "ddddddddddEfidddfdii", 1, {}, {108}},
        {116, "linAx", 115, 9, true, false, "EdS", 0, {}, {114, 113}},
        {117, "simAx", 116, 10, false, false, "", 0, {}, {}, false},
        {118, "hwAx", 116, 9, false, false, "", 0, {}, {}, false},
        // device factory
        {185, "LLDObjFactory", 0, 1, false, true, "Sf", 3, {}, {186}, false},
        {186, "LLDObjEntry", 0, 0, false, false, "iooi", 0, {}, {188, 188}},
        // log
        {207, "Log", 0, 1, false, false, "iiss", 0, {}, {}},
        // site parameters
        {109, "SiteParameter", 101, 3, false, false, "ddddsssdddddfffddddffffdrs", 0, {}, {133}},
        {110, "CarrierSite", 109, 3, false, false, "r", 0, {}, {140}},
        {205, "MatrixSite", 109, 3, false, false, "E", 0, {}, {111}},
        {220, "SinterSite", 109, 2, false, false, "if", 0, {}, {}},
        {111, "SiteParams", 0, 0, false, false, "S", 0, {}, {109}},
        // cameras, force, dispenser, real-time program record
        {194, "BasicCamera", 100, 8, true, false, "Eiiiiffif", 0, {1, 14, 15, 16, 17, 18, 19, 20, 21}, {108}},
        {195, "DLC", 194, 10, false, false, "dfddEEEE", 23, {}, {193, 193, 193, 193}, false},
        {196, "ULC", 194, 9, false, false, "EEdr", 10, {}, {193, 193, 133}, false},
        {193, "PixelSize", 0, 0, false, false, "dd", 0, {}, {}},
        {190, "Force", 100, 2, false, false, "SdddE", 9, {}, {189, 108}},
        {189, "ForceMapEntry", 0, 0, false, false, "ddd", 0, {}, {}},
        // Its activation completes its calibration list (bond head suites).
        {198, "Dispenser", 100, 2, false, false, "ddddddfiiiE", 0, {}, {108}, false},
        {197, "RTProgramRecord", 0, 0, false, true, "sss", 0, {}, {}},
        // tools
        {156, "ToolSlot", 0, 5, false, false, "ddddddddddddddddsef", 0, {}, {}},
        {157, "ToolStation", 100, 0, false, false, "Sd", 0, {}, {156}},
        {158, "Tool", 0, 0, false, true, "si", 0, {}, {}},
        {159, "PUpTool", 100, 5, false, false, "s", 0, {}, {}},
        // head, feeder and station devices
        {160, "BHead", 100, 8, false, false, "rrrrsEf", 5, {}, {198, 159, 190, 157, 108}},
        {161, "ReelFeederDevice", 100, 1, false, false, "si", 0, {}, {}},
        {202, "WaferDevice", 100, 1, false, false, "dd", 0, {}, {}},
        {203, "Flipper", 100, 2, false, false, "iiiii", 0, {}, {}},
        {206, "Fluxer", 100, 0, false, false, "ii", 0, {}, {}},
        {221, "Preciser", 100, 0, false, false, "", 0, {}, {}},
        {214, "MTS", 100, 1, false, false, "E", 8, {}, {108}, false},  // completes its parameters on load
        {218, "WCH", 100, 1, false, false, "E", 6, {}, {108}},
        // bonder, users, collections
        {163, "Bonder", 100, 38, false, false, "rrrrrrSSSSSSSsSSSSrrrrrEEEEfsf", 66, {},
         {208, 209, 210, 211, 212, 213, 145, 147, 148, 146, 167, 140, 134, 135, 158, 161, 162, 202, 160,
          203, 206, 221, 108, 108, 108, 108}},
        {208, "DieList", 0, 0, false, false, "S", 0, {}, {145}},
        {209, "SCList", 0, 0, false, false, "S", 0, {}, {147}},
        {210, "MCList", 0, 0, false, false, "S", 0, {}, {148}},
        {211, "TrayList", 0, 0, false, false, "S", 0, {}, {146}},
        {212, "ApplicationList", 0, 0, false, false, "S", 0, {}, {167}},
        {213, "DieCarrierList", 0, 0, false, false, "S", 0, {}, {140}},
        {162, "User", 0, 0, false, false, "ssi", 0, {}, {}},
        // applications, cycles, carrier states, controller
        {167, "Application", 0, 21, false, false, "fEEEEssiSifffiiffffffffsf", 26, {}, {111, 111, 111, 108, 164},
         false},
        {164, "Cycle", 0, 8, false, false, "rsiiiiiddddfff", 0, {}, {145}},
        {165, "CarrierState", 0, 2, false, false, "siif", 0, {}, {}},
        {166, "AppPUSitePar", 109, 4, false, false, "S", 0, {}, {165}},
        // Its activation completes its run options and trace logs (production suites).
        {168, "AppController", 100, 25, false, false, "fsfddsffsEsssdiiddS", 0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, {108, 192}, false},
        // wafer
        {200, "Wafer", 141, 10, false, false, "SSfddddfdddddrrs", 0, {}, {199, 199, 133, 110}},
        {199, "WaferElement", 0, 1, false, false, "iddi", 0, {}, {}},
        // vision
        {129, "VisionWindow", 0, 0, false, false, "iiii", 0, {}, {}},
        {130, "EP", 0, 3, false, false, "fdddddddddiiiiEEssEdddr", 10, {}, {129, 129, 108, 130}},
        {131, "VFuncConfig", 0, 0, false, false, "is", 0, {}, {}},
        {132, "VisionDataEntry", 0, 0, false, false, "sSiS", 0, {}, {131, 130}},
        {133, "Vision", 100, 1, false, false, "S", 10, {}, {132}},
        // dispensing
        {134, "Tip", 0, 0, false, true, "s", 0, {}, {}},
        {135, "Paste", 0, 0, false, true, "s", 0, {}, {}},
        {136, "Point", 0, 0, false, false, "dd", 0, {}, {}},
        {137, "DispenseElement", 0, 1, false, false, "Edf", 0, {}, {136}},
        {138, "DispenseShape", 0, 0, false, false, "Sr", 0, {}, {137, 136}},
        {139, "DispenseSet", 0, 1, false, false, "srrEr", 15, {}, {134, 135, 108, 138}},
        // die carriers
        {140, "DieCarrier", 101, 2, true, false, "esfE", 0, {}, {108}},
        {141, "MatrixCarrier", 140, 3, true, false, "dd", 2, {}, {}},
        {142, "ReelFeederCarrier", 140, 3, false, false, "ddr", 0, {}, {110}},
        {216, "WorkholderCarrier", 140, 0, false, false, "ddr", 0, {}, {110}},
        {143, "WaffleCarrier", 141, 3, false, false, "dd", 0, {}, {}},
        {144, "GelPackCarrier", 141, 4, false, false, "dddd", 0, {}, {}},
        {219, "GridCarrier", 141, 6, false, false, "ddddr", 13, {}, {110}},
        // dice, trays, cells
        {145, "Die", 101, 24, false, false, "rEEEEEEEErrsSr", 99, {},
         {0, 108, 108, 108, 108, 108, 108, 108, 108, 219, 133, 139, 138}},
        {146, "Tray", 101, 1, false, false, "EE", 3, {}, {108, 111}},
        {147, "SC", 101, 2, false, false, "EEr", 6, {}, {111, 108, 133}},
        {148, "MC", 101, 2, false, false, "EEr", 6, {}, {111, 108, 133}},
    };
    return rows;
}

char kindLetter(odb::Kind k)
{
    switch (k) {
    case odb::Kind::Double: return 'd';
    case odb::Kind::String: return 's';
    case odb::Kind::Byte: return 'b';
    case odb::Kind::Int: return 'i';
    case odb::Kind::Flag: return 'f';
    case odb::Kind::Enum: return 'e';
    case odb::Kind::Ref: return 'r';
    case odb::Kind::Set: return 'S';
    case odb::Kind::Embedded: return 'E';
    case odb::Kind::OnDemand: return 'o';
    default: return '?';
    }
}

const odb::ClassInfo* info(uint16_t no) { return odb::Registry::instance().find(no); }

class SchemaAcceptance : public engine::test::EngineDbTest {
protected:
    SchemaAcceptance() : BasicEngineDbTest("schemaacc") {}

    // Stores obj deeply, releases it, reopens the database and reads it again.
    template <class T>
    T* storeAndReload(T* obj)
    {
        EXPECT_EQ(obj->Store(3), 0);
        int64_t oid = obj->GetID();
        release(obj);
        reopen();
        return load<T>(oid);
    }
    // Drops obj with its unsaved changes and reads it again from the database.
    template <class T>
    T* reloadWithoutSaving(T* obj)
    {
        int64_t oid = obj->GetID();
        release(obj);
        reopen();
        return load<T>(oid);
    }
    static Parameter* param(const char* name, int32_t type, double value, const char* text = "",
                            const char* choices = "")
    {
        auto* p = new Parameter;
        p->m_name = name;
        p->m_type = type;
        p->m_value = value;
        p->m_strValue = text;
        p->m_choices = choices;
        return p;
    }
};

// Fault caught: a class with a wrong number, base, version, abstract flag, extent, member
// kind, member order, target class or query number, which reads every stored record wrongly.
TEST_F(SchemaAcceptance, RegistryMatchesTheCatalogue)
{
    linkEngineSchema();
    for (const CatalogueRow& row : catalogue()) {
        SCOPED_TRACE(row.name);
        const odb::ClassInfo* ci = info(row.no);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(ci->name, row.name);
        EXPECT_EQ(ci->baseNo, row.base);
        EXPECT_EQ(ci->version, row.version);
        EXPECT_EQ(ci->abstract, row.abstract);
        EXPECT_EQ(ci->create == nullptr, row.abstract);
        EXPECT_EQ(ci->extent, row.extent);
        EXPECT_EQ(odb::classIdentifier(row.no).GetVersion(), row.version);
        std::string kinds;
        std::vector<uint16_t> queryNos, targets;
        for (const odb::MemberInfo& mi : ci->members) {
            kinds += kindLetter(mi.kind);
            queryNos.push_back(mi.queryNo);
            if (mi.kind == odb::Kind::Ref || mi.kind == odb::Kind::Set || mi.kind == odb::Kind::Embedded ||
                mi.kind == odb::Kind::OnDemand)
                targets.push_back(mi.targetClass);
        }
        EXPECT_EQ(kinds, row.kinds);
        std::vector<uint16_t> expectedQueryNos = row.queryNos;
        if (expectedQueryNos.empty())
            for (size_t i = 0; i < kinds.size(); ++i)
                expectedQueryNos.push_back(static_cast<uint16_t>(row.firstQueryNo + i));
        EXPECT_EQ(queryNos, expectedQueryNos);
        EXPECT_EQ(targets, row.targets);
    }
}

// Fault caught: a typed set with the wrong class number or element class.
TEST_F(SchemaAcceptance, TypedSetsHoldTheirElementClass)
{
    struct Row {
        uint16_t set, element, expectedSet, expectedElement;
    };
    const Row rows[] = {
        {SiteParameterSet::ptClassNo, SiteParameterSet::Element::ptClassNo, 120, 109},
        {ForceMapEntrySet::ptClassNo, ForceMapEntrySet::Element::ptClassNo, 191, 189},
        {ToolSlotSet::ptClassNo, ToolSlotSet::Element::ptClassNo, 169, 156},
        {ToolSet::ptClassNo, ToolSet::Element::ptClassNo, 170, 158},
        {ReelFeederDeviceSet::ptClassNo, ReelFeederDeviceSet::Element::ptClassNo, 171, 161},
        {UserSet::ptClassNo, UserSet::Element::ptClassNo, 172, 162},
        {ApplicationSet::ptClassNo, ApplicationSet::Element::ptClassNo, 177, 167},
        {CycleSet::ptClassNo, CycleSet::Element::ptClassNo, 180, 164},
        {CarrierStateSet::ptClassNo, CarrierStateSet::Element::ptClassNo, 179, 165},
        {WaferElementSet::ptClassNo, WaferElementSet::Element::ptClassNo, 215, 199},
        {VFuncConfigSet::ptClassNo, VFuncConfigSet::Element::ptClassNo, 149, 131},
        {EPSet::ptClassNo, EPSet::Element::ptClassNo, 150, 130},
        {VisionDataEntrySet::ptClassNo, VisionDataEntrySet::Element::ptClassNo, 151, 132},
        {TipSet::ptClassNo, TipSet::Element::ptClassNo, 152, 134},
        {PasteSet::ptClassNo, PasteSet::Element::ptClassNo, 153, 135},
        {DispenseElementSet::ptClassNo, DispenseElementSet::Element::ptClassNo, 154, 137},
        {DispenseSetSet::ptClassNo, DispenseSetSet::Element::ptClassNo, 155, 139},
        {DieSet::ptClassNo, DieSet::Element::ptClassNo, 173, 145},
        {SCSet::ptClassNo, SCSet::Element::ptClassNo, 174, 147},
        {MCSet::ptClassNo, MCSet::Element::ptClassNo, 175, 148},
        {TraySet::ptClassNo, TraySet::Element::ptClassNo, 176, 146},
        {DieCarrierSet::ptClassNo, DieCarrierSet::Element::ptClassNo, 178, 140},
        {axPointSet::ptClassNo, axPointSet::Element::ptClassNo, 121, 112},
        {ErrMapEntrySet::ptClassNo, ErrMapEntrySet::Element::ptClassNo, 122, 113},
        {LLDObjEntrySet::ptClassNo, LLDObjEntrySet::Element::ptClassNo, 187, 186},
        {sysObjOnDemand::ptClassNo, sysObj::ptClassNo, 188, 100},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.set, row.expectedSet);
        EXPECT_EQ(row.element, row.expectedElement) << "set " << row.set;
    }
}

// A concrete class able to stand where a member names cls.
uint16_t concreteOf(uint16_t cls)
{
    for (uint16_t no : odb::Registry::instance().withDescendants(cls)) {
        const odb::ClassInfo* ci = info(no);
        if (ci && ci->create && no < 900)
            return no;
    }
    return 0;
}

// Fills every persistent member of obj (its own and its bases') with a value that names
// the class and the ordinal; references and sets get one fresh object while depth lasts.
void fill(PtObject* obj, uint16_t cls, int depth)
{
    for (const odb::ClassInfo* ci : odb::Registry::instance().chain(cls)) {
        for (const odb::MemberInfo& mi : ci->members) {
            void* p = mi.access->addr(obj);
            int32_t n = ci->classNo * 100 + mi.ordinal;
            switch (mi.kind) {
            case odb::Kind::Double: *static_cast<double*>(p) = mi.ordinal + 0.25; break;
            case odb::Kind::String: *static_cast<PtString*>(p) = "v" + std::to_string(n); break;
            case odb::Kind::Byte: *static_cast<uint8_t*>(p) = static_cast<uint8_t>(mi.ordinal + 1); break;
            case odb::Kind::Int:
            case odb::Kind::Flag:
            case odb::Kind::Enum: std::memcpy(p, &n, 4); break;
            case odb::Kind::Embedded: fill(static_cast<PtObject*>(p), mi.targetClass, depth); break;
            case odb::Kind::Ref:
            case odb::Kind::Set: {
                uint16_t target = concreteOf(mi.targetClass ? mi.targetClass : 136);
                if (depth <= 0 || target == 0)
                    break;
                PtObject* child = info(target)->create();
                fill(child, target, depth - 1);
                if (mi.kind == odb::Kind::Ref) {
                    ASSERT_TRUE(mi.access->setRef(obj, child)) << ci->name << " member " << mi.ordinal;
                } else {
                    ASSERT_EQ(static_cast<PtObjectSet*>(p)->Append(child), 0);
                }
                break;
            }
            default: break;
            }
        }
    }
}

// Members that a store or a load rewrites by design: (object class or 0 for any, declaring
// class, ordinal).
struct Rewritten {
    uint16_t objectClass, declaringClass, ordinal;
};
const Rewritten kRewritten[] = {
    {0, 162, 1},    // a password read in clear is hashed on load
    {0, 168, 5},    // the controller starts without barcode text,
    {0, 168, 6},    // barcode reading,
    {0, 168, 7},    // slot map
    {0, 168, 8},    // and row and column text
    {0, 163, 29},   // the bonder starts outside its re-initialisation
    {0, 109, 19},   // a successful store clears a site's changed flag
    {0, 109, 24},   // a site read without a vision controller gets one
    {0, 130, 18},   // an eye point read back gains its missing parameters
    {142, 142, 2},  // a reel feeder or sinter grid read without its own site makes one
    {219, 219, 4},
    {139, 139, 3},  // a dispense set read back completes its dispense parameters
    {0, 140, 3},    // and so does a carrier its parameter list
    {0, 145, 1},    // a die read back completes its eight lists
    {0, 145, 2},
    {0, 145, 3},
    {0, 145, 4},
    {0, 145, 5},
    {0, 145, 6},
    {0, 145, 7},
    {0, 145, 8},
    {0, 145, 10},   // and makes its vision controller when it has none
    {0, 147, 1},    // a single cell its list,
    {0, 147, 2},    // and its vision controller when it has none,
    {0, 148, 1},    // a multi cell likewise,
    {0, 148, 2},
    {0, 146, 0},    // and a tray its list
    {214, 100, 0},  // the conveyor is named "MTS"
    {218, 100, 0},  // the cassette handler "WCH"
};

bool rewritten(uint16_t objectClass, uint16_t declaringClass, uint16_t ordinal)
{
    for (const Rewritten& r : kRewritten)
        if ((r.objectClass == 0 || r.objectClass == objectClass) && r.declaringClass == declaringClass &&
            r.ordinal == ordinal)
            return true;
    return false;
}

void expectFilled(PtObject* obj, uint16_t cls, int depth, const std::string& where)
{
    ASSERT_NE(obj, nullptr) << where;
    for (const odb::ClassInfo* ci : odb::Registry::instance().chain(cls)) {
        for (const odb::MemberInfo& mi : ci->members) {
            std::string at = where + " " + ci->name + "#" + std::to_string(mi.ordinal);
            if (rewritten(cls, ci->classNo, mi.ordinal))
                continue;
            void* p = mi.access->addr(obj);
            int32_t n = ci->classNo * 100 + mi.ordinal;
            switch (mi.kind) {
            case odb::Kind::Double: EXPECT_EQ(*static_cast<double*>(p), mi.ordinal + 0.25) << at; break;
            case odb::Kind::String: EXPECT_EQ(static_cast<PtString*>(p)->str(), "v" + std::to_string(n)) << at; break;
            case odb::Kind::Byte: EXPECT_EQ(*static_cast<uint8_t*>(p), mi.ordinal + 1) << at; break;
            case odb::Kind::Int:
            case odb::Kind::Flag:
            case odb::Kind::Enum: {
                int32_t v = 0;
                std::memcpy(&v, p, 4);
                EXPECT_EQ(v, n) << at;
                break;
            }
            case odb::Kind::Embedded: expectFilled(static_cast<PtObject*>(p), mi.targetClass, depth, at); break;
            case odb::Kind::Ref: {
                uint16_t target = concreteOf(mi.targetClass ? mi.targetClass : 136);
                PtObject* ref = mi.access->getRef(obj);
                if (depth <= 0 || target == 0) {
                    EXPECT_EQ(ref, nullptr) << at;
                    break;
                }
                ASSERT_NE(ref, nullptr) << at;
                EXPECT_EQ(ref->GetClassIdentifier().GetClassNumber(), target) << at;
                expectFilled(ref, target, depth - 1, at + "->");
                break;
            }
            case odb::Kind::Set: {
                auto* set = static_cast<PtObjectSet*>(p);
                if (depth <= 0)
                    break;
                ASSERT_EQ(set->GetNum(), 1u) << at;
                PtObject* element = nullptr;
                ASSERT_EQ(set->Get(element, 0), 0) << at;
                uint16_t target = concreteOf(mi.targetClass);
                EXPECT_EQ(element->GetClassIdentifier().GetClassNumber(), target) << at;
                expectFilled(element, target, depth - 1, at + "[0]");
                set->Unget(element);
                break;
            }
            default: break;
            }
        }
    }
}

// Fault caught: a member of any class lost, shifted or mistyped between store and load, a
// reference or set element read back as another class.
TEST_F(SchemaAcceptance, EveryClassStoresAndLoads)
{
    for (const CatalogueRow& row : catalogue()) {
        if (row.abstract || !row.plainRoundTrip)
            continue;
        SCOPED_TRACE(row.name);
        PtObject* obj = info(row.no)->create();
        fill(obj, row.no, 1);
        if (HasFatalFailure())
            return;
        make(obj);
        PtObject* back = storeAndReload(obj);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetClassIdentifier().GetClassNumber(), row.no);
        expectFilled(back, row.no, 1, row.name);
        release(back);
    }
}

// Fault caught: a carrier of one class read back as another, or its type member disagreeing.
TEST_F(SchemaAcceptance, MixedCarrierSetReadsBackEachClass)
{
    struct Row {
        const char* name;
        std::function<DieCarrier*()> make;
        uint16_t classNo;
        int32_t type;
    };
    const Row rows[] = {
        {"waffle", [] { return new WaffleCarrier("waffle"); }, 143, DIE_CARRIER_WAFFLE},
        {"wafer", [] { return new Wafer("wafer"); }, 200, DIE_CARRIER_WAFER},
        {"gel pack", [] { return new GelPackCarrier("gel pack"); }, 144, DIE_CARRIER_GEL_PACK},
        {"reel feeder", [] { return new ReelFeederCarrier("reel feeder"); }, 142, DIE_CARRIER_REEL_FEEDER},
        {"workholder", [] { return new WorkholderCarrier("workholder"); }, 216, DIE_CARRIER_WORKHOLDER},
        {"grid", [] { return new GridCarrier("grid"); }, 219, -1},
    };
    auto* list = make(new DieCarrierList);
    for (const Row& row : rows)
        ASSERT_EQ(list->m_items.Append(row.make()), 0);
    list = storeAndReload(list);
    ASSERT_EQ(list->m_items.GetNum(), std::size(rows));
    for (uint32_t i = 0; i < list->m_items.GetNum(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        DieCarrier* c = nullptr;
        ASSERT_EQ(list->m_items.Get(c, i), 0);
        EXPECT_EQ(c->GetClassIdentifier().GetClassNumber(), row.classNo);
        EXPECT_EQ(c->m_name.str(), row.name);
        if (row.type >= 0) {
            EXPECT_EQ(c->m_type, row.type);
        }
        list->m_items.Unget(c);
    }
    // The bonder finds a carrier by the name of its site base.
    DieCarrierQuery q(m_base);
    ASSERT_EQ(q.Put(&Site::m_name, PtString("reel feeder")), 0);
    DieCarrierSet found(m_base);
    ASSERT_EQ(list->m_items.Query(q, found), 0);
    ASSERT_EQ(found.GetNum(), 1u);
    DieCarrier* hit = nullptr;
    ASSERT_EQ(found.Get(hit, 0), 0);
    EXPECT_EQ(hit->GetClassIdentifier().GetClassNumber(), 142);
    found.Unget(hit);
    release(list);
}

// Fault caught: a reference to an object of another class handed out typed as its member's
// class, or dropped without a trace.
TEST_F(SchemaAcceptance, ReferenceToTheWrongClassLoadsAsNoneWithALoggedError)
{
    struct Row {
        const char* name;
        std::function<PtObject*(PtObject* wrong)> holder;
        std::function<PtObject*(PtObject*)> ref;
    };
    const Row rows[] = {
        {"down-looking camera slot holding an up-looking camera",
         [](PtObject* w) { auto* e = new Equipment; e->m_dlc = static_cast<sysObj*>(w); return e; },
         [](PtObject* e) -> PtObject* { return static_cast<Equipment*>(e)->m_dlc; }},
        {"camera format parameter naming a bonder",
         [](PtObject* w) { auto* p = new CameraFormatParameter; p->m_camera = static_cast<sysObj*>(w); return p; },
         [](PtObject* p) -> PtObject* { return static_cast<CameraFormatParameter*>(p)->m_camera; }},
    };
    std::vector<std::function<sysObj*()>> wrongs = {[] { return new ULC; }, [] { return new Bonder; }};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        PtObject* holder = make(rows[i].holder(wrongs[i]()));
        clearDbLog();
        PtObject* back = storeAndReload(holder);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(rows[i].ref(back), nullptr);
        bool logged = false;
        for (const std::string& l : dbLog())
            logged = logged || l.find("loads as none") != std::string::npos;
        EXPECT_TRUE(logged);
        release(back);
    }
}

// Fault caught: a carrier answering rows, columns, cavity count, pitches, heights or cavity
// sizes from the wrong place, or a setter that stores behind the caller's back.
TEST_F(SchemaAcceptance, CarrierOperations)
{
    constexpr int32_t kLong = 1, kDouble = 2;
    struct Row {
        const char* name;
        std::function<DieCarrier*()> make;
        bool withParams;  // rows 3, columns 4, up height 1.5, up velocity 2.5 in its list (else the built one)
        int32_t rows, columns, count;
        double xPitch, yPitch, upHeight, upVelocity;
    };
    const Row rows[] = {
        {"waffle 3 x 4", [] { return new WaffleCarrier("w"); }, true, 3, 4, 12, 5.0, 5.0, 0.0, 0.0},
        {"gel pack 3 x 4", [] { return new GelPackCarrier("g"); }, true, 3, 4, 12, 5.0, 5.0, 1.5, 2.5},
        {"grid 3 x 4", [] { return new GridCarrier("s"); }, true, 3, 4, 12, 5.0, 5.0, 1.5, 2.5},
        {"reel feeder", [] { return new ReelFeederCarrier("r"); }, true, 1, 1, 1, 0.0, 0.0, 1.5, 2.5},
        {"workholder", [] { return new WorkholderCarrier("h"); }, true, 1, 1, 1, 0.0, 0.0, 1.5, 2.5},
        {"waffle with the built defaults", [] { return new WaffleCarrier("e"); }, false, 1, 1, 1, 5.0, 5.0, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DieCarrier* c = make(row.make());
        if (row.withParams) {
            c->m_params.deleteAll();  // the list below replaces what the builder made
            ParameterSet& ps = c->m_params.m_params;
            ASSERT_EQ(ps.Append(param(carrier_par::kRows, kLong, 3)), 0);
            ASSERT_EQ(ps.Append(param(carrier_par::kColumns, kLong, 4)), 0);
            ASSERT_EQ(ps.Append(param(carrier_par::kUpHeight, kDouble, 1.5)), 0);
            ASSERT_EQ(ps.Append(param(carrier_par::kUpVelocity, kDouble, 2.5)), 0);
        }
        c->setCavityLength(7.0);
        c->setCavityWidth(8.0);
        ASSERT_EQ(c->Store(3), 0);
        c->setCavityLength(9.0);  // not stored
        EXPECT_EQ(c->getCavityLength(), 9.0);
        EXPECT_EQ(c->getCavityWidth(), 8.0);

        auto check = [&](DieCarrier* carrier) {
            EXPECT_EQ(carrier->getRows(), row.rows);
            EXPECT_EQ(carrier->getColumns(), row.columns);
            EXPECT_EQ(carrier->getCavityCount(), row.count);
            EXPECT_EQ(carrier->getXPitch(), row.xPitch);
            EXPECT_EQ(carrier->getYPitch(), row.yPitch);
            EXPECT_EQ(carrier->getUpHeight(), row.upHeight);
            EXPECT_EQ(carrier->getUpVelocity(), row.upVelocity);
        };
        check(c);
        c = reloadWithoutSaving(c);
        ASSERT_NE(c, nullptr);
        check(c);
        EXPECT_EQ(c->getCavityLength(), 7.0) << "the stored value, not the unsaved one";
        if (auto* m = dynamic_cast<MatrixCarrier*>(c)) {
            m->setXPitch(2.5);
            m->setYPitch(3.5);
            EXPECT_EQ(c->getXPitch(), 2.5);
            EXPECT_EQ(c->getYPitch(), 3.5);
        }
        release(c);
    }
}

// Fault caught: a clear password written to the database, handed out, or matched loosely.
TEST_F(SchemaAcceptance, PasswordIsStoredOnlyAsASaltedHash)
{
    const std::string secret = "Kx7-unique-Secret";
    auto* bonder = make(new Bonder);
    auto* alice = new User("alice", secret, 1);
    auto* bob = new User("bob", secret, 2);
    auto* guest = new User("guest", "", 0);
    for (User* u : {alice, bob, guest})
        ASSERT_EQ(bonder->m_users.Append(u), 0);
    EXPECT_NE(alice->m_passwordHash.str(), bob->m_passwordHash.str()) << "salted";
    bonder = storeAndReload(bonder);
    ASSERT_EQ(bonder->m_users.GetNum(), 3u);

    std::ifstream file(fs::path(m_base->GetPhysicalName().str()) / "objects.dat", std::ios::binary);
    ASSERT_TRUE(file);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_NE(bytes.find("alice"), std::string::npos) << "the scan reads the user records";
    EXPECT_EQ(bytes.find(secret), std::string::npos);

    struct Row {
        uint32_t user;
        const char* attempt;
        bool accepted;
    };
    const Row rows[] = {
        {0, "Kx7-unique-Secret", true}, {0, "kx7-unique-secret", false}, {0, "Kx7-unique-Secret ", false},
        {0, "", false},                 {2, "", true},                    {2, "x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attempt);
        User* u = nullptr;
        ASSERT_EQ(bonder->m_users.Get(u, row.user), 0);
        EXPECT_EQ(u->checkPassword(row.attempt), row.accepted);
        EXPECT_TRUE(u->getPassword().empty());
        bonder->m_users.Unget(u);
    }
    release(bonder);  // before the database is reopened below

    // A record written in clear by an older program is hashed once read.
    auto* old = make(new User);
    old->m_name = "old";
    old->m_passwordHash = "legacy";
    old = storeAndReload(old);
    EXPECT_NE(old->m_passwordHash.str(), "legacy");
    EXPECT_TRUE(old->checkPassword("legacy"));
    EXPECT_FALSE(old->checkPassword("Legacy"));
    release(old);
}

// Fault caught: deleting an eye point (or the die holding it) leaving its model files, or
// deleting a file outside the database folder named by a stored file name.
TEST_F(SchemaAcceptance, DeletingEyePointsRemovesTheirModelFilesInsideTheDatabaseOnly)
{
    fs::path folder = m_base->GetPhysicalName().str();
    fs::path outside = m_root / "outside.mmo";
    struct Row {
        const char* fileName;
        fs::path file;  // what the name points at
        bool deleted;
    };
    const Row rows[] = {
        {"ep1.mmo", folder / "ep1.mmo", true},
        {"../outside.mmo", outside, false},
        {"sub/../../outside.mmo", outside, false},
        {outside.c_str(), outside, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileName);
        std::ofstream(row.file) << "model";
        std::ofstream(folder / "second.mmo") << "model";
        ASSERT_TRUE(fs::exists(row.file));
        auto* vision = make(new Vision);
        auto* entry = new VisionDataEntry;
        auto* ep = new EP;
        ep->m_fileName = row.fileName;
        ep->m_second = new EP;
        ep->m_second->m_fileName = "second.mmo";
        ASSERT_EQ(entry->m_eyePoints.Append(ep), 0);
        ASSERT_EQ(vision->m_entries.Append(entry), 0);
        auto* die = make(new Die);
        die->m_vision = vision;
        ASSERT_EQ(die->Store(3), 0);
        clearDbLog();
        ASSERT_EQ(die->Delete(1), 0);
        EXPECT_EQ(!fs::exists(row.file), row.deleted);
        EXPECT_FALSE(fs::exists(folder / "second.mmo")) << "the second eye point's file goes too";
        if (!row.deleted) {
            EXPECT_FALSE(dbLog().empty()) << "the refusal is logged";
        }
        release(die);
        release(vision);
    }
    // An eye point deleted on its own removes its file as well.
    std::ofstream(folder / "alone.mmo") << "model";
    auto* ep = make(new EP);
    ep->m_fileName = "alone.mmo";
    ASSERT_EQ(ep->Store(3), 0);
    ASSERT_EQ(ep->Delete(1), 0);
    EXPECT_FALSE(fs::exists(folder / "alone.mmo"));
    release(ep);
}

// Fault caught: activation keeping stored values it must replace, or replacing ones it must
// keep.
TEST_F(SchemaAcceptance, ActivationRulesOfLoadedObjects)
{
    struct Focus {
        double stored, loaded;
    };
    for (Focus f : {Focus{25.0, 25.0}, Focus{0.0, 0.0}, Focus{25.5, 0.0}, Focus{-0.1, 0.0},
                    Focus{std::nan(""), 0.0}}) {
        auto* station = make(new ToolStation);
        station->m_focusPos = f.stored;
        station = storeAndReload(station);
        EXPECT_EQ(station->m_focusPos, f.loaded) << "stored " << f.stored;
        release(station);
    }

    auto* mts = make(new MTS);
    mts->setName("Conveyor 2");
    mts = storeAndReload(mts);
    EXPECT_EQ(mts->getName().str(), "MTS");
    release(mts);

    auto* head = make(new BHead);
    EXPECT_EQ(head->m_version.str(), "1.0.0.1");
    head->m_version = "2.0";
    head = storeAndReload(head);
    EXPECT_EQ(head->m_version.str(), "2.0");
    release(head);

    auto* dispenser = make(new Dispenser);
    dispenser->m_xOffset = 1;
    dispenser->m_yOffset = 2;
    dispenser->m_zOffset = 3;
    dispenser->m_zOffset2 = 6;
    dispenser = storeAndReload(dispenser);
    EXPECT_EQ(std::vector<double>({dispenser->m_xOffset, dispenser->m_yOffset, dispenser->m_zOffset,
                                   dispenser->m_zOffset2}),
              std::vector<double>({1, 2, 3, 6}));
    release(dispenser);

    auto* site = make(new SiteParameter);
    site->m_changed = 1;
    ASSERT_EQ(site->Store(3), 0);
    EXPECT_EQ(site->m_changed, 0) << "a successful store clears the changed flag";
    site->m_x = 5;  // a setter changes a coordinate and marks the site changed
    site->m_changed = 1;
    odb::testhooks::failStores(1);
    EXPECT_NE(site->Store(3), 0);
    odb::testhooks::failStores(0);
    EXPECT_EQ(site->m_changed, 1) << "a failed store leaves it";
    release(site);

    auto* state = new CarrierState;
    EXPECT_EQ(state->m_dieIdx, -1);
    delete state;
    Cycle cycle;
    EXPECT_EQ(std::vector<int32_t>({cycle.m_mcIdx, cycle.m_scIdx, cycle.m_dieIdx, cycle.m_enable, cycle.m_flag13}),
              std::vector<int32_t>({-1, -1, -1, 1, 1}));
}

// Fault caught: a second real-time program record made on every use.
TEST_F(SchemaAcceptance, RealTimeProgramRecordIsMadeOnceWithItsDefaultTexts)
{
    RTProgramRecord* first = RTProgramRecord::get(m_base);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::vector<std::string>({first->m_text0.str(), first->m_text1.str(), first->m_text2.str()}),
              std::vector<std::string>({"10", "20", "30"}));
    int64_t id = first->GetID();
    release(first);
    reopen();
    RTProgramRecord* again = RTProgramRecord::get(m_base);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetID(), id);
    EXPECT_EQ(RTProgramRecordAllSet(m_base).GetNum(), 1u);
    release(again);
}

}  // namespace

namespace {

// A carrier whose die is known: 2 wide, 1 high.
template <class Carrier>
class SizedDie : public Carrier {
public:
    using Carrier::Carrier;
    bool getDieSize(double& width, double& height) override
    {
        width = 2.0;
        height = 1.0;
        return true;
    }
};

// Fault caught: a die position counted from the wrong cell, the wrong corner of a cavity,
// or invented for a die the carrier cannot size.
TEST_F(SchemaAcceptance, DiePositionsInCarriers)
{
    constexpr int32_t kLong = 1, kString = 3;
    const char* kChoices = "Center|Top Left|Top Right|Bottom Left|Bottom Right";
    struct Row {
        const char* name;
        std::function<DieCarrier*()> make;
        const char* location;  // nullptr: no "Die Location" parameter
        int32_t index;
        double x, y;
    };
    const Row rows[] = {
        {"waffle top left, die 4 of 3 x 2", [] { return new SizedDie<WaffleCarrier>("w"); }, "Top Left", 4, 5.0 + 1, 6.0 + 0.5},
        {"waffle centre, die 0", [] { return new SizedDie<WaffleCarrier>("w"); }, "Center", 0, 5.0, 4.0},
        {"gel pack, die 4 of 3 x 2", [] { return new SizedDie<GelPackCarrier>("g"); }, nullptr, 4, 5.0 + 1, 6.0 + 0.5},
        {"workholder bottom right", [] { return new SizedDie<WorkholderCarrier>("h"); }, "Bottom Right", 7, 9.0, 7.5},
        {"reel feeder top right", [] { return new SizedDie<ReelFeederCarrier>("r"); }, "Top Right", 0, 9.0, 0.5},
        {"reel feeder bottom left", [] { return new SizedDie<ReelFeederCarrier>("r"); }, "Bottom Left", 0, 1.0, 7.5},
        {"location outside the choices", [] { return new SizedDie<WorkholderCarrier>("h"); }, "Middle", 0, 0.0, 0.0},
        {"die not known", [] { return new WorkholderCarrier("h"); }, "Center", 0, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DieCarrier* c = row.make();
        c->Remember();
        c->m_params.deleteAll();  // the list below replaces what the builder made
        ParameterSet& ps = c->m_params.m_params;
        ASSERT_EQ(ps.Append(param(carrier_par::kColumns, kLong, 3)), 0);
        ASSERT_EQ(ps.Append(param(carrier_par::kRows, kLong, 2)), 0);
        if (row.location) {
            ASSERT_EQ(ps.Append(param(carrier_par::kDieLocation, kString, 0, row.location, kChoices)), 0);
        }
        if (auto* m = dynamic_cast<MatrixCarrier*>(c)) {
            m->setXPitch(5.0);
            m->setYPitch(6.0);
        }
        c->setCavityLength(10.0);
        c->setCavityWidth(8.0);
        double x = -1, y = -1;
        c->getDiePosition(row.index, x, y);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        EXPECT_EQ(c->getDieX(row.index), row.x);
        EXPECT_EQ(c->getDieY(row.index), row.y);
        release(c);
    }
    // The sinter grid has no die positions: 0.0, and the out-arguments untouched.
    GridCarrier grid("sinter");
    double x = -1, y = -1;
    grid.getDiePosition(3, x, y);
    EXPECT_EQ(std::pair(x, y), std::pair(-1.0, -1.0));
    EXPECT_EQ(grid.getDieX(3), 0.0);
}

}  // namespace

namespace {

// Posts a command code to a machine object's worker. As the most-derived class it stops the
// worker first, before its base's destructor turns the object into the base.
template <class Device>
class Probe : public Device {
public:
    ~Probe() override { this->stopWorker(); }
    int post(int32_t code) { return this->postCommand(code, "probe", "busy"); }
};

// Fault caught: a command without a case reported as done, so a caller waiting on a worker
// whose commands are not built yet believes the work happened.
TEST_F(SchemaAcceptance, WorkersRefuseCommandsWithoutACase)
{
    struct Row {
        const char* name;
        std::function<sysObj*()> make;
        std::function<int(sysObj*, int32_t)> post;
        int32_t code = 42;
    };
    auto row = [](const char* name, auto* tag, int32_t code = 42) {
        using P = std::remove_pointer_t<decltype(tag)>;
        return Row{name, [] { return static_cast<sysObj*>(new P); },
                   [](sysObj* o, int32_t c) { return static_cast<P*>(o)->post(c); }, code};
    };
    const Row rows[] = {
        row("reel feeder device", static_cast<Probe<ReelFeederDevice>*>(nullptr)),
        row("wafer table", static_cast<Probe<WaferDevice>*>(nullptr)),
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sysObj* obj = r.make();
        obj->Remember();
        ASSERT_TRUE(obj->hasWorker());
        ASSERT_EQ(obj->wt(0), 1) << "idle before the command";
        ASSERT_EQ(r.post(obj, r.code), 1);
        EXPECT_EQ(obj->wt(5000), 0);
        auto error = obj->errCopy();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 1015);
        release(obj);  // stops and joins the worker
    }
}

// Fault caught: a machine object whose worker is not running after it is made or read (its
// commands would never run), or one started where the object has no worker.
TEST_F(SchemaAcceptance, WorkersRunAfterCreationAndAfterLoad)
{
    struct Row {
        const char* name;
        std::function<sysObj*()> make;
        bool worker;
    };
    const Row rows[] = {
        {"bond head", [] { return new BHead; }, true},
        {"pick-up tool", [] { return new PUpTool; }, true},
        {"reel feeder device", [] { return new ReelFeederDevice; }, true},
        {"wafer table", [] { return new WaferDevice; }, true},
        {"application controller", [] { return new AppController; }, true},
        {"flipper", [] { return new Flipper; }, false},
        {"conveyor", [] { return new MTS; }, false},
        {"vision controller", [] { return new Vision; }, false},
        {"bonder", [] { return new Bonder; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sysObj* obj = make(row.make());
        EXPECT_EQ(obj->hasWorker(), row.worker) << "new";
        obj = storeAndReload(obj);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->hasWorker(), row.worker) << "loaded";
        EXPECT_EQ(obj->wt(0), 1) << "idle, without error";
        release(obj);  // stops and joins the worker
    }
}

}  // namespace
