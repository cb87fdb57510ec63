// The surface detection step: the tool or the dispenser lowered onto a surface with a set
// force until contact; the contact height stays in the head as the detected Z.

#include "engine/bondhead/head_steps.h"

#include "com/devoziv_lib.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/axes/head_coordinates.h"
#include "engine/devices/core/trace.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Equals 400 seconds, the limit for the build and again for the apply of the detection force.
constexpr int32_t kDetectForceWaitMs = 400000;

void cycleTrace(const std::string& text, int32_t level = 4) { engine::segmentTrace(kSegCycle, text, level); }

// Lets the shared loader report a refused value in this step's own words; each text belongs to the
// one setting of the same name.
constexpr SearchSetupTexts kDetectSetupTexts = {
    .velocity = "Failed to set Search Velocity",
    .height = "Failed to set Search Height",
    .maxDistance = "Failed to set Search Max Distance",
    .overtravel = "Failed to set Search Overtravel",
    .debounce = "Failed to set debounce Time",
    .resetHeight = "Failed to set reset Height",
};

}  // namespace

// Loads the search process and Z's reset point from one setup. The search starts searchHeight
// above the limit: a limit of 20 and a search height of 1.5 give 18.5. It stops at the first
// refused value and returns 0 with that value's text; values set before it stay set. A null search
// or Z counts as a refusal.
int engine::headstep::loadSurfaceSearch(const char* op, const SearchSetupTexts& texts, const SearchSetup& setup,
                                        rtProc* search, linAx* z, ErrorOut error)
{
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, setup.velocity, error))
        return fail(op, 1025, texts.velocity, error);
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, setup.maxDistance - setup.searchHeight, error))
        return fail(op, 1025, texts.height, error);
    if (!search->ParSet(engine::RT_MAX_DIST, setup.maxDistance, error))
        return fail(op, 1025, texts.maxDistance, error);
    if (!search->ParSet(engine::RT_OVERTRAVEL, setup.overtravel, error))
        return fail(op, 1025, texts.overtravel, error);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, setup.debounce, error))
        return fail(op, 1025, texts.debounce, error);
    if (!z || !z->pntSet(kPointResetHeight, setup.resetHeight, error))
        return fail(op, 1025, texts.resetHeight, error);
    return 1;
}

// Works out where the tool or the dispenser has to stand, stores the targets and search values,
// and posts DETECT; privateDetect then does the moving. The step leaves its result in m_detectedZ,
// so a return of 1 here says only that the command was accepted.
int BHead::detectSurf(double x, double y, double targetDistance, int32_t useTool, int32_t /*spare*/,
                      double searchVelocity, double searchHeight, int32_t searchForce, int32_t returnToReset,
                      ErrorOut error)
{
    constexpr const char* op = "BHead::detectSurf";
    engine::CritSecLock guard(lock());
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    // bond() writes the same member, so it may change only after the busy test, under the lock.
    m_dForce = searchForce;
    cycleTrace("Surface detection parameters:Target Distance = " + num4(targetDistance) +
          "Search Velocity = " + num4(searchVelocity) + "Search Height = " + num4(searchHeight) +
          "Search Force = " + num4(searchForce));
    m_returnToReset = returnToReset;
    m_useTool = useTool;

    double resetHeight = engine::bonderResetHeight(m_pBonder);
    // The tool's corrections are taken at this angle, and privateDetect turns theta to the same
    // one. If the two differed, the tool would come down beside the requested point.
    const double home = m_pickUpTool ? m_pickUpTool->getToolHomePosition() : 0.0;
    if (useTool) {
        if (m_pickUpTool) {
            x += m_pickUpTool->getXCorrection(home);
            y -= m_pickUpTool->getYCorrection(home);
        }
    } else if (m_dispenser) {
        // Number 2 selects the second set of offsets; another number gets the first set.
        const bool second = m_dispenser->getDispenserNumber() == 2;
        x += second ? m_dispenser->getXOffset2() : m_dispenser->getXOffset();
        y -= second ? m_dispenser->getYOffset2() : m_dispenser->getYOffset();
        // Z counts downwards, so a positive offset makes the reset position higher: a height of 5
        // and an offset of 1 give 4.
        resetHeight -= second ? m_dispenser->getZOffset2() : m_dispenser->getZOffset();
    }

    station* detect = m_rt->at(Runtime::ST_DETECT);
    linAx* whY = getWHYAxis();
    // On a dispenser machine the station takes the whole of y and no head Y is stored. Otherwise
    // the split below replaces this value and gives the head its share.
    double stationY = y;
    if (!dispenserMachine()) {
        double cameraY = 0.0;
        if (!engine::calcYCameraAndStation(y, cameraY, stationY, getYAxis(), whY, JMH_Y_HEAD_CENTER)) {
            auto record = std::make_unique<EngineError>(this, 1001, "The specified Y position is illegal.", 0);
            // The caller gets a copy because the record itself moves into the head on the next
            // line; the clone has to be made before that move.
            if (error) *error = record->clone();
            errSet(std::move(record));
            return 0;
        }
        if (!detect || !getYAxis() || !detect->pntCrdSet(getYAxis(), cameraY, error))
            return fail(op, 1025, "Failed to set Y Head", error);
    }
    if (!detect || !getXAxis() || !detect->pntCrdSet(getXAxis(), x, error))
        return fail(op, 1025, "Failed to set X", error);
    if (!whY || !whY->pntSet(kPointDetect, stationY, error))
        return fail(op, 1025, "Failed to set Y WH", error);

    const SearchSetup setup{.velocity = searchVelocity,
                            .searchHeight = searchHeight,
                            .maxDistance = targetDistance,
                            .overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0,
                            .debounce = m_pBonder ? static_cast<double>(m_pBonder->getDebounceTime()) : 0.0,
                            .resetHeight = resetHeight};
    if (!loadSurfaceSearch(op, kDetectSetupTexts, setup, m_rt->detect.get(), getZAxis(), error)) return 0;
    return postCommand(DETECT, op, "head is busy", error);
}

// Carries out what detectSurf stored: Z up, theta home, sideways moves, then a fast approach and a
// search under force. The dispenser object is required even when the tool does the touching,
// because it has to be caught out of the way.
int BHead::privateDetect(ErrorOut error)
{
    constexpr const char* op = "BHead::privateDetect";
    linAx* z = getZAxis();
    linAx* theta = getTAxis();
    linAx* whY = getWHYAxis();
    station* detect = m_rt->at(Runtime::ST_DETECT);
    rtProc* search = m_rt->detect.get();
    if (!z || !search || !m_force || !m_dispenser) return fail(op, 1025, "Failed to move Z", error);

    // An exact comparison is enough here: a tiny difference only costs one more short move.
    if (z->curPosGet() != z->pntCrdIdIndGet(kPointResetHeight)) {
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }
    const double home = m_pickUpTool ? m_pickUpTool->getToolHomePosition() : 0.0;
    if (!theta || !theta->absMove(home, error))
        return fail(op, 1025, "Failed to move T", error);
    if (!waited(theta, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move T", error);
    // With the tool in use the dispenser is caught before the sideways moves begin. With the
    // dispenser in use it is released only after they have ended, further down.
    if (m_useTool) {
        if (!m_dispenser->catchDispenser(error))
            return fail(op, 1025, "Failed to catch Dispenser", error);
        if (!waited(m_dispenser, kWaitMs))
            return fail(op, 1005, "Timeout occurred in catch Dispenser", error);
    }
    // The station and WH Y are started together and then both waited for, so that nothing is
    // lowered while either is moving.
    if (!detect || !detect->move(error))
        return fail(op, 1025, "Failed to move surface station", error);
    if (!whY || !whY->moveToPoint(kPointDetect, error))
        return fail(op, 1025, "Failed to move WH Y", error);
    if (!waited(detect, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Surface Station", error);
    if (!waited(whY, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move WH Y", error);
    if (!m_useTool) {
        if (!m_dispenser->releaseDispenser(error))
            return fail(op, 1025, "Failed to release Dispenser", error);
        if (!waited(m_dispenser, kWaitMs))
            return fail(op, 1005, "Timeout occurred in release Dispenser", error);
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }

    cycleTrace("3START EXECUTE RT PROCESS");
    (void)m_force->wt(kForceWaitMs);  // a force still applying would refuse the build
    if (!m_force->build(m_dForce, error))
        return fail(op, 1025, "Failed to build Force", error);
    engine::segmentTrace(kSegDispense, "START BUILD FORCE", 3);
    // The force is fully built before Z leaves its raised position, unlike in bondDieSilverGlass,
    // where the build overlaps the move.
    if (!waited(m_force, kDetectForceWaitMs))
        return fail(op, 1005, "Timeout occurred in wait force release", error);

    double start = 0.0;
    (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    // If Z is already at or below the search start, the target is counted from where Z stands, so
    // the move still goes downwards: start 18.5 with Z at 19 gives 19 plus the step.
    if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
    if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    cycleTrace("START SEARCH MOTION");
    cycleTrace("APPLY FORCE WHILE SURFACE DETECTION", 3);
    if (!m_force->apply(m_dForce, error))
        return fail(op, 1025, "Failed to apply force", error);
    // The search begins only once the force is fully applied; bondDie starts its search without
    // this wait.
    if (!waited(m_force, kDetectForceWaitMs))
        return fail(op, 1005, "Timeout occurred in wait force release", error);
    if (!search->execute(error))
        return fail(op, 1025, "Discontact faild", error);
    if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
        return fail(op, 1005, "Timeout occurred in wait for stop discontact process", error);
    const double detected = search->detectedPos();
    // As in bondDie, a negative position means that no usable contact was found. m_detectedZ then
    // keeps its former value.
    if (detected < 0.0)
        return fail(op, 1025, "Detected Z height incorrect", error);
    // Without this request Z stays where the search ended.
    if (m_returnToReset) {
        if (!z->moveToPoint(kPointResetHeight))
            return fail(op, 1025, "Failed to move Z", error);
        if (!waited(z, kWaitMs))
            return fail(op, 1005, "Timeout occurred in move Z", error);
    }
    // The dispenser's Z offset is added to its reading: a detected 18 with an offset of 1 is
    // stored as 19. A reading taken with the tool is stored as it is.
    m_detectedZ = m_useTool ? detected : detected + selectedDispenserZOffset();
    cycleTrace("detectedZ after discontact is: " + num4(m_detectedZ));
    cycleTrace("END_DETECT_SURFACE");
    // Comes last, so the force outputs are not set to 0 until the search and the optional lift are
    // over.
    releaseForceValves();
    return 1;
}
