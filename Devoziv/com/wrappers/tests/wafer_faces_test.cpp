// The faces of the wafer and its map's elements with the engine in this process (the client
// reaches wafers through the bonder's collections): IWafer, the carrier face IDieCarrier and
// the site face ISite of one wrapper, IWaferElement and the map's enumerator.

#include "client_fixture.h"
#include "com/devoziv_lib_classes.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/equipment_session.h"
#include "engine/db/wafer.h"
#include "in_process_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using comrt::ComPtr;

namespace {

// Gives each test a stored wafer named W1 and its wrapper in m_face. The tests act through the
// wrapper and check the result on the engine object or through another face of the same wafer.
class WaferAndApplicationAcceptanceWaferFaces : public equipmenttest::GuiClientTest {
protected:
    WaferAndApplicationAcceptanceWaferFaces() : GuiClientTest("wafer") {}

    void SetUp() override
    {
        GuiClientTest::SetUp();
        // A fatal assertion inside a called function ends only that function, so SetUp has to look
        // for the failure itself and stop before it builds on a half-made fixture.
        if (HasFatalFailure()) return;
        m_classes.add({&CLSID_Params, &CLSID_Parameter, &CLSID_Wafer, &CLSID_WaferElement, &CLSID_WaferElementEnum});
        if (HasFatalFailure()) return;
        m_session = std::make_unique<EquipmentSession>();
        m_base = engine::mainDatabase();
        ASSERT_NE(m_base, nullptr);
        m_wafer = new Wafer(PtString("W1"));
        // The fixture's own reference keeps the raw pointer valid for the whole test; TearDown
        // gives it back with Forget.
        m_wafer->Remember();
        ASSERT_EQ(m_wafer->Assign(m_base), 0);
        ASSERT_EQ(m_wafer->Store(3), 0);
        m_face = ComPtr<IWafer>::adopt(m_wafer->getWaferProxy());
        ASSERT_TRUE(m_face);
    }
    void TearDown() override
    {
        // The wrapper goes first, then the reference to the wafer, and the session last. TearDown
        // also runs when SetUp stopped early, so m_wafer can still be null here.
        m_face = {};
        if (m_wafer) m_wafer->Forget();
        m_session.reset();
    }

    // The X of every element the map's enumerator lists, in order.
    std::vector<double> mapX()
    {
        ComPtr<ISetEnumeration> map;
        EXPECT_EQ(m_face->get_map(map.put()), S_OK);
        std::vector<double> xs;
        if (!map) return xs;
        // If the count cannot be read it stays -1 and the loop lists nothing.
        int32_t count = -1;
        EXPECT_EQ(map->get_Count(&count), S_OK);
        for (int32_t i = 0; i < count; ++i) {
            VARIANT index{};
            index.vt = VT_I4;
            index.lVal = i;
            VARIANT item{};
            EXPECT_EQ(map->Item(index, &item), S_OK);
            ComPtr<IWaferElement> e;
            if (item.vt == VT_DISPATCH && item.pdispVal)
                item.pdispVal->QueryInterface(IWaferElement::iid, e.putVoid());
            // Releases the reference that came with the item; e holds its own from QueryInterface
            // and stays usable.
            VariantClear(&item);
            // An item that is no wafer element is listed as -1, so it keeps its place and the
            // comparison in the test shows where it was.
            double x = -1;
            if (e) {
                EXPECT_EQ(e->get_X(&x), S_OK);
            }
            xs.push_back(x);
        }
        return xs;
    }

    equipmenttest::InProcessClasses m_classes;
    std::unique_ptr<EquipmentSession> m_session;
    PtBase* m_base = nullptr;
    Wafer* m_wafer = nullptr;
    ComPtr<IWafer> m_face;
};

// Catches an element added to another map than the enumerated one, and a CurrentWaferMap
// other than 0 or -1 taken as the first map.
TEST_F(WaferAndApplicationAcceptanceWaferFaces, AddedElementsAreListedLastOnTheCurrentMap)
{
    ASSERT_EQ(m_face->AddWaferElement(1, 0, BIN_CODE_GOOD_DIE), S_OK);
    ASSERT_EQ(m_face->AddWaferElement(2, 0, BIN_CODE_DEFECTIVE_DIE), S_OK);
    EXPECT_EQ(mapX(), (std::vector<double>{1, 2}));

    // 5 is neither VARIANT_FALSE nor VARIANT_TRUE, yet it selects the second map and reads back as
    // VARIANT_TRUE. That map starts empty although the first already holds two elements.
    ASSERT_EQ(m_face->put_CurrentWaferMap(5), S_OK);
    VARIANT_BOOL current = VARIANT_FALSE;
    EXPECT_EQ(m_face->get_CurrentWaferMap(&current), S_OK);
    EXPECT_EQ(current, VARIANT_TRUE);
    EXPECT_EQ(mapX(), std::vector<double>{});
    ASSERT_EQ(m_face->AddWaferElement(7, 0, BIN_CODE_GOOD_DIE), S_OK);
    EXPECT_EQ(mapX(), std::vector<double>{7});
    EXPECT_EQ(m_wafer->m_map1.GetNum(), 2u);
    EXPECT_EQ(m_wafer->m_map2.GetNum(), 1u);
    ComPtr<IWaferElement> first;
    // The index counts on the current map too: 0 gives the element with X 7 from the second map,
    // not X 1 from the first.
    ASSERT_EQ(m_face->GetElementByIndex(0, first.put()), S_OK);
    ASSERT_TRUE(first);
    double x = 0;
    EXPECT_EQ(first->get_X(&x), S_OK);
    EXPECT_EQ(x, 7);
}

// Catches lookups that fail, or hand out something, where nothing matches.
TEST_F(WaferAndApplicationAcceptanceWaferFaces, LookupsThatFindNothingGiveNullAndSucceed)
{
    ASSERT_EQ(m_face->AddWaferElement(10, 20, BIN_CODE_GOOD_DIE), S_OK);
    // A junk address shows that the call really writes null. It is kept in a raw pointer because a
    // ComPtr would try to release it.
    IWaferElement* none = reinterpret_cast<IWaferElement*>(0x1);
    EXPECT_EQ(m_face->get_Element(30, 30, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    none = reinterpret_cast<IWaferElement*>(0x1);
    EXPECT_EQ(m_face->GetElementByIndex(1, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    ComPtr<IWaferElement> found;
    // The lookup need not be exact: 10.4 and 19.6 are each 0.4 away from the stored 10 and 20 and
    // still find the element.
    EXPECT_EQ(m_face->get_Element(10.4, 19.6, found.put()), S_OK);
    ASSERT_TRUE(found);
    double y = 0;
    EXPECT_EQ(found->get_Y(&y), S_OK);
    EXPECT_EQ(y, 20);
}

// Catches the carrier face of a wafer answering the cavity or pitch members, a second
// binding through it, and a site face on another object.
TEST_F(WaferAndApplicationAcceptanceWaferFaces, TheCarrierAndSiteFacesAreTheWafersOwn)
{
    ComPtr<IDieCarrier> carrier = ComPtr<IDieCarrier>::adopt(m_wafer->getProxy());
    ASSERT_TRUE(carrier);
    ComPtr<IWafer> sameWafer;
    ASSERT_EQ(carrier->QueryInterface(IWafer::iid, sameWafer.putVoid()), S_OK);
    EXPECT_EQ(sameWafer.get(), m_face.get());

    // Real pitches are set first, so a carrier getter that passed them on would overwrite 123 with
    // 2 or 3. Each carrier call succeeds without writing its out value, and the width of 9 put
    // through it does not come back either.
    ASSERT_EQ(m_face->SetPitchCoordinates(2, 3), S_OK);
    double untouched = 123;
    EXPECT_EQ(carrier->get_XPitch(&untouched), S_OK);
    EXPECT_EQ(carrier->get_YPitch(&untouched), S_OK);
    EXPECT_EQ(carrier->get_CavityLength(&untouched), S_OK);
    EXPECT_EQ(carrier->put_CavityWidth(9), S_OK);
    EXPECT_EQ(carrier->get_CavityWidth(&untouched), S_OK);
    EXPECT_EQ(untouched, 123);
    double px = 0, py = 0;
    EXPECT_EQ(m_face->GetPitchCoordinates(&px, &py), S_OK);
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, 3);

    // Even the address of the wafer already bound is refused, so the carrier face cannot be used
    // to bind the wrapper again.
    EXPECT_EQ(carrier->_setPointer(reinterpret_cast<int32_t*>(static_cast<DieCarrier*>(m_wafer))), E_NOTIMPL);
    BSTR name = nullptr;
    ASSERT_EQ(carrier->get_Name(&name), S_OK);
    EXPECT_EQ(comrt::utf8FromBstr(name), "W1");
    SysFreeString(name);
    DIE_CARRIERS_TYPE type = DIE_CARRIER_WAFFLE;
    EXPECT_EQ(carrier->get_Type(&type), S_OK);
    EXPECT_EQ(type, DIE_CARRIER_WAFER);

    ComPtr<ISite> site;
    ASSERT_EQ(m_face->QueryInterface(ISite::iid, site.putVoid()), S_OK);
    // Starts as true so that the getter has to write false. Only from a known untaught state does
    // the later true prove that setting theta through the site face reached the same wafer.
    VARIANT_BOOL taught = VARIANT_TRUE;
    ASSERT_EQ(carrier->get_AlignTaught(&taught), S_OK);
    ASSERT_EQ(taught, VARIANT_FALSE);
    ASSERT_EQ(site->put_theta(1.5), S_OK);
    double theta = 0;
    EXPECT_EQ(site->get_theta(&theta), S_OK);
    EXPECT_EQ(theta, 1.5);
    EXPECT_EQ(carrier->get_AlignTaught(&taught), S_OK);
    EXPECT_EQ(taught, VARIANT_TRUE);
    int32_t* address = nullptr;
    EXPECT_EQ(site->_getPointer(&address), S_OK);
    // Site is a base of the wafer and may lie at another address than the whole object, so the
    // wafer is cast to that base before the comparison.
    EXPECT_EQ(reinterpret_cast<Site*>(address), static_cast<Site*>(m_wafer));
}

// Catches a copyMap that moves or shares the elements, or leaves the first map current.
TEST_F(WaferAndApplicationAcceptanceWaferFaces, CopyMapMakesNewElementsAndSelectsTheSecondMap)
{
    // The elements go on the second map, and the copies are later found on the first, with the
    // second still current in between.
    ASSERT_EQ(m_face->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    ASSERT_EQ(m_face->AddWaferElement(1, 0, BIN_CODE_GOOD_DIE), S_OK);
    ASSERT_EQ(m_face->AddWaferElement(2, 0, BIN_CODE_NO_DIE), S_OK);
    ASSERT_EQ(m_face->copyMap(), S_OK);
    VARIANT_BOOL current = VARIANT_FALSE;
    EXPECT_EQ(m_face->get_CurrentWaferMap(&current), S_OK);
    EXPECT_EQ(current, VARIANT_TRUE);
    ComPtr<IWaferElement> second;
    ASSERT_EQ(m_face->GetElementByIndex(1, second.put()), S_OK);

    ASSERT_EQ(m_face->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
    EXPECT_EQ(mapX(), (std::vector<double>{1, 2}));
    ComPtr<IWaferElement> copy;
    ASSERT_EQ(m_face->GetElementByIndex(1, copy.put()), S_OK);
    ASSERT_TRUE(second && copy);
    EXPECT_NE(second.get(), copy.get());
    // Two wrappers could still stand for one engine object, so the engine addresses are compared
    // as well.
    int32_t *a = nullptr, *b = nullptr;
    EXPECT_EQ(second->_getPointer(&a), S_OK);
    EXPECT_EQ(copy->_getPointer(&b), S_OK);
    EXPECT_NE(a, b);
    WaferElementCode code = BIN_CODE_GOOD_DIE;
    EXPECT_EQ(copy->get_Code(&code), S_OK);
    EXPECT_EQ(code, BIN_CODE_NO_DIE);
}

// Catches a code put that is not stored, and X and Y puts that are.
TEST_F(WaferAndApplicationAcceptanceWaferFaces, AnElementsCodeIsStoredAtOnceItsPositionIsNot)
{
    ASSERT_EQ(m_face->AddWaferElement(1, 2, BIN_CODE_GOOD_DIE), S_OK);
    // Puts X 1, Y 2 and the good code into the database as the state that Refresh is measured
    // against.
    ASSERT_EQ(m_wafer->Store(3), 0);
    ComPtr<IWaferElement> e;
    ASSERT_EQ(m_face->GetElementByIndex(0, e.put()), S_OK);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->put_Code(BIN_CODE_DEFECTIVE_DIE), S_OK);
    EXPECT_EQ(e->put_X(5), S_OK);
    EXPECT_EQ(e->put_Y(6), S_OK);
    // This lookup hands out a counted reference, given back by the Forget at the end.
    WaferElement* engine = m_wafer->GetElementByIndex(0);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getX(), 5);
    EXPECT_EQ(engine->Refresh(), 0);  // what the database holds
    EXPECT_EQ(engine->getCode(), BIN_CODE_DEFECTIVE_DIE);
    EXPECT_EQ(engine->getX(), 1);
    EXPECT_EQ(engine->getY(), 2);
    engine->Forget();
}

}  // namespace
