// The started mark of the first stored cycle. The bond and every dot of a pattern are done
// when the head has moved on, and no store can follow them soon enough to survive the end
// of the process. So the application is marked before the run's first cycle, in one store,
// and the mark stays as it is through the stores that take each done cycle out of the set
// (the walk's store after each element keeps the element reached): whatever the first
// stored cycle is, its step at its stored position may have begun. A run taken up in a
// new process that finds the mark names that step to the operator, who has it done again
// or skipped; a stopped run takes the mark back.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"


namespace {

constexpr const char* kHeader = "Interrupted step";

}  // namespace

void AppController::markFrontStarted(Application& app)
{
    if (app.getFrontCycleStarted() || !app.GetBase())
        return;
    app.putFrontCycleStarted(1);
    (void)app.storeRemovingCycles({});
}

void AppController::settleStartedMark(Application& app)
{
    // Not answered yet, or the step may be done: asked when the run is taken up, in this
    // process or another.
    if (!m_bondingCycle.empty() && (m_startedUnanswered || m_stepBegun))
        return;
    if (!app.getFrontCycleStarted() || !app.GetBase())
        return;
    app.putFrontCycleStarted(0);
    (void)app.storeRemovingCycles({});
}

int AppController::askStartedStep(const std::string& step)
{
    const std::string started = step + " was started when the run was interrupted";
    Assistant* a = engine::assistant();
    int32_t pressed = AB_CANCEL;
    if (a) {
        engine::openFinishPage(*a, kHeader);
        a->showButton(AB_NEXT, 1);
        a->setButtonText(AB_NEXT, "Again");
        a->setButtonText(AB_FINISH, "Skip");
        a->setMessage(started + ". Again: it is done once more. Skip: it is taken as done. Cancel: the run stops.");
        pressed = engine::askOperator(*a);
        a->stop();
    }
    const int answer = pressed == AB_NEXT ? 1 : pressed == AB_FINISH ? 0 : -1;
    engine::traceLog(started + (answer == 1   ? ": done again by the operator"
                                : answer == 0 ? ": skipped by the operator"
                                              : ": not answered, the run stops"),
                     1);
    return answer;
}
