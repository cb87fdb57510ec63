#pragma once
// The configuration screens' tests: the standard machine's server started in this process
// from a preset (with device changes made through the kit's engine before it starts), the
// program's globals set as the main window sets them, and a restart of the server on the
// same data root.

#include "test_kit.h"

#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"

#include <functional>
#include <string>

namespace telvarotest {

class ConfigServerTest : public TelvaroTest {
protected:
    // Copies the preset, makes the changes through the engine and starts the server.
    void start(Preset preset = Preset::Standard, const std::function<void(LLDObjFactory&)>& change = {})
    {
        usePreset(preset);
        if (change) {
            EquipmentSession session;
            auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
            ASSERT_NE(factory, nullptr);
            change(*factory);
        }
        startServer();
    }
    // Starts the server on the data root as it stands and takes the program's globals.
    void startServer()
    {
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()),
                  S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
    }
    // Ends the server (every reference the test and the program hold must be gone but
    // those of the globals) and starts it again.
    void restartServer()
    {
        telvaro::releaseServerObjects();
        startServer();
    }

    static comrt::ComPtr<ILLDConfigurator> factory()
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        return config;
    }
    static comrt::ComPtr<ILog> logObject()
    {
        comrt::ComPtr<ILog> log;
        EXPECT_EQ(g_Equipment->get_Logger(log.put()), S_OK);
        return log;
    }
    static int32_t objectType(enLLDObj id)
    {
        enLLDObjType type = LLD_OT_SIMULATED;
        EXPECT_EQ(factory()->get_ObjectType(id, &type), S_OK);
        return type;
    }
    static int32_t level(enLogSegments segment)
    {
        enDebugLevels value = DL_NO_LOG;
        EXPECT_EQ(g_AppController->get_LogLevel(segment, &value), S_OK);
        return value;
    }
    // True when the device runs on its hardware twin: only that twin is bound to an axis of
    // the motion controller and lists its "Axis Number".
    static bool axisOnController(enLLDObj id)
    {
        comrt::ComPtr<IAxis> axis;
        EXPECT_EQ(factory()->getAxis(id, axis.put()), S_OK);
        if (!axis) return false;
        comrt::ComPtr<IParams> params;
        EXPECT_EQ(axis->get_GeneralParList(params.put()), S_OK);
        comrt::ComPtr<IParameter> number;
        const comrt::Bstr key("Axis Number");
        return params && SUCCEEDED(params->Find(key.get(), number.put())) && number;
    }
};

}  // namespace telvarotest
