// The bonder as the operator program meets it: through IEquipment::Bonder of the real
// server library on a temporary data root, its collections, tools, feeders, users and
// parameter lists, the devices and the wafer table it hands out, and the parameter reset.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

// Drives the bonder through its COM interfaces the way a client program would, and checks what
// comes back against literal expected values. A test starts the equipment, takes the bonder from
// it and then reads or edits collections, parameter lists, users and devices. The static helpers
// turn COM sets and lists into plain strings, so that one vector comparison covers content, count
// and order. Where persistence matters, a first session runs in an inner scope and releases its
// pointers before the equipment is started again, and the second session then shows what was
// stored. The helpers that return a value can only use EXPECT, so callers must assert on the
// pointers they get back.
class BonderAcceptanceClient : public equipmenttest::ServerLibraryTest {
protected:
    static ComPtr<IBonder> bonderOf(IEquipment* equipment)
    {
        ComPtr<IBonder> bonder;
        EXPECT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        return bonder;
    }

    // The names of a set's elements, each read through name.
    template <class I>
    static std::vector<std::string> names(ISetEnumeration* set, HRESULT (I::*name)(BSTR*))
    {
        // A set that fails to give its count leaves count at -1, so the loop does not run and the
        // caller gets an empty vector next to the failed expectation.
        std::vector<std::string> out;
        int32_t count = -1;
        EXPECT_EQ(set->get_Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(set->Item(*comrt::Variant::i4(i), item.put()), S_OK);
            // The variant is a union, so pdispVal is read only once vt says it holds a dispatch
            // pointer; anything else is passed on as null.
            ComPtr<I> element = comrt::queryInterface<I>(item->vt == VT_DISPATCH ? item->pdispVal : nullptr);
            Bstr text;
            if (element)
                (element.get()->*name)(text.put());
            // An element without the wanted interface still takes up a place in the result, so the
            // later names keep their positions and the mismatch shows where it occurred.
            out.push_back(element ? text.utf8() : "<none>");
        }
        return out;
    }

    // A parameter list has its own Count and takes a plain integer index, unlike the sets, whose
    // Item takes a variant; that is why names() cannot serve here. One entry is added for each
    // index, so the size of the result can be compared with the number of parameters.
    static std::vector<std::string> parameterNames(IParams* list)
    {
        std::vector<std::string> out;
        int32_t count = 0;
        EXPECT_EQ(list->Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(list->Item(i, item.put()), S_OK);
            ComPtr<IParameter> p = comrt::queryInterface<IParameter>(item->vt == VT_DISPATCH ? item->pdispVal : nullptr);
            Bstr name;
            if (p)
                p->get_Name(name.put());
            out.push_back(name.utf8());
        }
        return out;
    }

    // Looks the parameter up by name and returns its text. The marker for a missing parameter
    // differs from the values the tests expect, so a lost parameter cannot pass for an unchanged
    // one.
    static std::string value(IParams* list, const char* name)
    {
        ComPtr<IParameter> p;
        if (list->Find(Bstr(name).get(), p.put()) != S_OK || !p)
            return "<missing>";
        Bstr text;
        p->get_Val(text.put());
        return text.utf8();
    }

    // Sets one parameter's text and saves the list it belongs to. It returns void because ASSERT
    // needs that; a failed ASSERT leaves only this helper, and the calling test goes on with its
    // next statement.
    static void put(IParams* list, const char* name, const char* text)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(text).get()), S_OK);
        ASSERT_EQ(list->Save(), S_OK);
    }

    // Asks the bonder for the list at each call rather than keeping one, which lets a test see the
    // list that is current after a reset or a second start.
    static ComPtr<IParams> general(IBonder* bonder)
    {
        ComPtr<IParams> list;
        EXPECT_EQ(bonder->get_GeneralParList(list.put()), S_OK);
        return list;
    }
};

// Counts from 1 and includes last: the stem "Stamper " with 4 gives "Stamper 1" to "Stamper 4".
// With last at 0 the result is empty.
std::vector<std::string> numbered(const std::string& stem, int last)
{
    std::vector<std::string> out;
    for (int i = 1; i <= last; ++i)
        out.push_back(stem + std::to_string(i));
    return out;
}

TEST_F(BonderAcceptanceClient, AnEmptyRootShowsThePreparedBonder)
{
    // Catches a bonder missing from the root, a collection, tool, feeder or user missing,
    // a password handed out, a list out of order, or a category name off by one.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);

    // The six counters share one signature, so one loop over member pointers covers them.
    for (auto count : {&IBonder::get_DieNumber, &IBonder::get_SCNumber, &IBonder::get_MCNumber,
                       &IBonder::get_TrayNumber, &IBonder::get_ApplicationsNumber, &IBonder::get_DieCarrierNumber}) {
        // Starts at -1 so that a getter which answers S_OK without writing its result fails the
        // comparison with 0.
        int32_t n = -1;
        EXPECT_EQ((bonder.get()->*count)(&n), S_OK);
        EXPECT_EQ(n, 0);
    }

    const std::vector<std::string> pickup = numbered("Tool ", 24);
    const std::vector<std::string> stampers = numbered("Stamper ", 4);
    // The expected order is the empty tool, the 24 pickup tools, the 4 stampers and the ultrasonic
    // tool, 30 names in total.
    std::vector<std::string> all = {"Empty Tool"};
    all.insert(all.end(), pickup.begin(), pickup.end());
    all.insert(all.end(), stampers.begin(), stampers.end());
    all.push_back("Ultrasonic");
    // TOOL_TYPE_ANY is narrower than TOOL_TYPE_ALL: it has the 24 pickup tools and 4 stampers, 28
    // names, without the empty and the ultrasonic tool.
    std::vector<std::string> any = pickup;
    any.insert(any.end(), stampers.begin(), stampers.end());
    const struct {
        ToolType type;
        std::vector<std::string> names;
    } rows[] = {
        {TOOL_TYPE_ALL, all},
        {TOOL_TYPE_PICKUP, pickup},
        {TOOL_TYPE_STAMPER, stampers},
        {TOOL_TYPE_EMPTY, {"Empty Tool"}},
        {TOOL_TYPE_ULTRASONIC, {"Ultrasonic"}},
        {TOOL_TYPE_ANY, any},
    };
    // Comparing whole vectors makes a missing, extra or misplaced tool fail alike; the type is
    // printed to tell which row it was.
    for (const auto& row : rows) {
        ComPtr<ISetEnumeration> tools;
        ASSERT_EQ(bonder->getTools(row.type, tools.put()), S_OK);
        ASSERT_TRUE(tools);
        EXPECT_EQ(names(tools.get(), &ITool::get_Name), row.names) << row.type;
    }

    ComPtr<ISetEnumeration> feeders;
    ASSERT_EQ(bonder->getRFDevices(feeders.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(feeders->get_Count(&count), S_OK);
    EXPECT_EQ(count, 14);

    ComPtr<ISetEnumeration> users;
    ASSERT_EQ(bonder->getUsers(users.put()), S_OK);
    ASSERT_EQ(users->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1);
    comrt::Variant item;
    ASSERT_EQ(users->Item(*comrt::Variant::i4(0), item.put()), S_OK);
    ComPtr<IUser> user = comrt::queryInterface<IUser>(item->pdispVal);
    ASSERT_TRUE(user);
    Bstr text;
    ASSERT_EQ(user->get_Name(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "Quivra");
    UserCategory category = USER_MIN;
    ASSERT_EQ(user->get_UserCategory(&category), S_OK);
    EXPECT_EQ(category, 4);
    ASSERT_EQ(user->get_Password(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
    // Starts as false, so the call has to write its answer for the check to pass.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(user->VerifyPassword(Bstr("WJK").get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);

    // The order in which the lists are fetched must match the order of the golden rows, since both
    // are walked by the same index.
    ComPtr<IParams> lists[4];
    ASSERT_EQ(bonder->get_GeneralParList(lists[0].put()), S_OK);
    ASSERT_EQ(bonder->get_BonderStationsParList(lists[1].put()), S_OK);
    ASSERT_EQ(bonder->get_FlipStationParLists(lists[2].put()), S_OK);
    ASSERT_EQ(bonder->get_FluxStationParLists(lists[3].put()), S_OK);
    // Parameter names in list order: 28 general, 25 station, 9 flip station and 2 flux station
    // parameters. A parameter added to the general list also changes the 28 that two other tests
    // here expect.
    const std::vector<std::string> golden[4] = {
        {"Search Velocity", "Overtravel", "Debounce Time", "Airpuff Time", "Reset Height", "Temperature Compensation",
         "Maximum temperature factor", "Minimum temperature factor", "Settling time", "Wafer System Auto Selection",
         "Wafer Device diameter", "Monitor Axes Limits", "Traceability", "Trace - autonames(Wafers only)", "NI Logic",
         "Double Dispenser", "Bond Material Loading", "Waffle/Wafer Sensor", "Periodic Z Init", "Number of Cycles",
         "Ultrasonic", "Ultrasonic Power", "US Theta SF", "Regular Theta SF", "Angle Range", "Start Angle",
         "Tool Holder Sensor Overwrite", "Default Force for Height Measurement"},
        {"Dispose Station X", "Dispose Station Y", "Dispose Station Z", "Purge Station X", "Purge Station Y",
         "Pick Up Axis Load/Unload Station", "Work Holder Axis Load/Unload Station", "Head Load/Unload Station X",
         "Head Load/Unload Station Y", "Head Stamping Station X", "Head Stamping Station Y", "Head Fluxing Station X",
         "Head Fluxing Station Y", "Head Fluxing Station Z", "Preciser Station X", "Preciser Station Y",
         "Preciser Station Z", "Load Cell X", "Load Cell Y", "Wafer Ejector X", "Wafer Ejector Y",
         "Wafer Ejector Focus", "Wafer Load/Unload Station X", "Wafer Load/Unload Station Y",
         "Wafer Load/Unload Station T"},
        {"Flipper Input Station X", "Flipper Input Station Y", "Flipper Input Station Z", "Flipper Output Station X",
         "Flipper Output Station Y", "Flipper Output Station Z", "Flipper Pulse Length", "Compensation Pulses",
         "Flipper Pulse Number"},
        {"Fluxer Pulse Length", "Fluxer Pulse Number"},
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(lists[i]);
        EXPECT_EQ(parameterNames(lists[i].get()), golden[i]) << i;
    }

    // The ids include plain numbers such as 7 and -1, hence the cast below; the call has to answer
    // S_OK for these too, not an error.
    const struct {
        int32_t id;
        const char* name;
    } categories[] = {{USER_STUB6, " "}, {5, "Operator Plus"}, {7, ""}, {-1, ""}};
    for (const auto& row : categories) {
        ASSERT_EQ(bonder->get_UserCategory(static_cast<UserCategory>(row.id), text.put()), S_OK);
        EXPECT_EQ(text.utf8(), row.name) << row.id;
    }
    ComPtr<IBHead> head;
    EXPECT_EQ(bonder->get_Head(head.put()), S_OK);
}

TEST_F(BonderAcceptanceClient, ASecondStartKeepsEditsAndUsers)
{
    // Catches a second start that adds parameters, loses an edited value or a user, or
    // drops the feeders; and a put of the reset height that is stored.
    {
        // These pointers live only in the inner scope, so the first session's references are gone
        // before the equipment is started a second time.
        ComPtr<IEquipment> equipment = startedEquipment();
        ComPtr<IBonder> bonder = bonderOf(equipment.get());
        ASSERT_TRUE(bonder);
        // The temporary list pointer lives until the end of the full expression, so the raw
        // pointer taken from it stays valid throughout put.
        put(general(bonder.get()).get(), "Overtravel", "7.5");
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(bonder->addUser(Bstr("Op").get(), Bstr("pw").get(), Bstr("Operator Plus").get(), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        // The height reads back as 2.5 within this session but is 0.0 after the next start: the
        // put holds only for the running session, unlike the saved "Overtravel".
        ASSERT_EQ(bonder->put_ResetHeight(2.5), S_OK);
        double height = 0.0;
        ASSERT_EQ(bonder->get_ResetHeight(&height), S_OK);
        EXPECT_DOUBLE_EQ(height, 2.5);
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    ComPtr<IParams> list = general(bonder.get());
    EXPECT_EQ(parameterNames(list.get()).size(), 28u);
    EXPECT_EQ(value(list.get(), "Overtravel"), "7.5");
    // Starts away from the expected 0.0, so a getter that writes nothing is noticed.
    double height = -1.0;
    ASSERT_EQ(bonder->get_ResetHeight(&height), S_OK);
    EXPECT_DOUBLE_EQ(height, 0.0);
    ComPtr<ISetEnumeration> users;
    ASSERT_EQ(bonder->getUsers(users.put()), S_OK);
    // The prepared user comes first and the added one after it, so the order of users has to
    // survive the restart as well.
    EXPECT_EQ(names(users.get(), &IUser::get_Name), (std::vector<std::string>{"Quivra", "Op"}));
    ComPtr<ISetEnumeration> feeders;
    ASSERT_EQ(bonder->getRFDevices(feeders.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(feeders->get_Count(&count), S_OK);
    EXPECT_EQ(count, 14);
}

TEST_F(BonderAcceptanceClient, CollectionsTipsAndUsers)
{
    // Catches names made unique, a lookup failing for an unknown name, a copy made from
    // nothing, a second tip of a name, and a user added against the rules.
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    // Names are not keys here: adding "D" twice gives two dice, and the count of 2 below depends
    // on it.
    ASSERT_EQ(bonder->addNewDie(Bstr("D").get()), S_OK);
    ASSERT_EQ(bonder->addNewDie(Bstr("D").get()), S_OK);
    int32_t n = 0;
    ASSERT_EQ(bonder->get_DieNumber(&n), S_OK);
    EXPECT_EQ(n, 2);
    // The first die of the name, the same object as at index 0; a copy is a third die.
    ComPtr<IDie> byName, first, unknown;
    ASSERT_EQ(bonder->getDieByName(Bstr("D").get(), byName.put()), S_OK);
    ASSERT_EQ(bonder->getDieByIndex(0, first.put()), S_OK);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName.get(), first.get());
    // An unknown name is not an error: the call answers S_OK with a null pointer, so a client must
    // test the pointer and not just the result code.
    EXPECT_EQ(bonder->getDieByName(Bstr("none").get(), unknown.put()), S_OK);
    EXPECT_FALSE(unknown);
    ASSERT_EQ(bonder->createDieFrom(Bstr("D").get(), Bstr("D2").get()), S_OK);
    ASSERT_EQ(bonder->get_DieNumber(&n), S_OK);
    EXPECT_EQ(n, 3);
    // Takes the copy away again, so the count goes from 3 back to the 2 that the check after the
    // unknown removal expects.
    ASSERT_EQ(bonder->removeDie(Bstr("D2").get()), S_OK);
    ComPtr<ISC> cell;
    EXPECT_EQ(bonder->getSingleCellByName(Bstr("none").get(), cell.put()), S_OK);
    EXPECT_FALSE(cell);
    // Copying from a name that does not exist answers S_OK and creates nothing, so the cell count
    // stays 0.
    ASSERT_EQ(bonder->createSingleCellFrom(Bstr("none").get(), Bstr("copy").get()), S_OK);
    ASSERT_EQ(bonder->get_SCNumber(&n), S_OK);
    EXPECT_EQ(n, 0);
    // Removing an unknown name is accepted too and leaves both dice named "D" in place.
    ASSERT_EQ(bonder->removeDie(Bstr("unknown").get()), S_OK);
    ASSERT_EQ(bonder->get_DieNumber(&n), S_OK);
    EXPECT_EQ(n, 2);

    ComPtr<ITip> tip, again;
    ASSERT_EQ(bonder->createTip(Bstr("T").get(), tip.put()), S_OK);
    ASSERT_TRUE(tip);
    // Unlike dice, tips have unique names: the second call still answers S_OK but hands back null,
    // and the set below holds "T" once.
    ASSERT_EQ(bonder->createTip(Bstr("T").get(), again.put()), S_OK);
    EXPECT_FALSE(again);
    ComPtr<ISetEnumeration> tips;
    ASSERT_EQ(bonder->getTips(tips.put()), S_OK);
    EXPECT_EQ(names(tips.get(), &ITip::get_Name), std::vector<std::string>{"T"});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(bonder->deleteTip(tip.get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // This is the set fetched before the deletion, not a new one, so it has to follow the bonder's
    // tips instead of being a snapshot of them.
    ASSERT_EQ(tips->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);

    // The order of the rows matters: the last one is refused because the first has already added
    // "Op". The second row shows that the category must match in case, as "operator plus" is
    // refused where "Operator Plus" is accepted.
    const struct {
        const char* name;
        const char* password;
        const char* category;
        bool added;
    } rows[] = {
        {"Op", "pw", "Operator Plus", true},   {"New", "pw", "operator plus", false},
        {"New", "", "Operator", false},        {"Op", "other", "Operator", false},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(bonder->addUser(Bstr(row.name).get(), Bstr(row.password).get(), Bstr(row.category).get(), &ok), S_OK);
        EXPECT_EQ(ok == VARIANT_TRUE, row.added) << row.name << "/" << row.category;
    }
    // Refusing to remove the prepared user shows in the flag, while the call itself answers S_OK.
    // The list read afterwards confirms that the user is still there.
    ASSERT_EQ(bonder->removeUser(Bstr("Quivra").get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<ISetEnumeration> users;
    ASSERT_EQ(bonder->getUsers(users.put()), S_OK);
    EXPECT_EQ(names(users.get(), &IUser::get_Name), (std::vector<std::string>{"Quivra", "Op"}));
}

TEST_F(BonderAcceptanceClient, CarriersOfTypeFollowTheGivenDie)
{
    // Catches the carrier type taken from the first die of the given die's name instead
    // of the given die itself.
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    // Adds a die, sets its "Get Die From" parameter and returns it. The index must equal the
    // number of dice present before the call, because the new die is fetched by position; a lookup
    // by name would return the first of the two dice named "X". As a lambda with a return value it
    // cannot use ASSERT, so null checks guard each further step.
    auto dieOfKind = [&](const char* name, int32_t index, const char* kind) {
        EXPECT_EQ(bonder->addNewDie(Bstr(name).get()), S_OK);
        ComPtr<IDie> die;
        EXPECT_EQ(bonder->getDieByIndex(index, die.put()), S_OK);
        ComPtr<IParams> list;
        if (die) {
            EXPECT_EQ(die->get_GeneralParList(list.put()), S_OK);
        }
        ComPtr<IParameter> p;
        if (list) {
            EXPECT_EQ(list->Find(Bstr("Get Die From").get(), p.put()), S_OK);
        }
        if (p) {
            EXPECT_EQ(p->put_Val(Bstr(kind).get()), S_OK);
        }
        return die;
    };
    // Two waffle carriers and one gel-pack carrier.
    dieOfKind("A", 0, "Waffle");
    dieOfKind("B", 1, "Gel Pack");
    dieOfKind("C", 2, "Waffle");
    // Carriers are given nothing but a name, here the same as that of a die, so the dice and their
    // kinds have to be set up first.
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(bonder->addNewDieCarrier(Bstr(name).get()), S_OK);
    // Two dice of one name, of different kinds.
    ComPtr<IDie> waffle = dieOfKind("X", 3, "Waffle");
    // The order of the two dice named "X" is the point of the test: the waffle die comes first, so
    // a lookup by name would find it for the gel-pack die as well.
    ComPtr<IDie> gelPack = dieOfKind("X", 4, "Gel Pack");
    ASSERT_TRUE(waffle && gelPack);

    int32_t n = -1;
    // Only "B" is a gel-pack carrier, so the answer is 1; going by the first die named "X" would
    // give 2, for "A" and "C".
    ASSERT_EQ(bonder->get_DieCarrierNumberOfType(gelPack.get(), &n), S_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(bonder->get_DieCarrierNumberOfType(waffle.get(), &n), S_OK);
    EXPECT_EQ(n, 2);
    ComPtr<IDieCarrier> carrier;
    // The index counts within the carriers of the given die's type: "B" was the second carrier
    // added but has index 0 here.
    ASSERT_EQ(bonder->getDieCarrierByIndexOfType(gelPack.get(), 0, carrier.put()), S_OK);
    ASSERT_TRUE(carrier);
    Bstr name;
    ASSERT_EQ(carrier->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "B");
}

TEST_F(BonderAcceptanceClient, OptionsAndTheParameterReset)
{
    // Catches IsMTSExist not following "Bond Material Loading", and a reset that leaves an
    // edited value (in memory or in the database).
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ComPtr<IBonder> bonder = bonderOf(equipment.get());
        ASSERT_TRUE(bonder);
        ComPtr<IParams> list = general(bonder.get());
        // Both pairs deduce to the same type, because the string literals decay to pointers
        // despite their different lengths; otherwise they could not share one braced list. The
        // loop ends on "Auto", which leaves an edited value for the reset below to undo.
        for (const auto& [loading, mts] : {std::pair{"Manual", VARIANT_FALSE}, std::pair{"Auto", VARIANT_TRUE}}) {
            put(list.get(), "Bond Material Loading", loading);
            // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a flag left unwritten fails
            // in both rounds.
            VARIANT_BOOL exists = 7;
            ASSERT_EQ(bonder->get_IsMTSExist(&exists), S_OK);
            EXPECT_EQ(exists, mts) << loading;
        }
        put(list.get(), "Overtravel", "9");
        put(list.get(), "Monitor Axes Limits", "Enable");
        ASSERT_EQ(equipment->changeParlist(), S_OK);
        // Fetched again after the reset, so that the values come from the list the bonder hands
        // out now and not from a pointer obtained before it.
        list = general(bonder.get());
        EXPECT_EQ(value(list.get(), "Overtravel"), "5");
        EXPECT_EQ(value(list.get(), "Bond Material Loading"), "Manual");
    }
    // The second start tells a reset that only changed the values in memory from one that also
    // reached the stored data.
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    ComPtr<IParams> list = general(bonder.get());
    EXPECT_EQ(value(list.get(), "Overtravel"), "5");
    EXPECT_EQ(value(list.get(), "Monitor Axes Limits"), "Disable");
    EXPECT_EQ(parameterNames(list.get()).size(), 28u);
}

// Counts the wafer table's events without telling them apart, and counts separately those that
// arrive on a thread other than the one that created the sink. It must therefore be created on the
// GUI thread.
class TableSink final : public _IWaferDeviceEventsSink {
public:
    HRESULT XAxisMoving() override { return seen(); }
    HRESULT XAxisStopped() override { return seen(); }
    HRESULT YAxisMoving() override { return seen(); }
    HRESULT YAxisStopped() override { return seen(); }
    HRESULT TAxisMoving() override { return seen(); }
    HRESULT TAxisStopped() override { return seen(); }
    HRESULT WaferDeviceOff() override { return seen(); }
    HRESULT WaferDeviceOn() override { return seen(); }
    int events = 0;
    int offGui = 0;
    // Filled in when the object is constructed, so it holds the id of the creating thread.
    std::thread::id gui = std::this_thread::get_id();

private:
    HRESULT seen()
    {
        ++events;
        // The comparison adds 1 for a call on another thread and 0 otherwise.
        offGui += std::this_thread::get_id() != gui;
        return S_OK;
    }
};

TEST_F(BonderAcceptanceClient, DevicesAndTheWaferTable)
{
    // Catches device wrappers other than the configuration's for the same devices, and a
    // wafer table handed out unbound or without its events on the GUI thread.
    ComPtr<IEquipment> equipment = startedEquipment();
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ASSERT_TRUE(config);

    ComPtr<IAxis> axis, configAxis;
    ASSERT_EQ(bonder->get_WHAxis(axis.put()), S_OK);
    ASSERT_EQ(config->getAxis(LLD_O_AXIS_WH_Y, configAxis.put()), S_OK);
    ASSERT_TRUE(axis);
    // COM lets one object hand out different interface pointers, so identity is asked through
    // sameObject instead of by comparing the two pointers.
    EXPECT_TRUE(comrt::sameObject(axis.get(), configAxis.get()));
    ASSERT_EQ(bonder->get_PUAxis(axis.put()), S_OK);
    ASSERT_EQ(config->getAxis(LLD_O_AXIS_PU_Y, configAxis.put()), S_OK);
    EXPECT_TRUE(comrt::sameObject(axis.get(), configAxis.get()));
    // Each row pairs a bonder getter with the configurator id that must lead to the same device; a
    // new device of this kind needs only a new row.
    const struct {
        HRESULT (IBonder::*get)(IEff**);
        enLLDObj id;
    } effectors[] = {{&IBonder::get_PUVacuumEff, LLD_O_EFF_PUS_VACUUM}, {&IBonder::get_WHVacuumEff, LLD_O_EFF_WH_VACUUM}};
    for (const auto& row : effectors) {
        ComPtr<IEff> mine, theirs;
        ASSERT_EQ((bonder.get()->*row.get)(mine.put()), S_OK);
        ASSERT_EQ(config->getEffector(row.id, theirs.put()), S_OK);
        // Rules out a null from the bonder before identity is checked, so two missing devices
        // cannot count as a match.
        ASSERT_TRUE(mine);
        EXPECT_TRUE(comrt::sameObject(mine.get(), theirs.get())) << row.id;
    }
    const struct {
        HRESULT (IBonder::*get)(ISen**);
        enLLDObj id;
    } sensors[] = {{&IBonder::get_PUVacuumSen, LLD_O_SEN_PUS_VACUUM}, {&IBonder::get_WHVacuumSen, LLD_O_SEN_WH_VACUUM}};
    for (const auto& row : sensors) {
        ComPtr<ISen> mine, theirs;
        ASSERT_EQ((bonder.get()->*row.get)(mine.put()), S_OK);
        ASSERT_EQ(config->getSensor(row.id, theirs.put()), S_OK);
        ASSERT_TRUE(mine);
        EXPECT_TRUE(comrt::sameObject(mine.get(), theirs.get())) << row.id;
    }

    ComPtr<IWaferDevice> table;
    ASSERT_EQ(bonder->get_WaferDevice(table.put()), S_OK);
    ASSERT_TRUE(table);
    auto sink = comrt::make<TableSink>();
    uint32_t cookie = 0;
    // Subscribes before init, so that events from the initialisation on can reach the sink. The
    // cookie is needed to end the subscription.
    ASSERT_EQ(comrt::advise(table.get(), _IWaferDeviceEvents::iid, sink->identity(), &cookie), S_OK);
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(table->init(&accepted), S_OK);
    ASSERT_EQ(table->Wt(-1), S_OK);
    ASSERT_EQ(table->absMoveX(0.5, &accepted), S_OK);
    EXPECT_EQ(accepted, VARIANT_TRUE);
    // The position is read only after this wait, so that the move to 0.5 is not still under way.
    ASSERT_EQ(table->Wt(-1), S_OK);
    double x = 0.0;
    ASSERT_EQ(table->get_curPosX(&x), S_OK);
    EXPECT_NEAR(x, 0.5, 1e-6);
    // Events need the GUI thread to run its loop, which runUntil does while it waits. The
    // condition is a minimum because init and the move feed the same counter. It also keeps the
    // next check from passing merely because no event arrived.
    ASSERT_TRUE(runUntil([&] { return sink->events >= 2; }));
    EXPECT_EQ(sink->offGui, 0);
    // Ends the subscription while the table and the sink are both still held by this test.
    comrt::unadvise(table.get(), _IWaferDeviceEvents::iid, cookie);
}

}  // namespace
