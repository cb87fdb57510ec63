// The started mark of the front cycle. The bond and every dot of a pattern are done when
// the head has moved on, and no store can follow them soon enough to survive the end of
// the process. So the cycle's stored record is marked started before its step: the mark
// rides on the store that takes the cycle before it out of the set (or, for the first
// cycle of a run, on one store of its own), and the walk's store after each element
// carries it on to the next element. A run taken up in a new process that finds the mark
// names the step to the operator, who has it done again or skipped.

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/operator/assistant.h"

#include <mutex>

namespace {

constexpr const char* kHeader = "Interrupted step";

// The stored first record of the set when it is the front cycle, given to fn while held.
template <class Fn>
void withFrontRecord(Application& app, const Cycle& front, Fn fn)
{
    std::lock_guard guard(Cycle::listLock());
    CycleSet& stored = app.getBondingCycles();
    Cycle* record = nullptr;
    if (stored.GetNum() == 0 || stored.Get(record, 0) != 0 || !record)
        return;
    if (*record == front && record->getCycleOperation() == front.getCycleOperation() && record->GetBase())
        fn(*record);
    stored.Unget(record);
}

}  // namespace

void AppController::markFrontStarted(Application& app, Cycle& front)
{
    front.setStarted(1);  // the sequence follows its stored set, mark included
    withFrontRecord(app, front, [](Cycle& record) {
        record.setStarted(1);
        (void)record.Store(0);  // writes nothing when the record holds the mark already
    });
}

void AppController::settleStartedMark(Application& app)
{
    if (m_bondingCycle.empty())
        return;
    Cycle& front = m_bondingCycle.front();
    if (m_startedUnanswered || m_stepBegun) {
        // Not answered yet, or the step may be done: asked when the run is taken up, in
        // this process or another.
        front.setStarted(1);
        return;
    }
    front.setStarted(0);
    withFrontRecord(app, front, [](Cycle& record) {
        if (!record.getStarted())
            return;
        record.setStarted(0);
        (void)record.Store(0);
    });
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
