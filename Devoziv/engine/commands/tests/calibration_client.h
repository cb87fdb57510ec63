#pragma once
// A client of the calibration commands: the carrier client with the sensors and outputs at
// hand, a value typed and a button pressed through IAssistant, and the page's offers read.

#include "carrier_client.h"

#include "engine/db/camera.h"
#include "engine/db/live_video_win.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sim_sensor.h"

#include <string>

namespace carriertest {

inline constexpr const char* kDataWrong = "Failed to calibrate sensor. The data is wrong.";
inline constexpr const char* kNotALine = "Failed to calibrate sensor. \t\t\tThe data doesn't fit straight line.";
inline constexpr const char* kLoadCellStart = "Remove any weight from the load cell.\n Press 'Next' to continue.";
inline constexpr const char* kAskFirst =
    "Put a weight on the load cell and enter the mass of the weight.\nPress 'Next' to continue.";
inline constexpr const char* kAskMore =
    "Put another weight on the load cell and enter the mass of the weight.\nPress 'Next' to continue,\n"
    "Press 'Finish' to finish calibration.";

// The teach window and the cross coefficients the operator sets for a magnification of the
// down-looking camera's calibration: the window encloses the gauge's crossing, the
// coefficients its bars (ASSERTs inside).
inline void encloseGaugeCross(DLC& dlc, bool high)
{
    LiveVideoWin* window = LiveVideoWin::getInstance(0);
    ASSERT_NE(window, nullptr);
    if (high) {
        window->setTeachWindow(0, 0, 799, 599);
        dlc.setParam("High Magnification X Cross Coefficient", 0.4);
        dlc.setParam("High Magnification Y Cross Coefficient", 0.4);
    } else {
        window->setTeachWindow(240, 180, 559, 419);
    }
    window->Forget();
}

class CalibrationClientTest : public CarrierClientTest {
protected:
    HRESULT calibrate(CalibrationType type) { return m_controller->calibrateSensor(type); }
    simSen& simSensor(int32_t id)
    {
        auto* s = dynamic_cast<simSen*>(m_factory->getSensor(id));
        EXPECT_NE(s, nullptr) << id;
        s->Forget();  // the factory keeps its devices resident
        return *s;
    }
    eff& effector(int32_t id)
    {
        eff* e = m_factory->getEffector(id);
        EXPECT_NE(e, nullptr) << id;
        e->Forget();
        return *e;
    }
    bool typeAndPress(const std::string& text, int32_t button)
    {
        return m_assistant->inputReceived(bstr(text).get()) == S_OK && press(button);
    }
    // The default offered with the last input request of that prompt, as the client got it.
    // count: how many input requests have come by then.
    std::string offered(const std::string& prompt, size_t count = 1)
    {
        auto& in = m_pages->inputs;
        EXPECT_TRUE(runUntil([&] { return in.size() >= count && in.back().first == prompt; })) << prompt;
        return in.empty() ? std::string() : in.back().second;
    }
    // Only Finish offered.
    bool finishOnly()
    {
        return visible(AB_FINISH) && !visible(AB_NEXT) && !visible(AB_CANCEL) && page().enabled[AB_FINISH];
    }
    int32_t failureCode()
    {
        auto error = m_engine->errCopy();
        return error ? error->code() : -1;
    }
    // The load cell wizard from its first page through the zero point (raw zeroRaw) to
    // the first input page.
    void loadCellToFirstWeight(double zeroRaw)
    {
        ASSERT_EQ(simSensor(LLD_O_SEN_BOND_LOAD_CELL).simValSet(zeroRaw), 1);
        ASSERT_EQ(calibrate(CT_LOAD_CELL_SENSOR), S_OK);
        ASSERT_TRUE(firstPage());
        ASSERT_TRUE(press(AB_NEXT));
    }
    // A typed mass with the cell's raw value set first; the next page.
    void weigh(double raw, const std::string& mass, int32_t button = AB_NEXT)
    {
        ASSERT_EQ(simSensor(LLD_O_SEN_BOND_LOAD_CELL).simValSet(raw), 1);
        ASSERT_TRUE(typeAndPress(mass, button));
    }
};

}  // namespace carriertest
