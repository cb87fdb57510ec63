#include "engine/devices/realtime/contact_search_program.h"

#include "motion/acsc.h"
#include "motion/sim_controller.h"

#include <cmath>
#include <mutex>
#include <optional>

namespace engine {

namespace {

constexpr char kProgram[] =
    "INT TIME1\n"
    " \t\t\t\t   INT SEN_PORT\n"
    " \t\t\t\t   INT SEN_BIT\n"
    " \t\t\t\t   INT START_VEL\n"
    " \t\t\t\t   INT SEARCH_VEL\n"
    " \t\t\t\t   INT MAX_DIST\n"
    " \t\t\t\t   INT ANTIBOUNCE\n"
    " \t\t\t\t   INT OVERTRAVEL\n"
    " \t\t\t\t   INT SEARCH_HEIGHT\n"
    " \t\t\t\t   INT DETECTED_POSITION\n"
    " \t\t\t\t   INT DETECTED_CONTACT\n"
    " \t\t\t\t   INT BUF_ERR\n"
    " \t\t\t\t   BUF_ERR=0\n"
    " \t\t\t\t   DETECTED_POSITION=0\n"
    " \t\t\t\t   DETECTED_CONTACT=0\n"
    " \t\t\t\t   GLOBAL INT AXIS\n"
    " \t\t\t\t   !IF (FPOS(AXIS) >= SEARCH_HEIGHT) SEARCH_HEIGHT = FPOS(AXIS) + 500; END \n"
    " \t\t\t\t   !PTP/V (AXIS),SEARCH_HEIGHT,START_VEL\n"
    " \t\t\t\t   JOG/V (AXIS),SEARCH_VEL\n"
    " \t\t\t\t   INTERRUPT\n"
    " \t\t\t\t   TEST:\n"
    " \t\t\t\t   WHILE DETECTED_CONTACT = 0\n"
    " \t\t\t\t   IF (FPOS(AXIS) > (MAX_DIST+500)) GOTO ERROR;END\n"
    " \t\t\t\t   END\n"
    " \t\t\t\t   DETECTED_POSITION = FPOS(AXIS)\n"
    " \t\t\t\t   IF (DETECTED_POSITION < SEARCH_HEIGHT) GOTO TEST;END\n"
    " \t\t\t\t   TIME1=TIME+ANTIBOUNCE\n"
    " \t\t\t\t   TILL TIME>TIME1\n"
    " \t\t\t\t   IF (IN(SEN_PORT).SEN_BIT=0) GOTO TEST;END\n"
    " \t\t\t\t   PTP/V (AXIS),DETECTED_POSITION+OVERTRAVEL,SEARCH_VEL\n"
    " \t\t\t\t   TILL ^MST(AXIS).#MOVE\n"
    " \t\t\t\t   STOP\n"
    " \t\t\t\t   ERROR:\n"
    " \t\t\t\t   BUF_ERR=1\n"
    " \t\t\t\t   PTP/V (AXIS),MAX_DIST-100,SEARCH_VEL\n"
    " \t\t\t\t   TILL ^MST(AXIS).#MOVE\n"
    " \t\t\t\t   STOP\n"
    " \t\t\t\t   ON IN(SEN_PORT).SEN_BIT=1\n"
    " \t\t\t\t   DETECTED_CONTACT=1\n"
    " \t\t\t\t   RET\n"
    ;

// The program's logic on the simulated controller, in the controller's machine time so
// that the outcome does not depend on when the model's thread runs. Variables are read
// once at the start (the host writes them before it runs the buffer). The ON routine sets
// DETECTED_CONTACT at the input's first rising edge, where the controller latched FPOS;
// the main loop then samples at the moments the program would: at the edge, and after
// each antibounce wait that found the input off (the flag stays set, so no new edge is
// awaited).
int32_t runContactSearch(motion::ProgramRun& run)
{
    motion::SimController& c = run.controller();
    auto var = [&](const char* name) {
        double v = 0.0;
        run.read(name, v);
        return static_cast<int32_t>(v);
    };
    const int32_t axis = var("AXIS");
    const int32_t port = var("SEN_PORT");
    const int32_t bit = var("SEN_BIT");
    const int32_t searchVel = var("SEARCH_VEL");
    const int32_t maxDist = var("MAX_DIST");
    const int32_t antibounce = var("ANTIBOUNCE");
    const int32_t overtravel = var("OVERTRAVEL");
    const int32_t searchHeight = var("SEARCH_HEIGHT");
    run.write("BUF_ERR", 0);
    run.write("DETECTED_POSITION", 0);
    run.write("DETECTED_CONTACT", 0);
    if (axis < 0 || axis >= motion::kAxisCount)
        return ACSC_ERR_INVALID_AXIS;

    auto fpos = [&] {
        double p = 0.0;
        c.fPosition(axis, p);
        return p;
    };
    auto waitMotionEnd = [&] { run.waitUntil([&] { return !c.isMoving(axis); }); };
    const double overrunAt = maxDist + 500.0;

    const int64_t before = c.risingEdgeCount(port, bit);  // edges before the start are not contacts
    c.jog(ACSC_AMF_VELOCITY, axis, searchVel);
    run.interrupt();
    std::optional<motion::InputEdge> edge;
    run.waitUntil([&] {
        edge = c.risingEdge(port, bit, before);
        return edge || fpos() > overrunAt;
    });
    if (run.stopRequested())
        return 0;
    // An edge beyond the overrun came after the main loop had given up.
    if (!edge || edge->fpos[static_cast<size_t>(axis)] > overrunAt) {
        run.write("BUF_ERR", 1);
        c.toPoint(ACSC_AMF_VELOCITY, axis, maxDist - 100.0, searchVel);
        waitMotionEnd();
        return 0;
    }
    run.write("DETECTED_CONTACT", 1);
    double sampledAt = edge->timeMs;
    double sample = edge->fpos[static_cast<size_t>(axis)];
    for (;;) {
        const double detected = std::trunc(sample);
        run.write("DETECTED_POSITION", detected);
        if (detected < searchHeight) {
            // The loop samples again at once until the axis reaches the search height.
            if (!run.waitUntil([&] { return fpos() >= searchHeight; }))
                return 0;
            sampledAt = c.timeMs();
            sample = fpos();
            continue;
        }
        // TILL TIME > TIME + ANTIBOUNCE, then the input as it was at that moment.
        const double settled = sampledAt + antibounce;
        if (!run.waitUntil([&] { return c.timeMs() >= settled; }))
            return 0;
        if (c.inputAt(port, bit, settled)) {
            c.toPoint(ACSC_AMF_VELOCITY, axis, detected + overtravel, searchVel);
            waitMotionEnd();
            return 0;
        }
        sampledAt = settled;
        c.fPositionAt(axis, settled, sample);
    }
}

}  // namespace

std::string_view contactSearchProgram()
{
    return {kProgram, sizeof(kProgram) - 1};
}

void registerContactSearchModel()
{
    static std::once_flag once;
    std::call_once(once, [] {
        motion::ProgramModel model;
        model.name = "contact search";
        model.recognises = [](std::string_view text) { return text == contactSearchProgram(); };
        model.body = runContactSearch;
        motion::registerProgramModel(std::move(model));
    });
}

}  // namespace engine
