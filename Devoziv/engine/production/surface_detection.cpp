// The surface detection segment: the height of the cycle's site measured with the pick-up
// tool or the dispenser before the die is placed. The head keeps the measured height.

#include "engine/db/app_controller.h"

#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/die.h"
#include "engine/db/dispense.h"
#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/pickup_steps.h"
#include "engine/production/run_steps.h"

namespace {

using engine::run::kHeadWaitMs;
constexpr const char* kDetectOperation = "AppController::executeSurfaceDetection";

// "Surface Detection" of a die.
enum SurfaceDetection : int32_t { SD_TIP = 0, SD_TOOL = 1, SD_TOOL_AND_DIE = 2, SD_NONE = 3 };

// A counted hold given back at the end of the scope.
template <class T>
struct Held {
    // One hold, owned but not taken here: the caller must already hold the object it passes in.
    // Null is allowed and gives nothing back.
    T* p = nullptr;
    explicit Held(T* q) : p(q) {}
    ~Held()
    {
        if (p) p->Forget();
    }
    // A copy would call Forget a second time for the same single hold.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

using engine::pickup::trace;

}  // namespace

// Settles the search values for the chosen method, changes the pick-up tool if needed, then runs
// the search and waits for the head. Each refusal or failed wait returns 0; otherwise the answer
// is what detectSurf returned.
int AppController::executeSurfaceDetection(CycleComponents& components)
{
    trace(engine::SEG_CYCLE, "START SURFACE DETECTION SEGMENT", 0);
    double x = 0, y = 0, z = 0, theta = 0, ulcY = 0;
    (void)computeBondingCoordinates(components, x, y, z, theta, ulcY, 1);

    Bonder* bonder = m_pBond.load();
    BHead* bareHead = bonder ? bonder->getHead() : nullptr;
    // The guard below only gives a hold back, so one is taken first; every later return then
    // releases the head.
    if (bareHead) bareHead->Remember();
    Held<BHead> head(bareHead);
    Die* die = components.pDie.get();
    if (!die) {
        trace(engine::SEG_CYCLE, "23-executeSurfaceDetection ::components.pDie==NULL", 4);
        return 0;
    }
    if (!head.p) return 0;
    const int32_t choice = die->getSurfaceDetection();
    const bool useTool = choice == SD_TOOL || choice == SD_TOOL_AND_DIE;
    const bool toolAndDie = choice == SD_TOOL_AND_DIE;

    double velocity = die->getBondSearchVelocity();
    // With the die on the tool the search height grows by the die's thickness: 2.0 and 0.3 give
    // 2.3, while the bare tool keeps 2.0.
    double height = die->getBondSearchHeight() + (toolAndDie ? die->getThickness() : 0.0);
    int32_t force = die->getBondForce();
    trace(engine::SEG_PICKUP, "*17 appController::executesurfaceDetction:  searchForce = " + std::to_string(force), 2);

    // The tip's search parameters are settled before anything moves: a missing tip, paste
    // or dispense set refuses the detection.
    if (choice == SD_TIP) {
        Application* app = getCurrentApplication();
        // Without a current application the tip is null too, so the one check below covers both,
        // and app can be used unchecked for the paste.
        Held<Tip> tip(app ? bonder->getTipByName(app->getTip()) : nullptr);
        if (!tip.p) {
            engine::pickup::report(1022, kDetectOperation, "Application's Tip is missing");
            return 0;
        }
        Held<Paste> paste(bonder->getPasteByName(app->getPaste()));
        if (!paste.p) {
            engine::pickup::report(1022, kDetectOperation, "Application's Paste is missing");
            return 0;
        }
        Held<DispenseSet> set(die->getDispenseSet(tip.p, paste.p));
        Dispenser* dispenser = head.p->getDispenser();
        if (!set.p || !dispenser) {
            engine::pickup::report(1022, kDetectOperation,
                                   set.p ? "Dispenser is missing" : "Die has no dispense set for the Tip and Paste");
            return 0;
        }
        // These replace the die's bond search values set above. They are copied out because the
        // set's hold ends with this block.
        velocity = set.p->getSearchVelocity();
        height = set.p->getSearchHeight();
        force = set.p->getSearchForce();
        // Only the tip search shifts the target: z 10.0 with an offset of 1.5 becomes 8.5.
        z -= dispenser->getZOffset();
    }

    if (useTool) {
        PUpTool* tool = head.p->getPUpTool();
        // No exchange happens when the head has no tool object or the names already match.
        if (tool && tool->getToolName() != die->getPickupToolName()) {
            // Stays 1 through the exchange and its wait. Every way out of this block has to clear
            // it, including any return added later.
            m_exchangeToolProc = 1;
            if (!head.p->exchangeTool(die->getPickupToolName())) {
                engine::traceLog("Procedure ExchangeTool failed", 4);
                m_exchangeToolProc = 0;
                return 0;
            }
            if (head.p->wt(kHeadWaitMs) != 1) {
                m_exchangeToolProc = 0;
                return 0;
            }
            m_exchangeToolProc = 0;
        }
    }

    // The result is held back until the head's wait ends with 1; any other wait result turns it
    // into 0.
    const int result = head.p->detectSurf(x, y, z, useTool ? 1 : 0, toolAndDie ? 1 : 0, velocity, height, force, 1);
    if (head.p->wt(kHeadWaitMs) != 1) return 0;
    trace(engine::SEG_CYCLE, "END SURFACE DETECTION SEGMENT", 0);
    return result;
}
