#pragma once
// A station: a named machine position of several axes, each going to one of its own
// named points. axStEls is the set of (axis, point) pairs with the operations on all of
// its axes; station moves them on its own worker and keeps them blocked until the last
// one has arrived. Neither is stored; the set does not own its axes.
//
// Destroying a station gives its axes back: a move it was given but had not started
// unblocks them, and a move under way stops waiting for its axes at once (they finish
// their own moves), without leaving a time-out on any of them.

#include "engine/devices/axes/axis.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct IStation;

class axStEls : public sysObj {
public:
    axStEls() = default;
    ~axStEls() override = default;

    void add(linAx* axis, int32_t pointId);
    // -1 / -1.0 / 0 for an axis not in the set; a 1001 record only when error is given.
    int32_t pntIdGet(linAx* axis, engine::ErrorOut error = nullptr);
    double pntCrdGet(linAx* axis, engine::ErrorOut error = nullptr);
    int pntCrdSet(linAx* axis, double coordinate, engine::ErrorOut error = nullptr);
    // Blocks the axes in order; stops at the first refusal (those before stay blocked).
    int Blocking(engine::ErrorOut error = nullptr);
    int unblockAll(engine::ErrorOut error = nullptr);
    int anyBlocked();
    int anyBusy();
    int allInit();
    // Kills every axis and unblocks the blocked ones.
    int kill();

    size_t count() const { return m_pairs.size(); }
    const std::pair<linAx*, int32_t>& at(size_t index) const { return m_pairs[index]; }

private:
    int notInSet(const char* operation, engine::ErrorOut error);
    std::vector<std::pair<linAx*, int32_t>> m_pairs;
};

class station : public sysObj {
public:
    // Empty, idle, worker running.
    station();
    ~station() override;

    axStEls& axes() { return m_set; }
    int32_t pntIdGet(linAx* axis, engine::ErrorOut error = nullptr) { return m_set.pntIdGet(axis, error); }
    double pntCrdGet(linAx* axis, engine::ErrorOut error = nullptr) { return m_set.pntCrdGet(axis, error); }
    int pntCrdSet(linAx* axis, double coordinate, engine::ErrorOut error = nullptr)
    {
        return m_set.pntCrdSet(axis, coordinate, error);
    }
    // The axis of the pair at the index; null outside the set.
    linAx* getAxis(int32_t index);

    int isInit() override;
    // The station's own command or any of its axes.
    virtual int isBusy();
    virtual int Blocking(engine::ErrorOut error = nullptr);
    virtual int unblock(engine::ErrorOut error = nullptr);
    virtual int isBlocked();
    // Refused when blocked (1009) or busy (1002); blocks the axes and starts the move.
    // The caller waits with wt; a failed move leaves 8001 (or the arrived axis's error).
    virtual int move(engine::ErrorOut error = nullptr);
    // While busy: the silent 8001 "Station was killed" record, then every axis killed.
    virtual int kill();

    IStation* getProxy();

private:
    enum : int32_t { CMD_MOVE = 0, CMD_QUIT = 1 };
    int32_t quitCode() const override { return CMD_QUIT; }
    std::string commandClassName() const override { return "station"; }
    CommandOutcome runCommand(int32_t code) override;
    void commandDropped(int32_t code) override;
    int runMove();
    int failMove();
    // Waits for the axis to end its move: 1 it became ready, 0 the station is stopping,
    // -1 time-out.
    int waitForAxis(linAx& axis, DWORD milliseconds);

    axStEls m_set;
    engine::EventHandle m_stopEvent{FALSE, TRUE};  // manual reset; set by the destructor
    struct Wrapper;
    std::unique_ptr<Wrapper> m_wrapper;
};
