#pragma once
// The vision controllers' test bench on the running session's simulated machine: vision
// enabled, the down-looking camera grabbing into a headless 800 x 600 surface (so it is the
// active camera and the live-video overlay exists), its lights on and its focus sharp, a
// cross fiducial under the camera that a test can move, and the controller trace (segment
// SEG_CYCLE) written to the engine log. Also the operator: a button pressed on the
// assistant's next page.
//
// Build it after the session has started, destroy it before the session ends.

#include "com/devoziv_lib.h"
#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/live_video_win.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/operator/assistant.h"
#include "engine/testing/resident_devices.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/sim_scene.h"
#include "imaging/video_surface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace engine::test {

// Waits a bounded while for the condition; false when it never held.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class VisionBench {
public:
    static constexpr int32_t kWidth = 800, kHeight = 600;
    static constexpr double kFiducialSize = 3.0;  // mm: about 150 pixels at low magnification

    // Call from the test's SetUp (ASSERTs inside).
    void start()
    {
        Equipment* root = engine::equipmentRoot();
        ASSERT_NE(root, nullptr);
        root->putVisionEnabled(1);
        m_factory = rootLLDObjFactory();
        ASSERT_NE(m_factory, nullptr);
        engine::vision::layout::buildDefaultLayout(*engine::vision::simulatedScene());
        m_dlc = dynamic_cast<DLC*>(root->m_dlc);
        ASSERT_NE(m_dlc, nullptr);
        m_surface = imaging::registerVideoSurface(kWidth, kHeight);
        ASSERT_GT(m_surface, 0);
        m_dlc->setDeviceNumber(0);
        ASSERT_EQ(m_dlc->connect(m_surface), 1);
        m_dlc->startContinuosGrab();
        ASSERT_EQ(BasicCamera::activeCamera(), m_dlc);
        setOutput(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, 60.0);  // per cent
        setOutput(LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION, 30.0);
        moveTo(LLD_O_AXIS_HEAD_FOCUS, engine::vision::layout::kDlcLowFocus);
        m_cycleTrace.m_level = 4;
        engine::setSegmentTrace(0, &m_cycleTrace);  // SEG_CYCLE
        placeFiducial(0.0, 0.0);
    }
    // The up-looking camera feeds the picture instead, its lights on and the tool in focus
    // (ASSERTs inside).
    void useUpCamera()
    {
        namespace layout = engine::vision::layout;
        ULC* ulc = upCamera();
        ASSERT_NE(ulc, nullptr);
        m_ulcSurface = imaging::registerVideoSurface(kWidth, kHeight);
        ulc->setPixelSize(PixelSize(layout::kUlcPixelX, layout::kUlcPixelY));
        ulc->setDeviceNumber(1);
        ASSERT_EQ(ulc->connect(m_ulcSurface), 1);
        ulc->startContinuosGrab();
        ASSERT_EQ(BasicCamera::activeCamera(), ulc);
        setOutput(LLD_O_EFF_ULC_VERTICAL_ILLUMINATION, 60.0);
        setOutput(LLD_O_EFF_ULC_OBLIQUE_ILLUMINATION, 30.0);
        moveTo(LLD_O_AXIS_HEAD_Z, layout::kUlcFocus);
    }
    // The teach and search windows the alignment tests use (picture pixels).
    static void setAlignWindows()
    {
        LiveVideoWin* window = LiveVideoWin::getInstance(0);
        ASSERT_NE(window, nullptr);
        window->setTeachWindow(300, 200, 499, 399);
        window->setSearchWindow(150, 100, 649, 499);
        window->Forget();
    }
    static ULC* upCamera() { return dynamic_cast<ULC*>(engine::equipmentRoot()->m_ulc); }

    // Call from the test's TearDown, before the session goes.
    void stop()
    {
        if (m_ulcSurface) {
            if (ULC* ulc = upCamera()) ulc->disconnect(m_ulcSurface);
        }
        engine::setSegmentTrace(0, nullptr);
        if (m_fiducial)
            engine::vision::simulatedScene()->remove(m_fiducial);
        m_fiducial = 0;
        camera::flushMessageBoxes();
    }
    // After the session went.
    void release()
    {
        engine::vision::unregisterSimulatedCameras();
        if (m_surface)
            imaging::unregisterVideoSurface(m_surface);
        m_surface = 0;
        if (m_ulcSurface)
            imaging::unregisterVideoSurface(m_ulcSurface);
        m_ulcSurface = 0;
    }

    // The cross fiducial on the camera's optical axis, shifted by dx image pixels (true
    // pixel size) and turned by angle degrees; dyPixels shifts it along the machine's Y by
    // that many pixel heights.
    void placeFiducial(double dxPixels, double angleDeg, double dyPixels = 0.0)
    {
        auto scene = engine::vision::simulatedScene();
        if (m_fiducial)
            scene->remove(m_fiducial);
        imaging::sim::MachineState state;
        auto provider = scene->provider();
        ASSERT_TRUE(provider && provider->sample(state));
        const imaging::sim::CameraSettings cam = scene->camera(imaging::sim::CameraKind::DownLooking);
        imaging::sim::Feature f;
        f.at.frame = imaging::sim::FrameKind::Machine;
        f.at.x = state.headX + cam.mountX + dxPixels * engine::vision::layout::kDlcLowPixelX;
        f.at.y = state.headY + cam.mountY + dyPixels * engine::vision::layout::kDlcLowPixelY;
        f.at.angleDeg = angleDeg;
        imaging::sim::Fiducial cross;
        cross.shape = imaging::sim::FiducialShape::Cross;
        cross.size = kFiducialSize;
        cross.lineWidth = 0.12;  // thin: a few degrees off the taught angle no longer matches
        f.shape = cross;
        m_fiducial = scene->add(f);
        ASSERT_NE(m_fiducial, 0u);
    }

    linAx& axis(int32_t id) { return engine::test::residentAxis(*m_factory, id); }
    eff& output(int32_t id) { return engine::test::residentOutput(*m_factory, id); }
    void moveTo(int32_t id, double target)
    {
        linAx& a = axis(id);
        SCOPED_TRACE("axis " + std::to_string(id));
        engine::test::moveAxisTo(a, target);
    }
    void setOutput(int32_t id, double value)
    {
        eff& e = output(id);
        ASSERT_EQ(e.valSet(value), 1);
        ASSERT_EQ(e.wt(-1), 1);
    }

    // The operator presses the button on the assistant's next page; false when no page
    // came. A page is up while the assistant's button event is reset.
    static bool answer(int32_t button)
    {
        Assistant* a = engine::assistant();
        if (!a || !eventually([&] { return a->isBusy() != 0; }))
            return false;
        a->pressButton(button);
        return true;
    }

    DLC* dlc() const { return m_dlc; }

private:
    LLDObjFactory* m_factory = nullptr;
    DLC* m_dlc = nullptr;
    int32_t m_surface = 0;
    int32_t m_ulcSurface = 0;
    uint32_t m_fiducial = 0;
    TraceLog m_cycleTrace{0};
};

}  // namespace engine::test
