/*
 * Builds recipes through the bonder's interfaces, reads values back, and starts a server for tests
 * that have no main window. The helpers keep no state: they work on g_Bonder and g_Equipment,
 * which must be set first, by AidsServerTest::start() or by a fixture that has logged in. Recipes
 * are made from the die upwards, since cells and applications take their sites by name. Helpers
 * that return a value record a failure with EXPECT and go on, while the void ones use ASSERT,
 * which leaves only the helper and not the calling test.
 */
#pragma once
// What the programming aids' tests share: the server started from a preset with the
// program's globals set as the main window sets them, and recipes made through IBonder.

#include "shell/globals.h"
#include "test_kit.h"

#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace aidstest {

using comrt::Bstr;
using comrt::ComPtr;

// Recipes and machine reads through the server's interfaces (the program's globals).
struct RecipeHelpers {
    static std::string val(IParams* list, const char* name)
    {
        ComPtr<IParameter> p;
        EXPECT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        // A missing parameter yields a readable marker instead of a null call, so the caller's
        // comparison fails with the name in its message.
        if (!p) return "<missing " + std::string(name) + ">";
        Bstr v;
        EXPECT_EQ(p->get_Val(v.put()), S_OK);
        return v.utf8();
    }
    // Saves the list on each call, so the new value is not left as an unsaved edit.
    static void put(IParams* list, const char* name, const std::string& value)
    {
        ComPtr<IParameter> p;
        ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK);
        ASSERT_TRUE(p) << name;
        ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK) << name << " = " << value;
        ASSERT_EQ(list->Save(), S_OK);
    }
    // Takes the getter as a member pointer, so one helper serves both &IDie::get_CycleParList and
    // &IApplication::get_GeneralParList. Object is deduced from both arguments, so a ComPtr has to
    // be passed through get().
    template <class Object>
    static ComPtr<IParams> list(Object* o, HRESULT (Object::*get)(IParams**))
    {
        ComPtr<IParams> l;
        EXPECT_EQ((o->*get)(l.put()), S_OK);
        return l;
    }

    // Finds or creates, so asking twice for "D1" gives the same die. An unknown name is expected
    // to return S_OK with a null pointer, and addNewDie() hands back no object, hence the second
    // lookup.
    static ComPtr<IDie> die(const char* name)
    {
        ComPtr<IDie> d;
        EXPECT_EQ(g_Bonder->getDieByName(Bstr(name).get(), d.put()), S_OK);
        if (!d) {
            EXPECT_EQ(g_Bonder->addNewDie(Bstr(name).get()), S_OK);
            EXPECT_EQ(g_Bonder->getDieByName(Bstr(name).get(), d.put()), S_OK);
        }
        return d;
    }
    // Every cycle parameter of the die that reads "Enable" set to "Disable".
    static void clearCycleControl(IDie* d)
    {
        ComPtr<IParams> l = list(d, &IDie::get_CycleParList);
        int32_t n = 0;
        ASSERT_EQ(l->Count(&n), S_OK);
        for (int32_t i = 0; i < n; ++i) {
            comrt::Variant v;
            ASSERT_EQ(l->Item(i, v.put()), S_OK);
            ComPtr<IParameter> p = comrt::queryInterface<IParameter>(v->pdispVal);
            Bstr value;
            ASSERT_EQ(p->get_Val(value.put()), S_OK);
            if (value.utf8() == "Enable") { ASSERT_EQ(p->put_Val(Bstr("Disable").get()), S_OK); }
        }
        // One save covers all the changes of the loop; a failed ASSERT above returns before it.
        ASSERT_EQ(l->Save(), S_OK);
    }
    // Marks every eye point of every data entry's active configuration taught.
    static void teachEyepoints(IVision* vision)
    {
        ASSERT_TRUE(vision);
        ComPtr<IVisDataEntries> entries;
        ASSERT_EQ(vision->get_DataEntries(entries.put()), S_OK);
        int32_t n = 0;
        ASSERT_EQ(entries->Count(&n), S_OK);
        for (int32_t e = 0; e < n; ++e) {
            comrt::Variant v;
            ASSERT_EQ(entries->Item(e, v.put()), S_OK);
            ComPtr<IVisionDataEntry> entry = comrt::queryInterface<IVisionDataEntry>(v->pdispVal);
            ComPtr<IVFuncConfig> config;
            ASSERT_EQ(entry->get_activeConfiguration(config.put()), S_OK);
            // Stays 0 for an entry without an active configuration, so that entry is skipped
            // rather than failed.
            int32_t count = 0;
            if (config) { ASSERT_EQ(config->get_EPCount(&count), S_OK); }
            for (int32_t i = 0; i < count; ++i) {
                ComPtr<IEP> ep;
                ASSERT_EQ(entry->get_EyePoint(i, ep.put()), S_OK);
                // An index may succeed and still have no eye point; it is passed over.
                if (!ep) continue;
                ComPtr<IParams> params;
                ASSERT_EQ(ep->get_Params(params.put()), S_OK);
                put(params.get(), "Taught", "Yes");
            }
        }
    }

    // Unlike die(), this adds the cell each time and expects S_OK, so it is meant for a new name.
    // The sites are added in the order given.
    static ComPtr<ISC> singleCell(const char* name, const std::vector<std::string>& sites)
    {
        EXPECT_EQ(g_Bonder->addNewSingleCell(Bstr(name).get()), S_OK);
        ComPtr<ISC> sc;
        EXPECT_EQ(g_Bonder->getSingleCellByName(Bstr(name).get(), sc.put()), S_OK);
        for (const std::string& s : sites)
            EXPECT_EQ(sc->addSite(Bstr(s).get()), S_OK);
        EXPECT_EQ(sc->Save(), S_OK);
        return sc;
    }
    static ComPtr<IMC> multiCell(const char* name, const std::vector<std::string>& sites)
    {
        EXPECT_EQ(g_Bonder->addNewMultiCell(Bstr(name).get()), S_OK);
        ComPtr<IMC> mc;
        EXPECT_EQ(g_Bonder->getMultiCellByName(Bstr(name).get(), mc.put()), S_OK);
        for (const std::string& s : sites)
            EXPECT_EQ(mc->addSite(Bstr(s).get()), S_OK);
        EXPECT_EQ(mc->Save(), S_OK);
        return mc;
    }
    // Comes back with no bond sites and without a Save(), which are left to the caller.
    static ComPtr<IApplication> application(const char* name)
    {
        EXPECT_EQ(g_Bonder->addNewApplication(Bstr(name).get()), S_OK);
        ComPtr<IApplication> app;
        EXPECT_EQ(g_Bonder->getApplicationByName(Bstr(name).get(), app.put()), S_OK);
        return app;
    }
    template <class Object>
    static ComPtr<ISiteParams> sites(Object* o, HRESULT (Object::*get)(ISiteParams**))
    {
        ComPtr<ISiteParams> l;
        EXPECT_EQ((o->*get)(l.put()), S_OK);
        return l;
    }
    static ComPtr<ISiteParameter> site(ISiteParams* l, int32_t i)
    {
        comrt::Variant v;
        EXPECT_EQ(l->Item(i, v.put()), S_OK);
        // An item that holds no object gives a null pointer, which editSite() reports with the
        // index.
        if (v->vt != VT_DISPATCH || !v->pdispVal) return {};
        return comrt::queryInterface<ISiteParameter>(v->pdispVal);
    }
    // Edits site i of the list and saves the list.
    static void editSite(ISiteParams* l, int32_t i, const std::function<void(ISiteParameter&)>& edit)
    {
        ComPtr<ISiteParameter> s = site(l, i);
        ASSERT_TRUE(s) << "site " << i;
        // The reference is good only during the callback, because s releases the site when the
        // helper returns.
        edit(*s);
        ASSERT_EQ(l->Save(), S_OK);
    }
    static double travel(enLLDObj id)
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IAxis> a;
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
        // Returned unchanged when there is no axis, so a missing axis can be told from a travel of
        // 0.
        double t = -1;
        if (a) { EXPECT_EQ(a->get_travel(&t), S_OK); }
        return t;
    }
    static double position(enLLDObj id)
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IAxis> a;
        EXPECT_EQ(config->getAxis(id, a.put()), S_OK);
        double p = -1e9;
        if (a) { EXPECT_EQ(a->get_curPos(&p), S_OK); }
        return p;
    }
};

class AidsServerTest : public telvarotest::TelvaroTest {
protected:
    // The server of the preset with g_Equipment, g_Bonder, g_AppController, g_BHead and
    // g_WaferDevice set, as the main window sets them.
    void start(telvarotest::Preset preset)
    {
        usePreset(preset);
        // The order matters: the equipment is created and started first, it then supplies the
        // bonder and the controller, and the bonder supplies the head and the wafer device.
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
        ASSERT_EQ(g_Bonder->get_WaferDevice(g_WaferDevice.put()), S_OK);
        // S_OK alone does not show that a getter filled its pointer, so the pointers are checked
        // too.
        ASSERT_TRUE(g_Bonder && g_AppController && g_BHead && g_WaferDevice);
    }
};

}  // namespace aidstest
