/*
 * Drives several axes to their stored points as one operation. The caller's thread checks and
 * blocks the axes in move() and wakes the worker, whose runMove reads the targets, frees the axes,
 * starts them all and waits for them one after another. The blocked state lives in the axes, not
 * in the station, so a queued move has to unblock them however it ends, even when it is dropped. A
 * failure reaches the caller through the station's error record, not through the command's result.
 */
#include "engine/devices/axes/station.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

using engine::EngineError;
using engine::ErrorOut;

// ---------------------------------------------------------------------------------------
// axStEls

void axStEls::add(linAx* axis, int32_t pointId)
{
    // An axis added twice keeps both pairs; lookups by axis find the first.
    m_pairs.emplace_back(axis, pointId);
}

int axStEls::notInSet(const char* operation, ErrorOut error)
{
    if (error)
        *error = std::make_unique<EngineError>(this, 1001, operation, "pAx", "Can`t find such axis", 0);
    // pntCrdSet passes this 0 on as its failure. The two getters return -1 instead, since 0 can be
    // a real point id or coordinate.
    return 0;
}

int32_t axStEls::pntIdGet(linAx* axis, ErrorOut error)
{
    for (const auto& [ax, id] : m_pairs)
        if (ax == axis)
            return id;
    notInSet("axStEls::pntIdGet", error);
    return -1;
}

double axStEls::pntCrdGet(linAx* axis, ErrorOut error)
{
    for (const auto& [ax, id] : m_pairs)
        if (ax == axis)
            return ax->pntCrdIdIndGet(id);
    notInSet("axStEls::pntCrdGet", error);
    return -1.0;
}

int axStEls::pntCrdSet(linAx* axis, double coordinate, ErrorOut error)
{
    for (const auto& [ax, id] : m_pairs)
        if (ax == axis)
            return ax->pntSet(id, coordinate, error);
    return notInSet("axStEls::pntCrdSet", error);
}

int axStEls::Blocking(ErrorOut error)
{
    for (const auto& [ax, id] : m_pairs)
        if (!ax->Blocking(error))
            return 0;
    return 1;
}

int axStEls::unblockAll(ErrorOut)
{
    for (const auto& [ax, id] : m_pairs)
        ax->unblock();
    return 1;
}

int axStEls::anyBlocked()
{
    for (const auto& [ax, id] : m_pairs)
        if (ax->isBlocked())
            return 1;
    return 0;
}

int axStEls::anyBusy()
{
    for (const auto& [ax, id] : m_pairs)
        if (ax->isBusy())
            return 1;
    return 0;
}

// An empty set counts as initialised.
int axStEls::allInit()
{
    for (const auto& [ax, id] : m_pairs)
        if (!ax->isInit())
            return 0;
    return 1;
}

int axStEls::kill()
{
    for (const auto& [ax, id] : m_pairs) {
        ax->motKill(nullptr);
        if (ax->isBlocked())
            ax->unblock();
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// station

struct station::Wrapper {
    comrt::WrapperHolder<IStation> holder{CLSID_Station};
};

station::station() : m_wrapper(std::make_unique<Wrapper>())
{
    startWorker();
}

station::~station()
{
    // Ends a wait for the axes before the worker is asked to quit.
    m_stopEvent.set();
    // The worker uses the set and the stop event, so it must end here, before the members are
    // destroyed.
    stopWorker();
    m_wrapper.reset();
}

linAx* station::getAxis(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_set.count())
        return nullptr;
    return m_set.at(static_cast<size_t>(index)).first;
}

int station::isInit()
{
    return m_set.allInit();
}

int station::isBusy()
{
    return sysObj::isBusy() || m_set.anyBusy() ? 1 : 0;
}

int station::Blocking(ErrorOut error)
{
    return m_set.Blocking(error);
}

int station::unblock(ErrorOut error)
{
    return m_set.unblockAll(error);
}

int station::isBlocked()
{
    return m_set.anyBlocked();
}

int station::move(ErrorOut error)
{
    engine::CritSecLock guard(lock());
    // Tested before busy: during a station move both hold, and the caller gets 1009, not 1002.
    if (isBlocked())
        return refuse(std::make_unique<EngineError>(this, 1009, "station::move()", "station is blocked", 0),
                      error);
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, "station::move()", "station is busy", 0),
                      error);
    if (!Blocking(error))
        return 0;
    // Reset before the worker wakes; done later, it could erase the signal of a move that had
    // already ended.
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    errClear();
    wakeWorker(CMD_MOVE);
    ready.dismiss();
    return 1;
}

int station::kill()
{
    if (isBusy()) {
        // Recorded before the axes stop: a killed axis can end without an error of its own, so
        // runMove may finish normally and only this record marks the failure.
        errSet(std::make_unique<EngineError>(this, 8001, "Station was killed", 1));
        m_set.kill();
    }
    return 1;
}

IStation* station::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

sysObj::CommandOutcome station::runCommand(int32_t code)
{
    if (code != CMD_MOVE)
        return unknownCommand();
    (void)runMove();
    unblock();
    // The move's failure is the station's error already (8001 or the axis's own).
    return ran("MOVE", 1);
}

void station::commandDropped(int32_t code)
{
    // move() blocked the axes for a move that will never run.
    if (code == CMD_MOVE)
        m_set.unblockAll();
}

int station::waitForAxis(linAx& axis, DWORD milliseconds)
{
    int index = -1;
    if (m_stopEvent.waitAny({axis.readyEvent()}, milliseconds, index))
        return 1;
    // The stop event is manual reset, so polling it still tells a stop from a time-out.
    return m_stopEvent.wait(0) ? 0 : -1;
}

int station::failMove()
{
    kill();
    unblock();
    return 0;
}

int station::runMove()
{
    // Targets are copied before anything starts, so a point changed later does not alter this
    // move. The axes are unblocked because absMove refuses a blocked axis with 1009.
    std::vector<std::pair<linAx*, double>> targets;
    for (size_t i = 0; i < m_set.count(); ++i) {
        const auto& [ax, id] = m_set.at(i);
        targets.emplace_back(ax, ax->pntCrdIdIndGet(id));
        ax->unblock();
    }

    for (const auto& [ax, target] : targets) {
        std::unique_ptr<EngineError> refusal;
        if (!ax->absMove(target, &refusal)) {
            if (refusal)
                errSet(std::move(refusal));
            return failMove();
        }
    }

    for (const auto& [ax, target] : targets) {
        // The axis's own wt decides the outcome (a time-out stays on the axis as its
        // error); a stop of the station only ends the wait and gives the axes back.
        if (waitForAxis(*ax, 100000) == 0) {
            unblock();
            return 0;
        }
        // After a time-out (-1) this zero wait fails and leaves the error on the axis.
        if (!ax->wt(0))
            return failMove();
        if (ax->isErr()) {
            // failMove comes first because it may record 8001; the axis's own error, set last, is
            // the one that remains.
            failMove();
            errSet(ax->errCopy());
            return 0;
        }
        // With X first in the set and Y still travelling, X is held again while the loop waits for
        // Y.
        if (!ax->Blocking())
            return failMove();
    }
    return unblock();
}
