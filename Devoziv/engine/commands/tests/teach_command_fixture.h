#pragma once
// The teaching commands on the simulated machine: a session with a ready head whose Y
// travel is shared with the station axes (not a Pelsira Machine), the head placed over a
// point as a station reads it, the pages answered as they come up, and the cells, dice and
// sites the commands name.

#include "wizard_fixture.h"

#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/parameter.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/tests/log_capture.h"
#include "engine/wizards/teach_sites_wizard.h"
#include "win/test_hooks.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace teachtest {

using engine::Held;
using Point = CTeachSites::Point;

constexpr double kStationY = 60.0;  // where the head's camera Y sits under a placed point

template <class T>
Held<T> held(T* object)  // a hold of the test's own
{
    if (object) object->Remember();
    return Held<T>(object);
}

inline void moveAxis(linAx* axis, double position)
{
    ASSERT_NE(axis, nullptr);
    ASSERT_EQ(axis->absMove(position), 1);
    ASSERT_EQ(axis->wt(100000), 1);
}

// A site of that name at (x, y) with its focus and device type, appended to the list.
inline SiteParameter* addSite(SiteParams& list, const char* name, Point at, double focus = 0.0,
                              const char* devType = "")
{
    auto* site = new SiteParameter(PtString(name));
    site->putAlias(PtString(name));
    site->putX(at.x);
    site->putY(at.y);
    site->putFocus(focus);
    site->putDevType(PtString(devType));
    EXPECT_EQ(list.append(site), 1);
    return site;
}

class TeachCommandTest : public wizardtest::WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        startSession();
        root().setPelsiraMachine(0);  // the station axes share the Y travel with the head
        readyHead();
        ASSERT_EQ(m_head->getYAxis()->travelSet(200.0), 1);
        ASSERT_EQ(m_head->getWHYAxis()->travelSet(300.0), 1);
        ASSERT_EQ(m_head->getPUYAxis()->travelSet(300.0), 1);
        drain(controller().events());
        drain(engine::assistant()->events());
    }

    // The head over the point (x, y) as a wizard of that location mode reads it: the
    // station axis at y plus the camera's share, the camera at kStationY.
    void placeHead(Point p, int32_t mode)
    {
        moveAxis(m_head->getXAxis(), p.x);
        if (mode == engine::LOCATION_NONE) {
            moveAxis(m_head->getYAxis(), p.y);
            return;
        }
        moveAxis(mode == engine::LOCATION_PICK_UP ? m_head->getPUYAxis() : m_head->getWHYAxis(), p.y + kStationY);
        moveAxis(m_head->getYAxis(), kStationY);
    }
    Point underHead(int32_t mode)
    {
        Point p{m_head->getXAxis()->curPosGet(), m_head->getYAxis()->curPosGet()};
        if (mode == engine::LOCATION_PICK_UP) p.y = m_head->getPUYAxis()->curPosGet() - p.y;
        if (mode == engine::LOCATION_WORK_HOLDER) p.y = m_head->getWHYAxis()->curPosGet() - p.y;
        return p;
    }

    // Waits (bounded) until a page was shown since the last answer and the controller's
    // thread waits for the operator.
    bool pageUp()
    {
        Assistant* a = engine::assistant();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            int32_t id = 0;
            while (a->events().tryTake(id)) m_shown |= id == engine::AE_SHOW_GUI;
            if (m_shown && win::testing::waiterCount(a->readyEvent()->handle()) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Answers the page on show with the button; false when no page came.
    bool answer(int32_t button)
    {
        if (!pageUp()) return false;
        m_shown = false;
        engine::assistant()->pressButton(button);
        return true;
    }
    std::string message() { return engine::assistant()->page().message; }

    // Waits for the end of the command: 1 ended without a failure record, 0 with one.
    int commandEnd()
    {
        const int ok = controller().wt(-1);
        EXPECT_EQ(controller().isBusy(), 0);
        return ok;
    }

    // A command that names nothing: posted, then ended with failure code 2 and one log line
    // of its operation and description, before any page and without a controller event.
    void expectRefusedBeforeAnyPage(const std::function<int()>& post, const char* operation, const char* description)
    {
        engine::test::LogCapture log;
        drain(engine::assistant()->events());
        ASSERT_EQ(post(), 1);
        EXPECT_EQ(commandEnd(), 0);
        auto failure = controller().errCopy();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->code(), 2);
        const std::string refusal = std::string("ERROR 2 OBJECT: Application Controller OPERATION: AppController::") +
                                    operation + " DESCRIPTION: " + description;
        int refusals = 0;
        for (const auto& line : log.lines()) refusals += line.text.rfind(refusal, 0) == 0;
        EXPECT_EQ(refusals, 1) << refusal;
        EXPECT_EQ(drain(engine::assistant()->events()), std::vector<int32_t>{}) << "no page";
        EXPECT_EQ(drain(controller().events()), std::vector<int32_t>{});
    }

    // Cells, dice and sites of the bonder, held by the test.
    Held<SC> singleCell(const char* name)
    {
        EXPECT_EQ(bonder().addNewSingleCell(name), 1);
        return Held<SC>(bonder().getSingleCellByName(name));
    }
    Held<MC> multiCell(const char* name)
    {
        EXPECT_EQ(bonder().addNewMultiCell(name), 1);
        return Held<MC>(bonder().getMultiCellByName(name));
    }
    Held<Die> die(const char* name, const char* from)
    {
        EXPECT_EQ(bonder().addNewDie(name), 1);
        Held<Die> d = held(bonder().getDieByName(name));
        Parameter* p = d ? d->getGeneralParList().getPar("Get Die From") : nullptr;
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(p->setValString(from), 1);
            p->Forget();
        }
        return d;
    }
    // An application and a tray of that name, held by the test.
    Held<Application> application(const char* name)
    {
        EXPECT_EQ(bonder().addNewApplication(PtString(name)), 1);
        return Held<Application>(bonder().getApplicationByName(PtString(name)));
    }
    Held<Tray> tray(const char* name)
    {
        EXPECT_EQ(bonder().addNewTray(PtString(name)), 1);
        return held(bonder().getTrayByName(PtString(name)));
    }
    // A site of the single cell with that alias.
    Held<SiteParameter> site(SC& cell, const char* name, const char* alias)
    {
        EXPECT_EQ(cell.addSite(name), 1);
        Held<SiteParameter> s(cell.getSitesList().Item(cell.getSitesList().Count() - 1));
        s->putAlias(alias);
        EXPECT_EQ(cell.Store(3), 0);
        return s;
    }

    bool m_shown = false;
};

}  // namespace teachtest
