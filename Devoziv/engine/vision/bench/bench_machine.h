#pragma once
// The simulated machine the vision benchmarks look through: a session on a temporary data
// root with vision on and time nearly stopped, the simulated scene emptied, the head's
// camera over a point at the low focus under the vertical light, and, once the benchmark
// has placed its objects in the scene, the down-looking camera grabbing into a video
// surface with its live-video window. Taken down with the session, the cameras, the
// surface and the data root.

#include "engine/db/camera.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/live_video_win.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/effector.h"
#include "engine/vision/sim_cameras.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/sim_scene.h"
#include "imaging/video_surface.h"
#include "win/timescale.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace visionbench {

class BenchMachine {
public:
    // name: the data root's prefix; (x, y): where the head's camera looks.
    BenchMachine(const char* name, double x, double y)
    {
        std::string root = (std::filesystem::temp_directory_path() / (std::string(name) + "_XXXXXX")).string();
        if (mkdtemp(root.data())) m_root = root;
        setenv("QUIVRA_ROOT", m_root.c_str(), 1);
        setenv("COMRT_REGISTRY", (std::filesystem::path(m_root) / "registry.txt").c_str(), 1);
        win::setTimeScale(1e-3);  // frame periods, waits and axis moves take (almost) no time
        session = std::make_unique<EquipmentSession>();
        session->root()->putVisionEnabled(1);
        auto* factory = dynamic_cast<LLDObjFactory*>(session->root()->getLLDObjFactory());
        scene = engine::vision::simulatedScene();
        engine::vision::layout::buildDefaultLayout(*scene);
        scene->clear();

        for (auto [id, target] : {std::pair{LLD_O_AXIS_HEAD_FOCUS, engine::vision::layout::kDlcLowFocus},
                                  std::pair{LLD_O_AXIS_HEAD_X, x}, std::pair{LLD_O_AXIS_HEAD_Y, y}}) {
            linAx* a = factory->getAxis(id);
            if (!a->isInit()) {
                a->init(nullptr);
                a->wt(-1);
            }
            a->absMove(target);
            a->wt(-1);
            a->Forget();
        }
        eff* light = factory->getEffector(LLD_O_EFF_DLC_VERTICAL_ILLUMINATION);
        light->valSet(60.0);
        light->wt(-1);
        light->Forget();
    }
    ~BenchMachine()
    {
        if (window) window->Forget();
        session->destroy();
        session.reset();
        engine::vision::unregisterSimulatedCameras();
        if (surface) imaging::unregisterVideoSurface(surface);
        std::filesystem::remove_all(m_root);
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    // The down-looking camera grabbing continuously into a new surface of that size, seen
    // through the live-video window.
    void startCamera(int32_t width, int32_t height)
    {
        dlc = dynamic_cast<DLC*>(session->root()->m_dlc);
        dlc->setDeviceNumber(0);
        surface = imaging::registerVideoSurface(width, height);
        dlc->connect(surface);
        dlc->startContinuosGrab();
        window = LiveVideoWin::getInstance(surface);
    }

    std::string m_root;
    std::unique_ptr<EquipmentSession> session;
    std::shared_ptr<imaging::sim::Scene> scene;
    DLC* dlc = nullptr;
    int32_t surface = 0;
    LiveVideoWin* window = nullptr;
};

}  // namespace visionbench
