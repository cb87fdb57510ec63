// The application controller as the operator program meets it, with nothing but the real
// server library: the recipes are made through IBonder, the application is chosen and its
// cycle sequence built and walked through IAppController, and what the controller logs
// arrives through ILog.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

// Keeps each message the log sends as UTF-8 text, in order of arrival. The lines pile up for the
// whole test and are not cleared between steps.
class LogLines final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        return S_OK;
    }
    // Counts lines that contain the part, so text the logger puts around a message does not
    // matter. A line that holds the part twice still counts once.
    int count(const std::string& part) const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::vector<std::string> lines;
};

class ControllerAcceptanceClient : public equipmenttest::ServerLibraryTest {
protected:
    void SetUp() override
    {
        ServerLibraryTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so a base set-up that
        // failed has to be noticed here before the equipment is started.
        if (HasFatalFailure()) return;
        m_equipment = startedEquipment();
        ASSERT_TRUE(m_equipment);
        ASSERT_EQ(m_equipment->get_Bonder(m_bonder.put()), S_OK);
        ASSERT_TRUE(m_bonder);
        ASSERT_EQ(m_equipment->get_AppController(m_controller.put()), S_OK);
        ASSERT_TRUE(m_controller);
        ASSERT_EQ(m_equipment->get_Logger(m_log.put()), S_OK);
        ASSERT_TRUE(m_log);
        // The sink is connected before a test makes its recipes, so their messages are caught too.
        // The cookie stays 0 until this succeeds.
        ASSERT_EQ(comrt::advise(m_log.get(), _ILogEvents::iid, m_lines->identity(), &m_logCookie), S_OK);
    }
    // Runs even when SetUp stopped halfway, hence the test for a cookie of 0. The sink is
    // disconnected while the log is still held, and every server object is released before the
    // base class tears down.
    void TearDown() override
    {
        if (m_logCookie) comrt::unadvise(m_log.get(), _ILogEvents::iid, m_logCookie);
        m_log.reset();
        m_controller.reset();
        m_bonder.reset();
        m_equipment.reset();
        ServerLibraryTest::TearDown();
    }

    // Sets one parameter by name and saves its list at once. A failed assertion leaves only this
    // helper, so the caller runs on until it checks HasFatalFailure itself.
    static void put(IParams* list, const char* name, const char* text)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(text).get()), S_OK);
        ASSERT_EQ(list->Save(), S_OK);
    }

    // Die positions A, B, C, each dispensing, in single cell "SC1" of multi cell "MC1".
    void abcCells()
    {
        // Built from the bottom up, because each level names the one below it: the dies first,
        // then the single cell that takes them as sites, then the multi cell that takes the single
        // cell.
        for (const char* name : {"A", "B", "C"}) {
            ASSERT_EQ(m_bonder->addNewDie(Bstr(name).get()), S_OK);
            ComPtr<IDie> die;
            ASSERT_EQ(m_bonder->getDieByName(Bstr(name).get(), die.put()), S_OK);
            ASSERT_TRUE(die) << name;
            ComPtr<IParams> cycle;
            ASSERT_EQ(die->get_CycleParList(cycle.put()), S_OK);
            put(cycle.get(), "Dispensing", "Enable");
        }
        ASSERT_EQ(m_bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
        ComPtr<ISC> sc;
        ASSERT_EQ(m_bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ASSERT_TRUE(sc);
        for (const char* name : {"A", "B", "C"})
            ASSERT_EQ(sc->addSite(Bstr(name).get()), S_OK);
        ASSERT_EQ(sc->Save(), S_OK);
        ASSERT_EQ(m_bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(m_bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
        ASSERT_TRUE(mc);
        ASSERT_EQ(mc->addSite(Bstr("SC1").get()), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
    }

    // An application bonding "MC1" that dispenses by segments of the given size.
    void segmentApplication(const char* name, const char* segmentSize)
    {
        ASSERT_EQ(m_bonder->addNewApplication(Bstr(name).get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(m_bonder->getApplicationByName(Bstr(name).get(), app.put()), S_OK);
        ASSERT_TRUE(app) << name;
        ComPtr<IParams> general;
        ASSERT_EQ(app->get_GeneralParList(general.put()), S_OK);
        put(general.get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
        // The size travels as text like any other parameter value. It is saved even when it is
        // "0"; the refusal comes later, from BuildCycleSequence.
        put(general.get(), "Dispense Segment Size", segmentSize);
        ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }

    // Writes a cycle as its operation letter and the multi cell, single cell and die indexes:
    // "D002" dispenses die 2 of single cell 0 in multi cell 0. Any other operation becomes "?",
    // which matches no golden entry. There are no separators, so the text is unambiguous only for
    // one-digit indexes.
    static std::string describe(ICycle* cycle)
    {
        BondingCycleOperation op{};
        int32_t mc = 0, sc = 0, die = 0;
        EXPECT_EQ(cycle->getCycleOperation(&op), S_OK);
        EXPECT_EQ(cycle->getMCIdx(&mc), S_OK);
        EXPECT_EQ(cycle->getSCIdx(&sc), S_OK);
        EXPECT_EQ(cycle->getDieIdx(&die), S_OK);
        return std::string(op == BCO_DISPENSE ? "D" : op == BCO_PU_BOND ? "B" : "?") + std::to_string(mc)
             + std::to_string(sc) + std::to_string(die);
    }
    // Gives a null pointer when the entry is no dispatch object. The returned pointer holds its
    // own reference, so it outlives the variant it was read from.
    static ComPtr<ICycle> item(ICCyclesList* list, int32_t index)
    {
        comrt::Variant out;
        EXPECT_EQ(list->Item(*comrt::Variant::i4(index), out.put()), S_OK);
        return comrt::queryInterface<ICycle>(out->vt == VT_DISPATCH ? out->pdispVal : nullptr);
    }
    ComPtr<ICCyclesList> fullList()
    {
        ComPtr<ICCyclesList> list;
        EXPECT_EQ(m_controller->getCyclesFullList(list.put()), S_OK);
        return list;
    }
    static int32_t count(ICCyclesList* list)
    {
        // Starts at -1 so that a call which succeeds without writing the count is not taken for an
        // empty list.
        int32_t n = -1;
        EXPECT_EQ(list->Count(&n), S_OK);
        return n;
    }
    std::string currentName()
    {
        ComPtr<IApplication> app;
        EXPECT_EQ(m_controller->get_Application(app.put()), S_OK);
        // With no current application the getter still answers S_OK and hands out null.
        if (!app) return "<none>";
        Bstr name;
        EXPECT_EQ(app->get_Name(name.put()), S_OK);
        return name.utf8();
    }

    ComPtr<IEquipment> m_equipment;
    ComPtr<IBonder> m_bonder;
    ComPtr<IAppController> m_controller;
    ComPtr<ILog> m_log;
    ComPtr<LogLines> m_lines = comrt::make<LogLines>();
    uint32_t m_logCookie = 0;
};

TEST_F(ControllerAcceptanceClient, RecipesMadeThroughTheBonderBuildTheGoldenCycleOrder)
{
    // Catches a current application kept after an unknown name, a sequence listed in
    // another order, lists that share state, an index type accepted that is not an
    // integer, and Enable edits that do not reach the controller's sequence.
    abcCells();
    segmentApplication("Z", "0");
    segmentApplication("A", "2");
    // Failures inside the helpers above end only the helpers, so the test has to stop here itself.
    if (HasFatalFailure()) return;

    ASSERT_EQ(m_controller->setCurrentApplication(Bstr("Z").get()), S_OK);
    ASSERT_EQ(currentName(), "Z");
    // Starts as true so that the refused build has to write false.
    VARIANT_BOOL built = VARIANT_TRUE;
    ASSERT_EQ(m_controller->BuildCycleSequence(&built), S_OK);
    EXPECT_EQ(built, VARIANT_FALSE) << "segment size 0";
    ComPtr<ICCyclesList> empty = fullList();
    ASSERT_TRUE(empty);
    EXPECT_EQ(count(empty.get()), 0);
    const std::string illegal =
        "ERROR 1001 OPERATION: AppController::arrangeDispenseCycles DESCRIPTION: Illegal dispense segment size";
    // Waits for one or more, so a message logged twice also ends the wait and then fails the exact
    // count below.
    ASSERT_TRUE(runUntil([&] { return m_lines->count(illegal) >= 1; }));
    EXPECT_EQ(m_lines->count(illegal), 1);

    ASSERT_EQ(m_controller->setCurrentApplication(Bstr("nobody").get()), S_OK);
    EXPECT_EQ(currentName(), "<none>");
    ASSERT_EQ(m_controller->setCurrentApplication(Bstr("A").get()), S_OK);
    ASSERT_EQ(currentName(), "A");

    ASSERT_EQ(m_controller->BuildCycleSequence(&built), S_OK);
    EXPECT_EQ(built, VARIANT_TRUE);
    ComPtr<ICCyclesList> list = fullList();
    ASSERT_TRUE(list);
    ASSERT_EQ(count(list.get()), 6);
    // Three dies in segments of two: dies 0 and 1 are dispensed, then bonded, and the last segment
    // holds only die 2, dispensed and bonded by itself.
    const std::vector<std::string> golden{"D000", "D001", "B000", "B001", "D002", "B002"};
    std::vector<std::string> byItem;
    for (int32_t i = 0; i < 6; ++i) {
        ComPtr<ICycle> cycle = item(list.get(), i);
        ASSERT_TRUE(cycle) << i;
        byItem.push_back(describe(cycle.get()));
    }
    EXPECT_EQ(byItem, golden);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(list->_NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> walk = comrt::queryInterface<IEnumVARIANT>(unknown.get());
    ASSERT_TRUE(walk);
    std::vector<std::string> byEnum;
    for (;;) {
        comrt::Variant v;
        uint32_t fetched = 0;
        // Anything but S_OK with one element ends the walk. An element that is no cycle is skipped
        // below, which leaves byEnum too short to equal the golden order.
        if (walk->Next(1, v.put(), &fetched) != S_OK || fetched != 1) break;
        ComPtr<ICycle> cycle = comrt::queryInterface<ICycle>(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
        if (cycle) byEnum.push_back(describe(cycle.get()));
    }
    EXPECT_EQ(byEnum, golden);

    // A text index is refused; an index out of range leaves the variant as it was.
    comrt::Variant out;
    EXPECT_EQ(list->Item(*comrt::Variant::text("0"), out.put()), E_INVALIDARG);
    // A 16-bit index is a valid integer type, and 6 is the first position past the entries 0 to 5,
    // so only the range is at fault here.
    VARIANT far{};
    far.vt = VT_I2;
    far.iVal = 6;
    // Filled with a recognisable value beforehand, so that any write to it shows.
    VARIANT kept{};
    kept.vt = VT_I4;
    kept.lVal = 77;
    EXPECT_EQ(list->Item(far, &kept), S_OK);
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 77);

    // Two lists are two objects; an Enable edit through one is what the next run's
    // sequence is built with (a run rebuilds it keeping the operator's choices).
    ComPtr<ICCyclesList> second = fullList();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), list.get());
    list.reset();
    EXPECT_EQ(count(second.get()), 6) << "releasing one list leaves the other whole";
    // Entry 2 is "B000", the first bond of the golden order.
    ComPtr<ICycle> third = item(second.get(), 2);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->put_Enable(VARIANT_FALSE), S_OK);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    // Read through a third, new list, so the flag must belong to the cycle and not to the list it
    // was set through. The temporary pointers live until the end of the whole expression.
    ASSERT_EQ(item(fullList().get(), 2)->get_Enable(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE) << "the list is a live view";
    ASSERT_EQ(m_controller->run(), S_OK);
    // The list is read only after this wait, so that it shows the sequence the run rebuilt.
    ASSERT_EQ(m_controller->Wt(-1), S_OK);
    std::vector<VARIANT_BOOL> afterRun;
    ComPtr<ICCyclesList> rebuilt = fullList();
    ASSERT_EQ(count(rebuilt.get()), 6);
    for (int32_t i = 0; i < 6; ++i) {
        VARIANT_BOOL on = VARIANT_FALSE;
        ASSERT_EQ(item(rebuilt.get(), i)->get_Enable(&on), S_OK);
        afterRun.push_back(on);
    }
    EXPECT_EQ(afterRun, (std::vector<VARIANT_BOOL>{VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE,
                                                   VARIANT_TRUE, VARIANT_TRUE}));
    // The client still holds the old cycle, so the call is valid, but the object no longer stands
    // for a cycle of the sequence.
    EXPECT_EQ(third->get_Enable(&enabled), E_UNEXPECTED) << "the run's rebuild replaced the old cycles";

    // The client's own rebuild enables every cycle again.
    ASSERT_EQ(m_controller->BuildCycleSequence(&built), S_OK);
    ASSERT_EQ(item(fullList().get(), 2)->get_Enable(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

// Follows one film through its states: finished while no application is current, unfinished once
// "S" is chosen, then set and cleared again. Before each changed answer the variable holds the
// opposite value, so the call has to write it.
TEST_F(ControllerAcceptanceClient, SinterEntriesOfTheCurrentApplicationAnswerTheClient)
{
    // Catches sinter calls that reach no application, an unknown current application
    // answering "not finished", and a film cleared without starting over.
    ASSERT_EQ(m_bonder->addNewApplication(Bstr("S").get()), S_OK);
    ComPtr<IApplication> app;
    ASSERT_EQ(m_bonder->getApplicationByName(Bstr("S").get(), app.put()), S_OK);
    ASSERT_TRUE(app);
    // No Save follows: the controller is expected to work on the application as it stands in
    // memory.
    ASSERT_EQ(app->addSinterSite(Bstr("Film").get()), S_OK);

    VARIANT_BOOL finished = VARIANT_FALSE;
    ASSERT_EQ(m_controller->getSinterFinished(Bstr("Film").get(), &finished), S_OK);
    EXPECT_EQ(finished, VARIANT_TRUE) << "no current application";
    ASSERT_EQ(m_controller->setCurrentApplication(Bstr("S").get()), S_OK);
    ASSERT_EQ(m_controller->getSinterFinished(Bstr("Film").get(), &finished), S_OK);
    EXPECT_EQ(finished, VARIANT_FALSE);
    ASSERT_EQ(m_controller->setSinterFinished(Bstr("Film").get(), VARIANT_TRUE), S_OK);
    ASSERT_EQ(m_controller->getSinterFinished(Bstr("Film").get(), &finished), S_OK);
    EXPECT_EQ(finished, VARIANT_TRUE);
    ASSERT_EQ(m_controller->setSinterFinished(Bstr("Film").get(), VARIANT_FALSE), S_OK);
    ASSERT_EQ(m_controller->getSinterFinished(Bstr("Film").get(), &finished), S_OK);
    EXPECT_EQ(finished, VARIANT_FALSE);
    EXPECT_EQ(m_controller->getSinterFinished(Bstr("Film").get(), nullptr), E_POINTER);
}

}  // namespace
