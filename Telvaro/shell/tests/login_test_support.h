#pragma once
// The main window as the login reaches it, for the shell's own tests (the real main window
// lives in a library built on this one): it starts the real server as the main window's
// StartEquipment does, switches the disable-solenoids effector on at its first load as the
// main window's Form_Load does (unless the test holds it off), and records every call.

#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/splash.h"

#include "comrt/com_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvarotest {

class RecordingMainFrame final : public telvaro::MainFrameLink {
public:
    void StartEquipment() override
    {
        calls.push_back("StartEquipment");
        if (!g_Equipment) {
            ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                      S_OK);
        }
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
    }
    void Load() override
    {
        calls.push_back("Load");
        if (loaded) return;
        loaded = true;
        comrt::ComPtr<IEff> solenoids = effector(LLD_O_EFF_DISABLE_SOLENOIDS);
        ASSERT_TRUE(solenoids);
        if (holdSolenoidsOff) {
            ASSERT_EQ(solenoids->put_Val(0.0), S_OK);
        } else {
            VARIANT_BOOL accepted = VARIANT_FALSE;
            ASSERT_EQ(solenoids->on(&accepted), S_OK);
            ASSERT_EQ(solenoids->Wt(-1), S_OK);
        }
    }
    void setCaption(const std::string& text) override
    {
        calls.push_back("setCaption");
        caption = text;
    }
    void initMachine(bool InitAxis, bool InitWafer) override
    {
        calls.push_back("initMachine(" + std::to_string(int(InitAxis)) + "," + std::to_string(int(InitWafer)) + ")");
        if (failInitMachine) throw telvaro::RuntimeError(5, "the head did not answer", "initMachine");
    }
    void UpdateACMLevel(int32_t cat) override { calls.push_back("UpdateACMLevel(" + std::to_string(cat) + ")"); }
    void Show() override { calls.push_back("Show"); }
    void UpdateUIControlsStatusforCategories() override { calls.push_back("UpdateUIControlsStatusforCategories"); }
    void ReleaseServer() override
    {
        calls.push_back("ReleaseServer");
        telvaro::releaseServerObjects();
    }

    static comrt::ComPtr<IEff> effector(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> devices;
        comrt::ComPtr<IEff> eff;
        if (g_Equipment && g_Equipment->get_LLDConfig(devices.put()) == S_OK && devices)
            (void)devices->getEffector(id, eff.put());
        return eff;
    }

    std::vector<std::string> calls;
    std::string caption;
    bool loaded = false;
    bool holdSolenoidsOff = false;
    bool failInitMachine = false;
};

}  // namespace telvarotest
