// The equipment restore beside the controller: refused while a command or wizard of the
// controller runs, and replacing the bonder's devices under a wizard that is alive but idle
// without freeing what the wizard still holds.

#include "bonder_session_fixture.h"
#include "engine/db/app_controller.h"
#include "engine/db/bhead.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/station_devices.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/operator/assistant.h"
#include "engine/testing/wait_until.h"
#include "engine/wizards/teach_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace modeltest {
namespace {

namespace fs = std::filesystem;
using engine::test::waitUntil;

// A wizard of one page that holds what every teaching wizard holds: the controller, the
// head's axes and the bonder's head. Cancel ends it.
class OnePageWizard : public ITeachMachine {
public:
    explicit OnePageWizard(AppController* controller)
        : ITeachMachine(engine::assistant(), controller, 2, kTeachEvents, 0)
    {
        setCell(0, EV_NEXT, this, 1, &OnePageWizard::page, nullptr);
        setCell(1, EV_CANCEL, this, 0, &OnePageWizard::cancel, nullptr);
        fire(EV_NEXT);
    }

private:
    int page() { return 1; }
    int cancel()
    {
        markCancelled();
        return 0;
    }
};

class FirstHalfRepairAcceptanceRestore : public BonderSessionTest {
protected:
    void SetUp() override
    {
        BonderSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        m_controller = dynamic_cast<AppController*>(m_session->root()->m_appController);
        ASSERT_NE(m_controller, nullptr);
        m_controller->setBonder(m_bonder);
        ASSERT_NE(m_bonder->getHead(), nullptr);
        ASSERT_TRUE(m_bonder->copyAllDB(PtString(backupFolder().string())));
    }
    void TearDown() override
    {
        AppController::setProductionBody({});
        BonderSessionTest::TearDown();
    }
    fs::path backupFolder() const { return m_root / "Quivra" / "Backup"; }
    int restore() { return m_session->root()->RestoreEquipment(PtString(backupFolder().string())); }

    // The objects a restore replaces: wafer table, head, its four parts, flipper, fluxer.
    std::vector<int64_t> replacedIds()
    {
        BHead* head = m_bonder->getHead();
        std::vector<int64_t> ids{m_bonder->getWaferDevice()->GetID(), head->GetID()};
        for (PtObject* part : std::initializer_list<PtObject*>{head->getDispenser(), head->getPUpTool(),
                                                                head->getForce(), head->getToolStation()})
            ids.push_back(part->GetID());
        ids.push_back(m_bonder->m_flipper->GetID());
        ids.push_back(m_bonder->m_fluxer->GetID());
        return ids;
    }
    bool resident(int64_t oid)
    {
        PtObject* o = m_base->findResident(oid);
        if (o)
            o->Forget();
        return o != nullptr;
    }

    AppController* m_controller = nullptr;
};

TEST_F(FirstHalfRepairAcceptanceRestore, ARestoreIsRefusedWhileAWizardRunsAndChangesNothing)
{
    // Catches a restore that replaces the head and its parts under a wizard the controller
    // runs (the wizard then works on, and lets go of, freed objects).
    std::atomic<bool> entered{false};
    AppController::setProductionBody([&](AppController& c, int32_t) {
        OnePageWizard wizard(&c);
        entered = true;
        return c.runWizard(wizard);
    });
    ASSERT_EQ(m_controller->executeProd(), 1);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    BHead* head = m_bonder->getHead();
    const std::vector<int64_t> before = replacedIds();
    takeLog();

    EXPECT_EQ(restore(), 0);
    EXPECT_EQ(m_bonder->getHead(), head);
    EXPECT_EQ(replacedIds(), before);
    bool said = false;
    for (const std::string& line : takeLog())
        said |= line.find("ERROR 1002 OBJECT: Application Controller OPERATION: Equipment::RestoreEquipment "
                          "DESCRIPTION: The equipment cannot be restored while the Application Controller runs "
                          "a command or wizard") != std::string::npos;
    EXPECT_TRUE(said) << "the refusal is logged with its reason";
    EXPECT_EQ(m_controller->isBusy(), 1) << "the wizard still waits for the operator";

    // The operator cancels; the controller is idle again and a restore goes through.
    ASSERT_TRUE(waitUntil([&] {
        engine::assistant()->pressButton(AB_CANCEL);
        return m_controller->isBusy() == 0;
    }));
    EXPECT_EQ(restore(), 1);
    EXPECT_NE(m_bonder->getHead(), head);
}

TEST_F(FirstHalfRepairAcceptanceRestore, ReplacedDevicesStayWithAnIdleWizardUntilItEnds)
{
    // Catches a restore that gives back every hold on the replaced head and parts, so that
    // a wizard still holding them frees them a second time when it ends.
    auto wizard = std::make_unique<OnePageWizard>(m_controller);
    ASSERT_NE(wizard->bondHead(), nullptr);
    BHead* oldHead = m_bonder->getHead();
    ASSERT_EQ(wizard->bondHead(), oldHead);
    const std::vector<int64_t> replaced = replacedIds();
    const int64_t headId = oldHead->GetID();

    ASSERT_EQ(m_controller->isBusy(), 0);
    ASSERT_EQ(restore(), 1);
    ASSERT_NE(m_bonder->getHead(), oldHead);
    EXPECT_TRUE(resident(headId)) << "the wizard's head is still in memory";
    EXPECT_EQ(m_controller->isBusy(), 0) << "the restore left the controller idle";

    wizard.reset();  // lets go of the old head and axes
    for (int64_t oid : replaced)
        EXPECT_FALSE(resident(oid)) << oid << " left memory with its last holder";
    // The controller takes commands again.
    ASSERT_EQ(m_controller->postCommandCode(100, "AppController::test"), 1);
    EXPECT_EQ(m_controller->wt(-1), 1);
}

}  // namespace
}  // namespace modeltest
