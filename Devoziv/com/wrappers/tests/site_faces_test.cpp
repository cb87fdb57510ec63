// The sites, the site list and the pick-up site state as the operator program meets them:
// through their wrappers. The client reaches them through the bonder's applications, which
// are not built yet, so the engine and the wrappers run in this process: a real database
// on a temporary data root, the server's classes registered here, and each wrapper made by
// its engine object's getProxy.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/binding.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/carrier_state.h"
#include "engine/db/par_list.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/root/schema.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

// An object of the client's own: no wrapper of this server.
class ClientObject final : public comrt::Object<IUnknown> {};

// Two kinds of reference are in play: ComPtr counts on the wrappers, and Remember and Forget
// counts on the engine objects. A test that reopens the database lets its wrappers go first, then
// calls release() on the engine object, then reopen().
class RecipeObjectsAcceptanceSiteFaces : public equipmenttest::GuiClientTest {
protected:
    RecipeObjectsAcceptanceSiteFaces() : GuiClientTest("sites") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be tested here before more is built on it.
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_SiteParameter, &CLSID_SiteParams, &CLSID_AppPUSitePar, &CLSID_ComCarrierState,
                       &CLSID_Params, &CLSID_Parameter});
        linkEngineSchema();
        ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
        // Set only once InitPOET has returned 0, so that TearDown does not shut down a database
        // engine that never came up.
        m_poetUp = true;
        ASSERT_EQ(PtRoot::CreateBase("LOCAL", "QuivraDB"), 0);
        reopen();
    }
    // Also runs when SetUp stopped half way, hence the two guards. The base is given back before
    // the engine that serves it is shut down.
    void TearDown() override
    {
        if (m_base) PtRoot::UngetBase(m_base);
        if (m_poetUp) DeinitPOET();
    }

    // Closes and opens the database: objects are read from storage afresh. The test has
    // given back everything it held.
    void reopen()
    {
        // On the first call, from SetUp, m_base is still null and this function only opens.
        if (m_base) PtRoot::UngetBase(m_base);
        // Cleared before the new open, so that an open that fails without setting it leaves no
        // stale base for TearDown to give back a second time.
        m_base = nullptr;
        ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", m_base), 0);
    }

    // A stored list of new sites of these names (a pick-up site for a name starting "PU").
    SiteParams* newList(const std::vector<std::string>& names)
    {
        // The list is returned with the reference taken by Remember, which the tests give back
        // through release().
        auto* list = new SiteParams;
        list->Remember();
        EXPECT_EQ(list->Assign(m_base), 0);
        for (const std::string& name : names) {
            // rfind with position 0 can match only at the start of the name: "PU" and "PU 1"
            // become pick-up sites, while "other" or "S" become plain ones.
            SiteParameter* site =
                name.rfind("PU", 0) == 0 ? new AppPUSitePar(name.c_str()) : new SiteParameter(name.c_str());
            list->append(site);
        }
        EXPECT_EQ(list->Store(3), 0);
        return list;
    }
    // Gives null when the load fails or when the stored object is not a T. The tests give a loaded
    // object back with release().
    template <class T>
    T* load(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0) return nullptr;
        return dynamic_cast<T*>(obj);
    }
    // Forget is repeated until it no longer reports a count above zero, so every remaining
    // reference goes, not just one: with two left, the first call reports 1 and the loop goes on,
    // the second reports 0 and ends it. The pointer must not be used afterwards. Null is accepted.
    static void release(PtObject* obj)
    {
        while (obj && obj->Forget() > 0) {
        }
    }

    // Gives an empty pointer when Item fails or hands back anything but an object, such as the
    // VT_EMPTY of an index out of range.
    static ComPtr<ISiteParameter> item(ISiteParams* list, int32_t index)
    {
        comrt::Variant v;
        ComPtr<ISiteParameter> site;
        if (list->Item(index, v.put()) != S_OK || v.get()->vt != VT_DISPATCH || !v.get()->pdispVal) return site;
        // QueryInterface adds a reference for the caller, so the site stays valid after the
        // variant is gone.
        v.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
        return site;
    }
    // A null site or a failed read gives "?", which shows up in a comparison of names instead of
    // crashing the test.
    static std::string nameOf(ISiteParameter* site)
    {
        BSTR name = nullptr;
        if (!site || site->get_Name(&name) != S_OK) return "?";
        std::string text = comrt::utf8FromBstr(name);
        // The string returned by get_Name belongs to the caller, and is freed once its text has
        // been copied.
        SysFreeString(name);
        return text;
    }
    // A position whose site cannot be read appears as "?" and keeps its place, so the result
    // always has as many entries as Count reported. If Count fails without writing n, the result
    // is empty.
    static std::vector<std::string> names(ISiteParams* list)
    {
        int32_t n = 0;
        list->Count(&n);
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(nameOf(item(list, i).get()));
        return out;
    }

    equipmenttest::InProcessClasses m_classes;
    // Null while no base is open; reopen() and TearDown rely on that to know whether there is one
    // to give back.
    PtBase* m_base = nullptr;
    bool m_poetUp = false;
};

// Fault caught: a pick-up site's reduced members writing the caller's variable (or the
// site), its _setPointer rebinding the wrapper, or its two faces being two objects.
TEST_F(RecipeObjectsAcceptanceSiteFaces, APickUpSiteLeavesTheMembersItDoesNotAnswerAsPassed)
{
    SiteParams* list = newList({"PU 1"});
    // The engine's own Item hands out a reference, which the Forget near the end of the test gives
    // back.
    auto* engine = dynamic_cast<AppPUSitePar*>(list->Item(0));
    ASSERT_NE(engine, nullptr);
    // The engine object gets real values for members that its wrapper is expected not to answer.
    // They differ from the values the test presets below, so a getter that did answer would be
    // noticed.
    engine->putX(2.5);
    engine->setCorrected(1, 2, 3, 4, 0.5);
    engine->putWidth(3);
    engine->putHeight(4);
    engine->putPreBondAlignEnabled(1);
    ASSERT_EQ(engine->setAligned(), 0);
    ComPtr<ISiteParams> sites = ComPtr<ISiteParams>::adopt(list->getProxy());
    ComPtr<ISiteParameter> site = item(sites.get(), 0);
    ASSERT_TRUE(site);
    ComPtr<IAppPUSitePar> pickup;
    ASSERT_EQ(site->QueryInterface(IAppPUSitePar::iid, pickup.putVoid()), S_OK) << "a pick-up site comes as its own coclass";
    ComPtr<IAppPUSitePar> direct = ComPtr<IAppPUSitePar>::adopt(engine->getAppProxy());
    // Both pointers are held at the same time and have the same interface type, so equal addresses
    // mean one object reached by two ways: through the list and from the engine object.
    EXPECT_EQ(direct.get(), pickup.get()) << "one wrapper per site";

    // The calls go through ISiteParameter, the interface of plain sites, because a client walking
    // a list meets a pick-up site through it.
    const struct {
        const char* name;
        std::function<HRESULT(ISiteParameter*, double*)> read;
    } numbers[] = {
        {"CorrectX", [](ISiteParameter* s, double* v) { return s->get_CorrectX(v); }},
        {"CorrectY", [](ISiteParameter* s, double* v) { return s->get_CorrectY(v); }},
        {"CorrectZ", [](ISiteParameter* s, double* v) { return s->get_CorrectZ(v); }},
        {"CorrectT", [](ISiteParameter* s, double* v) { return s->get_CorrectT(v); }},
        {"Width", [](ISiteParameter* s, double* v) { return s->get_Width(v); }},
        {"Height", [](ISiteParameter* s, double* v) { return s->get_Height(v); }},
    };
    for (const auto& row : numbers) {
        // No value set on the engine above is -77.5, so the number survives only if the getter
        // returns S_OK without writing to it.
        double value = -77.5;
        EXPECT_EQ(row.read(site.get(), &value), S_OK) << row.name;
        EXPECT_EQ(value, -77.5) << row.name;
    }
    const struct {
        const char* name;
        std::function<HRESULT(ISiteParameter*, VARIANT_BOOL*)> read;
    } flags[] = {
        {"Aligned", [](ISiteParameter* s, VARIANT_BOOL* v) { return s->get_Aligned(v); }},
        {"AlignTaught", [](ISiteParameter* s, VARIANT_BOOL* v) { return s->get_AlignTaught(v); }},
        {"RefPointTaught", [](ISiteParameter* s, VARIANT_BOOL* v) { return s->get_RefPointTaught(v); }},
        {"isDimTaught", [](ISiteParameter* s, VARIANT_BOOL* v) { return s->get_isDimTaught(v); }},
        {"PreBondAlignEnabled", [](ISiteParameter* s, VARIANT_BOOL* v) { return s->get_PreBondAlignEnabled(v); }},
    };
    for (const auto& row : flags) {
        // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes either one
        // is caught.
        VARIANT_BOOL value = 5;
        EXPECT_EQ(row.read(site.get(), &value), S_OK) << row.name;
        EXPECT_EQ(value, 5) << row.name;
    }
    // A marker address that is compared but never followed. It is kept in a raw pointer because a
    // ComPtr would try to release it.
    auto* kept = reinterpret_cast<IVision*>(0x10);
    EXPECT_EQ(site->get_Vision(&kept), S_OK);
    EXPECT_EQ(kept, reinterpret_cast<IVision*>(0x10));

    // These puts report success and drop the value: the engine keeps the width 3 and the flag 1
    // given to it above, not 9 and false.
    EXPECT_EQ(site->put_Width_site(9), S_OK);
    EXPECT_EQ(site->put_PreBondAlignEnabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(engine->getWidth(), 3);
    EXPECT_EQ(engine->getPreBondAlignEnabled(), 1);

    double x = 0;
    EXPECT_EQ(site->get_X(&x), S_OK);
    EXPECT_EQ(x, 2.5) << "X works as on any site";
    SiteParams* other = newList({"other"});
    EXPECT_EQ(site->_setPointer(reinterpret_cast<int32_t*>(other)), E_NOTIMPL);
    EXPECT_EQ(nameOf(site.get()), "PU 1") << "_setPointer rebound the wrapper";
    ComPtr<ISetEnumeration> states;
    EXPECT_EQ(pickup->GetComCarrierStates(nullptr), E_POINTER);
    ASSERT_EQ(pickup->GetComCarrierStates(states.put()), S_OK);
    ASSERT_TRUE(states);
    // Starts at -1 so that the expected 0 has to come from get_Count.
    int32_t count = -1;
    EXPECT_EQ(states->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0) << "a new pick-up site has no carrier states";
    states = nullptr;

    // The wrappers go before the engine objects behind them, since release() below drops whatever
    // counts are left.
    site = nullptr;
    pickup = nullptr;
    direct = nullptr;
    sites = nullptr;
    engine->Forget();
    release(other);
    release(list);
}

// Fault caught: Item out of range handing out something (or leaving the caller's old
// value), InsertPar misplacing a site or adding one it refused, the alias lookup giving a
// later site, removals taking the wrong sites, a walk out of order.
TEST_F(RecipeObjectsAcceptanceSiteFaces, TheSiteListAnswersByIndexAliasAndWalk)
{
    SiteParams* list = newList({"A", "B", "A", "PU"});
    ComPtr<ISiteParams> sites = ComPtr<ISiteParams>::adopt(list->getProxy());
    ASSERT_TRUE(sites);
    int32_t count = 0;
    ASSERT_EQ(sites->Count(&count), S_OK);
    EXPECT_EQ(count, 4);
    // With four sites the valid indexes are 0 to 3, so 4 is the first one past the end. The
    // variant starts as the integer 5, so VT_EMPTY shows that Item cleared the old value and did
    // not merely skip the call.
    for (int32_t index : {-1, 4, 1000}) {
        comrt::Variant v = comrt::Variant::i4(5);
        EXPECT_EQ(sites->Item(index, v.put()), S_OK);
        EXPECT_EQ(v.get()->vt, VT_EMPTY) << index;
    }
    // Both temporaries live until the comparison is done, so a second wrapper could not pass by
    // reusing the address of a freed first one.
    EXPECT_EQ(item(sites.get(), 1).get(), item(sites.get(), 1).get()) << "one wrapper per site";

    comrt::Bstr n("N"), far("far"), a("A"), alias("x"), none("none");
    // "N" goes in front of the four sites. Index 99 lies beyond the list: the call still answers
    // S_OK but adds nothing, so five names are expected and "far" is not among them.
    ASSERT_EQ(sites->InsertPar(n.get(), 0), S_OK);
    ASSERT_EQ(sites->InsertPar(far.get(), 99), S_OK);
    EXPECT_EQ(names(sites.get()), (std::vector<std::string>{"N", "A", "B", "A", "PU"}));

    // Index 2 is now "B" and index 3 the second "A". Both get the alias "x", and the lookup must
    // return the earlier one, "B".
    ASSERT_EQ(item(sites.get(), 2)->put_alias(alias.get()), S_OK);
    ASSERT_EQ(item(sites.get(), 3)->put_alias(alias.get()), S_OK);
    ComPtr<ISiteParameter> byAlias;
    ASSERT_EQ(sites->GetSiteParByAlias(alias.get(), byAlias.put()), S_OK);
    EXPECT_EQ(byAlias.get(), item(sites.get(), 2).get());
    // Preset to a marker so that the null for an unknown alias has to be written by the call.
    auto* missing = reinterpret_cast<ISiteParameter*>(0x10);
    ASSERT_EQ(sites->GetSiteParByAlias(none.get(), &missing), S_OK);
    EXPECT_EQ(missing, nullptr);

    // Only "B" goes, although the second "A" has the same alias. RemoveByName differs: it takes
    // both sites named "A" in one call.
    ASSERT_EQ(sites->RemoveByAlias(alias.get()), S_OK);
    EXPECT_EQ(names(sites.get()), (std::vector<std::string>{"N", "A", "A", "PU"})) << "only the first of the alias";
    ASSERT_EQ(sites->RemoveByName(a.get()), S_OK);
    EXPECT_EQ(names(sites.get()), (std::vector<std::string>{"N", "PU"}));
    // Index 7 is out of range for the two sites left; it answers S_OK and removes nothing. Index 0
    // then takes "N".
    ASSERT_EQ(sites->Remove(7), S_OK);
    ASSERT_EQ(sites->Remove(0), S_OK);
    EXPECT_EQ(names(sites.get()), (std::vector<std::string>{"PU"}));

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(sites->_NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(unknown->QueryInterface(IEnumVARIANT::iid, walk.putVoid()), S_OK);
    ASSERT_EQ(sites->InsertPar(n.get(), 0), S_OK);  // a live walk sees it
    std::vector<std::string> walked;
    // Next stops returning S_OK with one item at the end of the list. A failure ends the loop as
    // well, and then shows as a list of names that is too short. The variant is new in each round,
    // so no reference of the previous item is overwritten.
    for (;;) {
        comrt::Variant v;
        uint32_t fetched = 0;
        if (walk->Next(1, v.put(), &fetched) != S_OK || fetched != 1) break;
        ComPtr<ISiteParameter> s;
        v.get()->pdispVal->QueryInterface(ISiteParameter::iid, s.putVoid());
        walked.push_back(nameOf(s.get()));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"N", "PU"}));
    ASSERT_EQ(sites->Clear(), S_OK);
    ASSERT_EQ(sites->Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    // The enumerator and the wrappers are let go before the list. byAlias still holds the wrapper
    // of "B", which left the list at RemoveByAlias.
    walk = nullptr;
    unknown = nullptr;
    byAlias = nullptr;
    sites = nullptr;
    release(list);
}

// Fault caught: put_currentSiteName left in memory only, a plain put written to the
// database before the owner saves, Save or the changed flag not covering the sites.
TEST_F(RecipeObjectsAcceptanceSiteFaces, CurrentSiteNameIsStoredAtOnceAnUnsavedXIsNot)
{
    SiteParams* list = newList({"A", "B"});
    // Taken while the object is alive; after the reopen it is the one way back to the stored list.
    const int64_t id = list->GetID();
    {
        ComPtr<ISiteParams> sites = ComPtr<ISiteParams>::adopt(list->getProxy());
        VARIANT_BOOL changed = 5;
        ASSERT_EQ(sites->IsChanged(&changed), S_OK);
        EXPECT_EQ(changed, VARIANT_FALSE);
        // The put is made on a site, yet the list must report the change: its flag covers its
        // sites.
        ASSERT_EQ(item(sites.get(), 0)->put_X(7.5), S_OK);
        ASSERT_EQ(sites->IsChanged(&changed), S_OK);
        EXPECT_EQ(changed, VARIANT_TRUE);
        comrt::Bstr sub("sub 4");
        // Made on the other site than put_X, so that storing this name at once does not have to
        // store the unsaved X with it.
        ASSERT_EQ(item(sites.get(), 1)->put_currentSiteName(sub.get()), S_OK);
    }
    // The block above has ended the wrappers, so the list can go and the next load reads the
    // stored state rather than the object in memory.
    release(list);
    reopen();
    list = load<SiteParams>(id);
    ASSERT_NE(list, nullptr);
    {
        ComPtr<ISiteParams> sites = ComPtr<ISiteParams>::adopt(list->getProxy());
        // Starts at -1 so that the 0.0 of a never saved X has to come from the database object.
        double x = -1;
        ASSERT_EQ(item(sites.get(), 0)->get_X(&x), S_OK);
        EXPECT_EQ(x, 0.0) << "put_X reached the database without a save";
        BSTR text = nullptr;
        ASSERT_EQ(item(sites.get(), 1)->get_currentSiteName(&text), S_OK);
        EXPECT_EQ(comrt::utf8FromBstr(text), "sub 4");
        SysFreeString(text);
        // Second half of the check: the same kind of put, now followed by Save, must clear the
        // flag and survive the reopen below.
        ASSERT_EQ(item(sites.get(), 0)->put_X(8.5), S_OK);
        ASSERT_EQ(sites->Save(), S_OK);
        VARIANT_BOOL changed = 5;
        ASSERT_EQ(sites->IsChanged(&changed), S_OK);
        EXPECT_EQ(changed, VARIANT_FALSE);
    }
    release(list);
    reopen();
    list = load<SiteParams>(id);
    SiteParameter* a = list->Item(0);
    EXPECT_EQ(a->getX(), 8.5) << "Save stores the sites";
    a->Forget();
    release(list);
}

// Fault caught: the size counted as taught with one side, the site face answering the
// site's own theta or teaching flag (or taking writes), the engine address of another
// object, a vision put replacing the controller, 1 read as true.
TEST_F(RecipeObjectsAcceptanceSiteFaces, ASiteAnswersItsSizeAndItsSiteFace)
{
    SiteParams* list = newList({"S"});
    SiteParameter* engine = list->Item(0);
    // Gives the engine a theta that the ISite face must not show: the face is expected to answer
    // 0.0.
    engine->putTheta(1.5);
    ComPtr<ISiteParameter> site = ComPtr<ISiteParameter>::adopt(engine->getProxy());
    ComPtr<ISite> face;
    ASSERT_EQ(site->QueryInterface(ISite::iid, face.putVoid()), S_OK);

    VARIANT_BOOL flag = 5;
    ASSERT_EQ(site->put_Width_site(2.0), S_OK);
    ASSERT_EQ(site->get_isDimTaught(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE) << "width alone";
    ASSERT_EQ(site->put_Height_site(3.0), S_OK);
    ASSERT_EQ(site->get_isDimTaught(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // The flag also stayed down through the putTheta made directly on the engine. It is up at the
    // end of the test, after put_Enabled and SetFirstRefPoint.
    EXPECT_FALSE(engine->IsChanged()) << "the size puts do not mark the site changed";

    double theta = -1;
    ASSERT_EQ(face->get_theta(&theta), S_OK);
    EXPECT_EQ(theta, 0.0);
    // Accepted with S_OK but without effect: the engine still has 1.5, not 2.0.
    ASSERT_EQ(face->put_theta(2.0), S_OK);
    EXPECT_EQ(engine->getTheta(), 1.5);
    ASSERT_EQ(face->put_TeachingULC(VARIANT_TRUE), S_OK);
    // The flag holds VARIANT_TRUE from the size check above, so the expected false must be written
    // by this call.
    ASSERT_EQ(face->get_TeachingULC(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    int32_t* address = nullptr;
    ASSERT_EQ(face->_getPointer(&address), S_OK);
    // The face gives the address of the Site part of the object, so it is cast back to Site and to
    // nothing else. Where a class has several bases, that address can differ from the one of the
    // whole SiteParameter; the static_cast makes the same adjustment.
    EXPECT_EQ(reinterpret_cast<Site*>(address), static_cast<Site*>(engine));

    comrt::ComPtr<IVision> vision, again;
    ASSERT_EQ(site->get_Vision(vision.put()), S_OK);
    ASSERT_EQ(site->get_Vision(again.put()), S_OK);
    ASSERT_TRUE(vision);
    EXPECT_EQ(vision.get(), again.get()) << "one wrapper per controller";
    ::Vision* bound = nullptr;
    ASSERT_EQ(comrt::resolveEngineObject<::Vision>(vision.get(), &bound), S_OK);
    EXPECT_EQ(bound, engine->getVision()) << "the site's own controller";

    // 1 is non-zero but is not VARIANT_TRUE, which is -1, so the wrapper must store it as false.
    ASSERT_EQ(site->put_Enabled(1), S_OK);
    ASSERT_EQ(site->get_Enabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE) << "only -1 is true";
    ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(site->get_Enabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(site->SetFirstRefPoint(1.5, 2.5), S_OK);
    double rx = 0, ry = 0;
    ASSERT_EQ(site->GetFirstRefPoint(&rx, &ry), S_OK);
    EXPECT_EQ(std::vector<double>({rx, ry}), std::vector<double>({1.5, 2.5}));
    EXPECT_TRUE(engine->IsChanged());

    face = nullptr;
    site = nullptr;
    engine->Forget();
    release(list);
}

// Fault caught: put_DieIdx left in memory only, put_AutoNumber written at once, the face
// counting dice differently from the engine.
TEST_F(RecipeObjectsAcceptanceSiteFaces, ACarrierStateStoresItsIndexAtOnceAndNotItsAutoNumber)
{
    auto* state = new CarrierState("waffle");
    state->Remember();
    ASSERT_EQ(state->Assign(m_base), 0);
    ASSERT_EQ(state->Store(3), 0);
    const int64_t id = state->GetID();
    {
        ComPtr<IComCarrierState> face = ComPtr<IComCarrierState>::adopt(state->getProxy());
        ASSERT_TRUE(face);
        VARIANT_BOOL empty = 5;
        ASSERT_EQ(face->get_Empty(&empty), S_OK);
        EXPECT_EQ(empty, VARIANT_TRUE);
        int32_t left = -1;
        ASSERT_EQ(face->get_LeftDice(&left), S_OK);
        EXPECT_EQ(left, 0) << "no carrier";
        IDieCarrier* carrier = reinterpret_cast<IDieCarrier*>(0x10);
        ASSERT_EQ(face->get_DieCarrier(&carrier), S_OK);
        EXPECT_EQ(carrier, nullptr);
        int32_t* address = nullptr;
        ASSERT_EQ(face->_getPointer(&address), S_OK);
        EXPECT_EQ(reinterpret_cast<CarrierState*>(address), state);
        // The index is put while the number is still 0, so the immediate store cannot carry the 9
        // into the database. After the reopen the index must be 3 and the number 0.
        ASSERT_EQ(face->put_DieIdx(3), S_OK);
        ASSERT_EQ(face->put_AutoNumber(9), S_OK);
        int32_t number = 0;
        // Reading 9 here shows that the put did reach the object, so the 0 found after the reopen
        // means "not stored" and not "ignored".
        ASSERT_EQ(face->get_AutoNumber(&number), S_OK);
        EXPECT_EQ(number, 9);
    }
    release(state);
    reopen();
    state = load<CarrierState>(id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getDieIdx(), 3);
    EXPECT_EQ(state->getAutoNumber(), 0);
    release(state);
}

// Fault caught: a null argument or an object of another origin taken as a vision
// controller, null outputs written through, unbound or detached wrappers reaching a site;
// and any of these changing the site.
TEST_F(RecipeObjectsAcceptanceSiteFaces, NullAndForeignArgumentsAreRefusedAndChangeNothing)
{
    SiteParams* list = newList({"S", "PU"});
    SiteParameter* plainSite = list->Item(0);
    // A known value to compare with after the refused calls: any of them that reached the site
    // could disturb it.
    plainSite->putX(4.5);
    ComPtr<ISiteParams> sites = ComPtr<ISiteParams>::adopt(list->getProxy());
    ComPtr<ISiteParameter> site = item(sites.get(), 0), pickup = item(sites.get(), 1);
    ComPtr<ISite> face;
    ASSERT_EQ(site->QueryInterface(ISite::iid, face.putVoid()), S_OK);
    // This state and the parameter list below are never assigned to a base, so they live in memory
    // only.
    auto* state = new CarrierState("s");
    state->Remember();
    ComPtr<IComCarrierState> carrierState = ComPtr<IComCarrierState>::adopt(state->getProxy());
    ParList* params = new ParList;
    params->Remember();
    ComPtr<IParams> otherKind = ComPtr<IParams>::adopt(params->getProxy());
    ComPtr<ClientObject> foreign = comrt::make<ClientObject>();
    ASSERT_TRUE(sites && site && pickup && face && carrierState && otherKind);
    // Neither object implements IVision; the casts only get the pointers past the type check. The
    // callee has to find out where an object comes from before it calls any IVision method on it.
    auto* foreignVision = reinterpret_cast<IVision*>(foreign->identity());
    auto* otherVision = reinterpret_cast<IVision*>(otherKind.get());
    ComPtr<ISiteParameter> unbound;
    // Created by class instead of by getProxy, the wrapper has no engine object behind it, and its
    // members must answer E_UNEXPECTED.
    ASSERT_EQ(CoCreateInstance(CLSID_SiteParameter, nullptr, CLSCTX_INPROC_SERVER, ISiteParameter::iid,
                               unbound.putVoid()),
              S_OK);
    ASSERT_TRUE(unbound);

    double d = 0;
    const struct {
        const char* name;
        // The calls capture by reference and run in the loop below, not while the table is built,
        // so the wrappers must stay held until then.
        std::function<HRESULT()> call;
        HRESULT expected;
    } rows[] = {
        {"site: null vision", [&] { return site->put_Vision(nullptr); }, E_POINTER},
        {"site: vision of the client", [&] { return site->put_Vision(foreignVision); }, E_INVALIDARG},
        {"site: server object of another kind", [&] { return site->put_Vision(otherVision); }, E_INVALIDARG},
        {"pick-up site: null vision", [&] { return pickup->put_Vision(nullptr); }, E_POINTER},
        {"pick-up site: vision of the client", [&] { return pickup->put_Vision(foreignVision); }, E_INVALIDARG},
        {"site: null X", [&] { return site->get_X(nullptr); }, E_POINTER},
        {"site: null vision out", [&] { return site->get_Vision(nullptr); }, E_POINTER},
        {"site: null reference point", [&] { return site->GetFirstRefPoint(nullptr, &d); }, E_POINTER},
        {"site: null name", [&] { return site->get_Name(nullptr); }, E_POINTER},
        {"site: bind to null", [&] { return site->_setPointer(nullptr); }, E_POINTER},
        {"site face: null address", [&] { return face->_getPointer(nullptr); }, E_POINTER},
        {"site face: null theta", [&] { return face->get_theta(nullptr); }, E_POINTER},
        {"list: null item", [&] { return sites->Item(0, nullptr); }, E_POINTER},
        {"list: null count", [&] { return sites->Count(nullptr); }, E_POINTER},
        {"list: null alias result", [&] { return sites->GetSiteParByAlias(nullptr, nullptr); }, E_POINTER},
        {"list: null changed", [&] { return sites->IsChanged(nullptr); }, E_POINTER},
        {"list: null walk", [&] { return sites->_NewEnum(nullptr); }, E_POINTER},
        {"state: null name", [&] { return carrierState->get_Name(nullptr); }, E_POINTER},
        {"state: null carrier", [&] { return carrierState->get_DieCarrier(nullptr); }, E_POINTER},
        {"state: null address", [&] { return carrierState->_getPointer(nullptr); }, E_POINTER},
        {"unbound site", [&] { return unbound->get_X(&d); }, E_UNEXPECTED},
        {"unbound site put", [&] { return unbound->put_X(1.0); }, E_UNEXPECTED},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.name;
    // The one count left is the test's own, so a refused put_Vision must not keep a reference.
    EXPECT_EQ(foreign->refCount(), 1u) << "the foreign object was kept";
    EXPECT_EQ(nameOf(site.get()), "S");
    ASSERT_EQ(site->get_X(&d), S_OK);
    EXPECT_EQ(d, 4.5);
    // The controller still has its own name, so none of the refused put_Vision calls put another
    // in its place.
    EXPECT_EQ(plainSite->getVision()->getName().str(), "Vision Controller");

    // A wrapper whose state went answers E_UNEXPECTED instead of reaching freed memory.
    carrierState->AddRef();
    // The extra AddRef belongs to this raw pointer: it keeps the wrapper alive when the ComPtr
    // lets go, and the Release below gives it back. Only the engine object goes away in between.
    IComCarrierState* orphan = carrierState.get();
    carrierState = nullptr;
    release(state);
    int32_t index = 0;
    EXPECT_EQ(orphan->get_DieIdx(&index), E_UNEXPECTED);
    orphan->Release();

    // otherKind has to go before release(params), and the site wrappers before release(list).
    // plainSite came from the engine's Item and gives its own reference back with Forget.
    face = nullptr;
    site = nullptr;
    pickup = nullptr;
    sites = nullptr;
    otherKind = nullptr;
    unbound = nullptr;
    plainSite->Forget();
    release(params);
    release(list);
}

}  // namespace
