// Touching a surface (a contact search from the top of Z that records the contact height)
// and scrubbing (X and Y moved around the bond position in a box or a cross while the die
// is pressed).

#include "engine/bondhead/head_steps.h"

#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/force.h"
#include "engine/db/trace_log.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"

using engine::EngineError;
using engine::ErrorOut;
using namespace engine::headstep;

namespace {

// Values that scrubbing() compares with m_scrubShape. A value outside these three matches neither
// pattern, so scrubbing() moves nothing, writes the axis velocities back and returns 1.
enum ScrubShape : int32_t { SCRUB_NONE = 0, SCRUB_CROSS = 1, SCRUB_BOX = 2 };

}  // namespace

int BHead::touchSurface(double force, ErrorOut error)
{
    constexpr const char* op = "BHead::touchSurface";
    engine::CritSecLock guard(lock());
    // Checked before the first write, so that a command still running does not have its search
    // parameters or reset point changed under it.
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, op, "head is busy", 0), error);
    const double velocity = m_pBonder ? m_pBonder->getSearchVelocity() : 0.0;
    const double overtravel = m_pBonder ? m_pBonder->getOvertravel() : 0.0;
    const double debounce = m_pBonder ? m_pBonder->getDebounceTime() : 0;
    const double resetHeight = engine::bonderResetHeight(m_pBonder);
    rtProc* search = m_rt->detect.get();
    linAx* z = getZAxis();
    if (!search || !search->ParSet(engine::RT_SEARCH_VEL, velocity, error))
        return fail(op, 1025, "Failed to set search velocity", error);
    // privateTouchSurface() reads this height back as the place where its search starts.
    if (!search->ParSet(engine::RT_SEARCH_HEIGHT, 0.0, error))
        return fail(op, 1025, "Failed to set seach height", error);
    // The search may cover the whole travel of Z, so its reach follows the axis and not a set-up
    // value.
    if (!z || !search->ParSet(engine::RT_MAX_DIST, z->travelGet(), error))
        return fail(op, 1025, "Failed to set search max distance", error);
    if (!search->ParSet(engine::RT_OVERTRAVEL, overtravel, error))
        return fail(op, 1025, "Failed to set search overtravel", error);
    if (!search->ParSet(engine::RT_ANTIBOUNCE, debounce, error))
        return fail(op, 1025, "Failed to set debounce time", error);
    // Stored as a named point because privateTouchSurface() goes to it twice, before the search
    // and after it.
    if (!z->pntSet(kPointResetHeight, resetHeight, error))
        return fail(op, 1025, "Failed to set reset height", error);
    if (!m_force) return fail(op, 1025, "Failed to apply Tracking Force", error);
    (void)m_force->wt(kForceWaitMs);  // a force still applying would refuse the command
    if (force != 0.0) {
        if (!m_force->build(force))
            return fail(op, 1025, "Failed to build force", error);
        // The build has to end before apply is given. The apply itself is not waited for here;
        // privateTouchSurface() does that once Z is at the reset height.
        if (!waited(m_force, kWaitMs))
            return fail(op, 1005, "Timeout occurred in build Force", error);
        if (!m_force->apply(force, error))
            return fail(op, 1025, "Failed to apply force", error);
    } else if (!m_force->applyTrackingForce(error)) {
        return fail(op, 1025, "Failed to apply Tracking Force", error);
    }
    return postCommand(TOUCH_SURFACE, op, "head is busy", error);
}

// Runs the search step by step, each motion waited for before the next begins. The first step that
// fails ends it, and m_touchedHeight keeps its old value unless the search has ended.
int BHead::privateTouchSurface(ErrorOut error)
{
    constexpr const char* op = "BHead::privateTouchSurface";
    linAx* z = getZAxis();
    rtProc* search = m_rt->detect.get();
    if (!z || !search || !m_dispenser)
        return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!z->moveToPoint(kPointResetHeight))
        return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    // Waits out the force command that touchSurface() started, so the search does not begin while
    // the force is still changing.
    if (!waited(m_force, kWaitMs))
        return fail(op, 1005, "Timeout occurred in wait Force release", error);
    if (!m_dispenser->catchDispenser(error))
        return fail(op, 1025, "Failed to catch Dispenser", error);
    if (!waited(m_dispenser, kWaitMs))
        return fail(op, 1005, "Timeout occurred in catch Dispenser", error);
    engine::segmentTrace(kSegCycle, "6START EXECUTE RT PROCESS", 4);
    double start = 0.0;
    (void)search->parGetLocked(engine::RT_SEARCH_HEIGHT, start);
    // The start must lie above the present position value. With a height of 0 and Z at 5, the
    // target becomes 5 + kSearchStartStep; with Z at -3 it stays 0.
    if (z->curPosGet() >= start) start = z->curPosGet() + kSearchStartStep;
    if (!z->absVelMove(start, z->fastVelGet(), -1.0, error))
        return fail(op, 1025, "Failed to move Z", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z", error);
    if (!search->execute(error))
        return fail(op, 1025, "Discontact failed", error);
    // The detected position is read only after the process has ended.
    if (!search->waitFor(engine::RT_ENDED, kWaitMs, error))
        return fail(op, 1025, "Move discontact failed", error);
    // Taken before Z goes back to the reset height.
    m_touchedHeight = search->detectedPos();
    if (!z->moveToPoint(kPointResetHeight))
        return fail(op, 1025, "Failed to move Z to reset height", error);
    if (!waited(z, kWaitMs))
        return fail(op, 1005, "Timeout occurred in move Z to reset height", error);
    engine::segmentTrace(kSegCycle, "END_DETECT_SURFACE", 4);
    return 1;
}

// Runs the whole pattern in the calling thread and returns when the last move is done. Both axes
// finish where they started.
int BHead::scrubbing(ErrorOut error)
{
    constexpr const char* op = "BHead::scrubbing";
    auto trace = [](const char* text) { engine::segmentTrace(kSegDispense, text, 1); };
    trace("START SCRUBBING");
    if (m_scrubShape == SCRUB_NONE)
        return 1;
    linAx* x = getXAxis();
    linAx* y = getYAxis();
    if (!x || !y)
        return fail(op, 1025, "Failed to move X in BOX shape scrubbing", error);
    // Kept because the strokes run at the scrub velocities; both are written back after the
    // pattern.
    const double xVelocity = x->velGet();
    const double yVelocity = y->velGet();
    // Every target is computed from this one reading, so position errors do not add up over the
    // cycles.
    const double x0 = x->curPosGet();
    const double y0 = y->curPosGet();
    // The amplitudes are half widths: with x0 = 10 and a = 2, X runs between 8 and 12.
    const double a = m_scrubXAmplitude;
    const double b = m_scrubYAmplitude;

    // One move at the scrub velocity and its wait; the texts name the pattern's part.
    auto move = [&](linAx* axis, double target, const char* refused, const char* late) {
        const double velocity = axis == x ? m_scrubXVelocity : m_scrubYVelocity;
        if (!axis->absVelMove(target, velocity, -1.0)) {
            fail(op, 1025, refused, error);
            return false;
        }
        if (!waited(axis, kWaitMs)) {
            fail(op, 1005, late, error);
            return false;
        }
        return true;
    };
    auto moveX = [&](double target, const char* part) {
        // The joined strings live until move() returns, so the c_str() pointers stay valid
        // throughout the call.
        return move(x, target, (std::string("Failed to move X ") + part).c_str(),
                    (std::string("Timeout occurred in move X ") + part).c_str());
    };
    auto moveY = [&](double target, const char* part) {
        return move(y, target, (std::string("Failed to move Y ") + part).c_str(),
                    (std::string("Timeout occurred in move Y ") + part).c_str());
    };

    if (m_scrubShape == SCRUB_BOX) {
        constexpr const char* box = "in BOX shape scrubbing";
        // The || chain keeps the moves in order and stops at the first that fails. This one
        // reaches the low corner, where each cycle begins.
        if (!moveX(x0 - a, box) || !moveY(y0 - b, box)) return 0;
        for (int32_t c = 0; c < m_scrubCycles; ++c) {
            // With the start at (10, 20), a = 2 and b = 1, the corners are (12, 19), (12, 21), (8,
            // 21) and (8, 19), which closes the box for the next cycle.
            if (!moveX(x0 + a, box) || !moveY(y0 + b, box) || !moveX(x0 - a, box) || !moveY(y0 - b, box))
                return 0;
        }
        constexpr const char* back = "to the previous position";
        if (!moveX(x0, back) || !moveY(y0, back)) return 0;
    } else if (m_scrubShape == SCRUB_CROSS) {
        constexpr const char* cross = "in CROSS shape scrubbing";
        // One axis's strokes: to the low side, alternately across, back to the start.
        auto strokes = [&](auto&& moveAxis, double origin, double amplitude, double count) {
            // A count of zero leaves this axis still, so a cross can be reduced to a single line.
            if (count == 0.0) return true;
            if (!moveAxis(origin - amplitude, cross)) return false;
            // The move to the low side was the first stroke, hence count - 1. A count of 4 gives
            // low, high, low, high and then the return; a count of 1 skips this loop.
            for (int32_t k = 0; k < count - 1; ++k)
                if (!moveAxis(k % 2 == 0 ? origin + amplitude : origin - amplitude, cross)) return false;
            return moveAxis(origin, cross);
        };
        for (int32_t c = 0; c < m_scrubCycles; ++c) {
            // X finishes its strokes at x0 before Y begins, so the two lines cross at the start
            // position.
            if (!strokes(moveX, x0, a, m_scrubXStrokes) || !strokes(moveY, y0, b, m_scrubYStrokes))
                return 0;
        }
    }
    if (!x->velSet(xVelocity, error))
        return fail(op, 1025, "Failed to Restore original X velocity", error);
    if (!y->velSet(yVelocity, error))
        return fail(op, 1025, "Failed to Restore original Y velocity", error);
    trace("END SCRUBBING");
    return 1;
}
