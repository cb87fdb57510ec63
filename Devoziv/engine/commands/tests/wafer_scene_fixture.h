#pragma once
// The controller on the simulated machine with a wafer in the scene: the wafer table's
// rotation centre known, the ejector where the camera sees the wafer site, dice that take
// their dice from the wafer of their name, and the controller's events drained as they come.

#include "com/devoziv_lib.h"
#include "engine/db/app_controller.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/model/tests/bonder_session_fixture.h"
#include "engine/testing/eye_point_scene.h"

#include <gtest/gtest.h>

#include <vector>

namespace wafertest {

inline const engine::test::ObjectKind kWaferSite{"WaferSite",
                                                 imaging::sim::FrameKind::WaferTable,
                                                 MVT_WAFER_SITE,
                                                 CAMERA_DLC,
                                                 {engine::vision::layout::kWaferX, engine::vision::layout::kWaferY},
                                                 1.0,
                                                 {1.0, 1.0}};

class WaferSceneTest : public engine::test::EyePointSceneTest<modeltest::BonderSessionTest> {
protected:
    void SetUp() override
    {
        EyePointSceneTest::SetUp();
        if (HasFatalFailure()) return;
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        drainEvents();
    }

    std::vector<int32_t> drainEvents()
    {
        std::vector<int32_t> ids;
        int32_t id = 0;
        while (m_controller->events().tryTake(id)) ids.push_back(id);
        return ids;
    }
    double position(int32_t axis) { return m_bench.axis(axis).curPosGet(); }
    Die* dieNamed(const char* name) { return m_bonder->getDieByName(PtString(name)); }
    // A die taking its dice from the wafer of its name; the wafer, held by the bonder.
    Wafer* waferDie(const char* name)
    {
        EXPECT_EQ(m_bonder->addNewDie(PtString(name)), 1);
        Die* d = dieNamed(name);
        EXPECT_NE(d, nullptr);
        if (!d) return nullptr;
        Parameter* p = d->getGeneralParList().getPar(PtString("Get Die From"));
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(PtString("Wafer")), 1);
            p->Forget();
        }
        EXPECT_EQ(d->Save(), 0);
        auto* wafer = dynamic_cast<Wafer*>(m_bonder->getDieCarrierByName(PtString(name)));
        EXPECT_NE(wafer, nullptr);
        return wafer;
    }
    // The table's rotation centre known, the ejector where the camera sees the wafer site.
    void tableAtRest()
    {
        m_bonder->getWaferDevice()->setCenter(engine::vision::layout::kWaferX, engine::vision::layout::kWaferY);
        // The table away from its zero, as on a machine.
        m_bonder->setWaferEjectorX(kWaferSite.centre.x - 50.0);
        m_bonder->setWaferEjectorY(20.0 - kWaferSite.centre.y);
        m_bonder->setWaferEjectorFocus(engine::vision::layout::kDlcLowFocus);
        view(kWaferSite, kWaferSite.centre);
    }
    void setParameter(ParList& list, const char* name, const char* value)
    {
        Parameter* p = list.getPar(PtString(name));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->setValString(PtString(value)), 1) << name << " = " << value;
        p->Forget();
    }
    void setParameter(DieCarrier& carrier, const char* name, const char* value)
    {
        setParameter(carrier.getGeneralParList(), name, value);
    }

    AppController* m_controller = nullptr;
};

}  // namespace wafertest
