// The tool-change station on the simulated machine: its default slots and lookups, its
// lift, its client face, its part of the set-up file and the slot interpolation.

#include "bhead_fixture.h"

#include "engine/db/tool_station.h"
#include "engine/db/trace_log.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

class ProcessToolAcceptanceToolStation : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_ToolStation});
    }
    ToolStation& station() { return *head().getToolStation(); }
};

// A held slot, given back when the holder goes.
struct SlotRelease {
    void operator()(ToolSlot* s) const { s->Forget(); }
};
using HeldSlot = std::unique_ptr<ToolSlot, SlotRelease>;

HeldSlot heldSlotAt(ToolStation& station, uint32_t i)
{
    ToolSlot* s = nullptr;
    return HeldSlot(station.m_slots.Get(s, i) == 0 ? s : nullptr);
}

// True once the condition holds; false when it still does not after many tries.
template <class Condition>
bool settles(Condition condition)
{
    for (int i = 0; i < 4000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A machine object's lock, which the database takes inside its own when it reads the
// object (Activate).
struct StationObjectLock : sysObj {
    static CRITICAL_SECTION& of(sysObj& object) { return (object.*(&StationObjectLock::lock))(); }
};

std::string stationText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out);
    return out.str();
}

TEST_F(ProcessToolAcceptanceToolStation, AFreshStationHoldsTheDefaultSlotsAndLooksThemUp)
{
    // Catches a wrong default slot, a duplicate name accepted, a lookup by set position
    // instead of the stored index, or a lookup that invents a slot.
    ToolStation& s = station();
    EXPECT_EQ(s.getName(), PtString("Tool Change Station"));
    ASSERT_EQ(s.getSlotCount(), 25);
    for (int32_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        HeldSlot slot(s.getSlotByIndex(i));
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->getName(), PtString(i == 24 ? "Ultrasonic" : "Tool " + std::to_string(i + 1)));
        EXPECT_EQ(slot->m_missDieSensDelta, 2.0);
        EXPECT_EQ(slot->m_x, 0.0);
        EXPECT_EQ(slot->m_type, 0);
        HeldSlot byName(s.getSlot(slot->getName()));
        EXPECT_EQ(byName.get(), slot.get());
    }

    EXPECT_EQ(s.addSlot(new ToolSlot(30)), 1) << "a new name is taken";
    auto* duplicate = new ToolSlot(40);
    duplicate->m_name = "Tool 3";
    EXPECT_EQ(s.addSlot(duplicate), 0);
    EXPECT_EQ(s.getSlotCount(), 26);
    EXPECT_FALSE(HeldSlot(s.getSlotByIndex(40)));

    // Slots stored out of index order are found by their index.
    auto* other = new ToolStation;
    other->Remember();
    other->Assign(engine::mainDatabase());
    for (int32_t index : {7, 2, 5}) ASSERT_EQ(other->addSlot(new ToolSlot(index)), 1);
    HeldSlot two(other->getSlotByIndex(2));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->getName(), PtString("Tool 3"));
    EXPECT_FALSE(HeldSlot(other->getSlotByIndex(0)));
    EXPECT_FALSE(HeldSlot(other->getSlot("Tool 1")));
    EXPECT_FALSE(HeldSlot(other->getSlot("")));
    two.reset();
    other->Forget();
}

TEST_F(ProcessToolAcceptanceToolStation, SlotsAreLookedUpAndAddedWhileTheStationsObjectLockIsHeld)
{
    // Catches slot walks that call into the database under the station's object lock: the
    // database's read of the station takes the two the other way round (a deadlock with a
    // walk on another thread). Here a thread holds the object lock as that read does;
    // every slot operation must still end.
    ToolStation& s = station();
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::thread holder([&, released = release.get_future()] {
        engine::CritSecLock guard(StationObjectLock::of(s));
        held = true;
        released.wait();
    });
    ASSERT_TRUE(settles([&] { return held.load(); }));
    auto work = std::async(std::launch::async, [&s] {
        InitPOETThread();
        std::vector<std::string> seen;
        HeldSlot byName(s.getSlot(PtString("Tool 3")));
        seen.push_back(byName ? byName->getName().str() : "none");
        HeldSlot byIndex(s.getSlotByIndex(4));
        seen.push_back(byIndex ? byIndex->getName().str() : "none");
        auto* added = new ToolSlot(25);
        added->m_name = "Tool 26";
        seen.push_back(std::to_string(s.addSlot(added)));
        seen.push_back(std::to_string(s.getSlotCount()));
        DeinitPOETThread();
        return seen;
    });
    const bool ended = work.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(ended) << "a slot operation waited for the object lock";
    EXPECT_EQ(work.get(), (std::vector<std::string>{"Tool 3", "Tool 5", "1", "26"}));
}

TEST_F(ProcessToolAcceptanceToolStation, ASimulatedLiftCompletesAtOnceAndAHardwareSensorTimesOut)
{
    // Catches missing or inverted simulator rules, or a lift reported done without its
    // sensor.
    ToolStation& s = station();
    LLDObjFactory& f = factory();
    sensor* upper = f.getSensor(LLD_O_SEN_TOOL_UPPER_LIMIT);
    sensor* down = f.getSensor(LLD_O_SEN_TOOL_DOWN_LIMIT);
    eff* output = f.getEffector(LLD_O_EFF_TOOL_UPPER_LIMIT);
    ASSERT_TRUE(upper && down && output);
    // The rules set the simulated sensors on a thread of their own: the values follow
    // the lift shortly after it.
    ASSERT_EQ(s.liftStation(), 1);
    EXPECT_TRUE(settles([&] { return upper->valGet() == 1.0 && down->valGet() == 0.0; }));
    ASSERT_EQ(s.lowerStation(), 1) << "the lift's write is waited out, not refused";
    EXPECT_TRUE(settles([&] { return upper->valGet() == 0.0 && down->valGet() == 1.0; }));
    upper->Forget();
    down->Forget();
    output->Forget();
    closeSession();

    startSession([](Equipment&, LLDObjFactory& factory) {
        ASSERT_EQ(factory.setObjectType(LLD_O_SEN_TOOL_UPPER_LIMIT, kLLDHardware), 1);
    });
    EXPECT_EQ(station().liftStation(), 0) << "the upper sensor never came on";
    eff* hwOutput = factory().getEffector(LLD_O_EFF_TOOL_UPPER_LIMIT);
    ASSERT_TRUE(hwOutput);
    ASSERT_EQ(hwOutput->wt(10000), 1);
    hwOutput->Forget();
    EXPECT_EQ(station().lowerStation(), 1) << "the simulated down sensor still follows";
}

TEST_F(ProcessToolAcceptanceToolStation, TheClientReachesSlotsByNumberAndByToolName)
{
    // Catches a 1-based number read as an index, a missing slot that overwrites the
    // client's output or fails the call, or a put that is not stored.
    ComPtr<IBHead> client = clientHead();
    ComPtr<IToolStation> face;
    ASSERT_EQ(client->get_ToolStation(face.put()), S_OK);
    ASSERT_TRUE(face);

    BSTR name = nullptr;
    ASSERT_EQ(face->getToolName(1, &name), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(name), "Tool 1");
    SysFreeString(name);
    BSTR untouched = comrt::bstrFromUtf8("kept");
    BSTR out = untouched;
    EXPECT_EQ(face->getToolName(0, &out), S_OK);
    EXPECT_EQ(out, untouched);
    SysFreeString(untouched);

    BSTR tool = comrt::bstrFromUtf8("Tool 2");
    BSTR unknown = comrt::bstrFromUtf8("No Such Tool");
    VARIANT_BOOL exists = VARIANT_TRUE;
    EXPECT_EQ(face->get_isToolExist(unknown, &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE);
    EXPECT_EQ(face->get_isToolExist(tool, &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);

    EXPECT_EQ(face->put_XOffset(tool, 1.25), S_OK);
    EXPECT_EQ(face->put_RunoutRadius(unknown, 9.0), S_OK);
    double v = -7.0;
    EXPECT_EQ(face->get_RunoutRadius(unknown, &v), S_OK);
    EXPECT_EQ(v, -7.0);
    EXPECT_EQ(face->get_XOffset(tool, &v), S_OK);
    EXPECT_EQ(v, 1.25);
    EXPECT_EQ(face->put_StamperDipHeight(2, 3.5), S_OK);
    HeldSlot slot(station().getSlot("Tool 2"));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->m_headXOffset, 1.25);
    EXPECT_EQ(slot->getDipHeight(), 3.5);
    EXPECT_FALSE(slot->IsModified()) << "the put stored the slot";
    BSTR renamed = comrt::bstrFromUtf8("Stamper 1");
    EXPECT_EQ(face->setToolName(2, renamed), S_OK);
    EXPECT_EQ(slot->getName(), PtString("Stamper 1"));
    SysFreeString(renamed);
    SysFreeString(tool);
    SysFreeString(unknown);
}

TEST_F(ProcessToolAcceptanceToolStation, ExportThenImportFreesTheUltrasonicSlotAndRenumbers)
{
    // Catches a value lost on the way, a type kept as written, indexes not renumbered, or
    // a reordered element that writes values into the wrong fields.
    ToolStation& s = station();
    s.m_focusPos = 12.5;
    {
        HeldSlot third(s.getSlotByIndex(2));
        third->setField(&ToolSlot::m_x, 101.5);
        third->setField(&ToolSlot::m_headYOffset, -0.75);
        third->m_type = 1;
        third->m_index = 9;  // renumbered by the import
        third->storeNow();
    }
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("ToolStation");
    ASSERT_EQ(s.exportToXML(element), 1);
    pugi::xml_node list = element.child("ToolSlots");
    ASSERT_EQ(std::distance(list.children("ToolSlot").begin(), list.children("ToolSlot").end()), 25);
    list.find_child_by_attribute("ToolSlot", "Name", "Tool 2").attribute("Type").set_value("5");

    s.m_focusPos = 0.0;
    {
        HeldSlot third(heldSlotAt(s, 2));
        third->setField(&ToolSlot::m_x, 0.0);
    }
    std::string why;
    {
        // The renumbering walk writes each position, and the freed ultrasonic slot, to the
        // cycle's leveled trace at level 4.
        TraceLog cycle(0);
        cycle.setLevel(4);
        engine::setSegmentTrace(0, &cycle);
        engine::test::LogCapture log;
        const int imported = s.importFromXML(element, &why);
        engine::setSegmentTrace(0, nullptr);
        ASSERT_EQ(imported, 1) << why;
        std::vector<std::string> traced;
        int slotCounts = 0;
        for (const auto& line : log.lines()) {
            if (line.text.rfind("\t\t\t\t", 0) == 0) traced.push_back(line.text.substr(4));
            // The element count goes to the log as a bare number, once before the walk
            // and again before each element.
            if (line.level == 1 && line.text == "25") ++slotCounts;
        }
        EXPECT_EQ(slotCounts, 26);
        std::vector<std::string> expected;
        for (int i = 0; i < 25; ++i) expected.push_back(std::to_string(i));
        expected.push_back("Ultrasonic");
        EXPECT_EQ(traced, expected);
    }
    EXPECT_EQ(s.m_focusPos, 12.5);
    for (uint32_t i = 0; i < 25; ++i) {
        HeldSlot slot = heldSlotAt(s, i);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->m_index, static_cast<int32_t>(i));
    }
    HeldSlot last = heldSlotAt(s, 24);
    EXPECT_EQ(last->getName(), PtString("Empty Slot"));
    HeldSlot second = heldSlotAt(s, 1);
    EXPECT_EQ(second->m_type, 1) << "any type but \"0\" imports as 1";
    HeldSlot third = heldSlotAt(s, 2);
    EXPECT_EQ(third->m_x, 101.5);
    EXPECT_EQ(third->m_headYOffset, -0.75);
    EXPECT_EQ(third->m_type, 1);

    // Refused, nothing changed: two attributes swapped, a number that is none, no list.
    pugi::xml_document again;
    pugi::xml_node fresh = again.append_child("ToolStation");
    ASSERT_EQ(s.exportToXML(fresh), 1);
    const std::string before = stationText(again);
    struct Row {
        const char* name;
        std::function<void(pugi::xml_node&)> spoil;
    } rows[] = {
        {"swapped", [](pugi::xml_node& e) {
             pugi::xml_node slot = e.child("ToolSlots").child("ToolSlot");
             slot.remove_attribute("X");
             slot.insert_attribute_after("X", slot.attribute("Y")).set_value("55");
         }},
        {"not a number", [](pugi::xml_node& e) { e.child("ToolSlots").child("ToolSlot").attribute("Z").set_value("1x"); }},
        {"no focus", [](pugi::xml_node& e) { e.remove_attribute("FocusPos"); }},
        {"no list", [](pugi::xml_node& e) { e.remove_child("ToolSlots"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pugi::xml_document spoiled;
        pugi::xml_node e = spoiled.append_copy(fresh);
        r.spoil(e);
        EXPECT_EQ(s.importFromXML(e, &why), 0);
        EXPECT_FALSE(why.empty());
        pugi::xml_document now;
        pugi::xml_node out = now.append_child("ToolStation");
        ASSERT_EQ(s.exportToXML(out), 1);
        EXPECT_EQ(stationText(now), before);
    }
}

TEST_F(ProcessToolAcceptanceToolStation, AStoredFocusPositionOutsideItsRangeReadsBackAsZero)
{
    // Catches a focus position taken from the database unchecked, or a valid one lost.
    struct Row {
        double stored, read;
    } rows[] = {{30.0, 0.0}, {25.0, 25.0}, {-0.5, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        station().m_focusPos = r.stored;
        station().MarkModified();
        ASSERT_EQ(station().Store(1), 0);
        closeSession();
        startSession();
        EXPECT_EQ(station().m_focusPos, r.read);
    }
}

TEST_F(ProcessToolAcceptanceToolStation, InterpolationFillsTheSlotsBetweenOrRefusesARowOutsideTheLimits)
{
    // Catches a wrong step, the arguments' order mattering, a refused row that writes, or
    // limits applied to the wrong quantity.
    struct Row {
        const char* name;
        int32_t first, last;
        double x, z;  // of the last slot; the first stays at 0
        int result;
    } rows[] = {
        {"four steps", 0, 4, 100.0, 8.0, 1},
        {"reversed", 4, 0, 100.0, 8.0, 1},
        {"no slot between", 0, 1, 22.0, 0.0, 1},
        {"step too short", 0, 4, 79.6, 0.0, 0},
        {"step too long", 0, 4, 120.4, 0.0, 0},
        {"Z rises too fast", 0, 4, 100.0, 20.4, 0},
        {"Z falls any amount", 0, 4, 100.0, -400.0, 1},
        {"same slot", 3, 3, 0.0, 0.0, 0},
    };
    BHead& h = head();
    ToolStation& s = station();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int32_t i = 0; i <= 5; ++i) {
            HeldSlot slot(s.getSlotByIndex(i));
            for (double ToolSlot::*f : {&ToolSlot::m_x, &ToolSlot::m_y, &ToolSlot::m_z, &ToolSlot::m_t})
                slot->setField(f, -1.0);
        }
        const int32_t lo = std::min(r.first, r.last), hi = std::max(r.first, r.last);
        HeldSlot a(s.getSlotByIndex(lo)), b(s.getSlotByIndex(hi));
        a->m_x = a->m_y = a->m_z = a->m_t = 0.0;
        a->storeNow();
        if (hi != lo) {
            b->m_x = r.x;
            b->m_y = 0.0;
            b->m_z = r.z;
            b->m_t = 40.0;
            b->storeNow();
        }
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(h.interpolateSlots(r.first, r.last, &error), r.result);
        if (r.result == 0) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), 2);
            EXPECT_EQ(error->operation(), "Incorrect distance between slots.");
            EXPECT_EQ(error->description(), "Check the teach of first and last slots");
        }
        const double n = hi - lo;
        for (int32_t i = lo + 1; i < hi; ++i) {
            HeldSlot slot(s.getSlotByIndex(i));
            const double k = i - lo;
            EXPECT_DOUBLE_EQ(slot->m_x, r.result ? k * r.x / n : -1.0) << i;
            EXPECT_DOUBLE_EQ(slot->m_y, r.result ? 0.0 : -1.0) << i;
            EXPECT_DOUBLE_EQ(slot->m_z, r.result ? k * r.z / n : -1.0) << i;
            EXPECT_DOUBLE_EQ(slot->m_t, r.result ? k * 40.0 / n : -1.0) << i;
        }
        HeldSlot beyond(s.getSlotByIndex(hi + 1));
        EXPECT_EQ(beyond->m_x, -1.0) << "a slot outside the row stays";
    }

    // A row with an end or a slot between missing is refused with 1022 and writes nothing.
    for (int32_t i = 0; i <= 5; ++i) {
        HeldSlot slot(s.getSlotByIndex(i));
        slot->setField(&ToolSlot::m_x, i == 0 ? 0.0 : i == 4 ? 100.0 : -1.0);
    }
    {
        HeldSlot gap(s.getSlotByIndex(2));
        gap->m_index = 40;
        gap->storeNow();
    }
    for (auto [first, last] : {std::pair{0, 4}, std::pair{0, 30}}) {
        SCOPED_TRACE(last);
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(h.interpolateSlots(first, last, &error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1022);
        for (int32_t i : {1, 3}) {
            HeldSlot slot(s.getSlotByIndex(i));
            EXPECT_EQ(slot->m_x, -1.0) << i;
        }
    }
    {
        HeldSlot gap(s.getSlotByIndex(40));
        gap->m_index = 2;
        gap->storeNow();
    }

    // The client's call reaches the same operation.
    ComPtr<IBHead> client = clientHead();
    HeldSlot first(s.getSlotByIndex(0)), last(s.getSlotByIndex(2));
    first->setField(&ToolSlot::m_x, 0.0);
    last->setField(&ToolSlot::m_x, 50.0);
    EXPECT_EQ(client->interpolate(2, 0), S_OK);
    HeldSlot middle(s.getSlotByIndex(1));
    EXPECT_EQ(middle->m_x, 25.0);
}

}  // namespace
}  // namespace bondheadtest
