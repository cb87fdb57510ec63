#pragma once
// A table-driven state machine: one cell per state and event, each naming the state
// to go to and the owner's handlers to run. Wizards and the simulated motion profile
// derive from it and fill their table in their constructor (or in onStart).
//
// Firing an event runs the action of the cell (current state, event); when it
// succeeds, the entry check of the cell (target state, event) runs and gives the
// result. The state then advances to the cell's next state, also when the action
// failed, unless a handler called jumpTo during the fire: the jump wins once.
// Handlers return non-zero to go on and 0 to end the run.
//
// An event, state or next state outside the table is refused with a logged error
// (code 1001) and changes nothing; a refused fire returns 0. A wizard that maps an
// unknown button to no event should not fire it at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

namespace engine {

class FsmCell {
public:
    // Which handlers run asks for.
    static constexpr int RUN_ACTION = 2;
    static constexpr int RUN_ENTRY_CHECK = 4;

    using Handler = std::function<int()>;

    // Fills the cell with member functions of the owner; either may be null.
    template <class T>
    void set(T* owner, int32_t nextState, std::type_identity_t<int (T::*)()> action,
             std::type_identity_t<int (T::*)()> entryCheck)
    {
        set(static_cast<const void*>(owner), nextState,
            action ? Handler([owner, action] { return (owner->*action)(); }) : Handler(),
            entryCheck ? Handler([owner, entryCheck] { return (owner->*entryCheck)(); })
                       : Handler());
    }
    // Same with free handlers (either may be empty).
    void set(const void* owner, int32_t nextState, Handler action, Handler entryCheck);

    // Starts at 1; with RUN_ENTRY_CHECK the check's result (when there is one); with
    // RUN_ACTION ANDed with the action's (when there is one). Any non-zero handler
    // result counts as 1, so the result is always 0 or 1.
    int run(int flags) const;

    const void* owner() const { return m_owner; }
    int32_t nextState() const { return m_next; }
    bool hasAction() const { return static_cast<bool>(m_action); }
    bool hasEntryCheck() const { return static_cast<bool>(m_entryCheck); }

private:
    const void* m_owner = nullptr;
    int32_t m_next = 0;
    Handler m_action;
    Handler m_entryCheck;
};

class StateMachine {
public:
    // A table of states x events empty cells (no handlers, next state 0); state 0.
    StateMachine(int32_t states, int32_t events);
    virtual ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Hook run before a wizard's first page; does nothing here.
    virtual void onStart();
    // The wizard loop's entry: fires the value as an event. Derived classes map their
    // own inputs (buttons, step kinds) to events here.
    virtual int onButton(int32_t value);

    // Fires one event; 0 when the action or the entry check ended the run or the event
    // is outside the table, else 1.
    int fire(int32_t event);

    // Fills the cell (state, event). Refused (0, logged, table unchanged) when the
    // state, the event or the next state is outside the table.
    template <class T>
    int setCell(int32_t state, int32_t event, T* owner, int32_t nextState,
                std::type_identity_t<int (T::*)()> action,
                std::type_identity_t<int (T::*)()> entryCheck)
    {
        FsmCell* c = checkedCell(state, event, nextState, "StateMachine::setCell()");
        if (!c)
            return 0;
        c->set(owner, nextState, action, entryCheck);
        return 1;
    }
    int setCell(int32_t state, int32_t event, const void* owner, int32_t nextState,
                FsmCell::Handler action, FsmCell::Handler entryCheck);

    // The cell (state, event), or null outside the table.
    const FsmCell* cell(int32_t state, int32_t event) const;

    // Sets the state and marks a jump, so the fire in progress does not follow the
    // table once. Refused (0, logged, nothing changes) outside the table.
    int jumpTo(int32_t state);
    // Sets the state without marking a jump; a fire in progress still advances by the
    // table afterwards. Refused (0, logged) outside the table.
    int setState(int32_t state);
    int32_t getState() const;

    void markCancelled() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool wasCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void markStopped() { m_stopped.store(true, std::memory_order_relaxed); }
    bool wasStopped() const { return m_stopped.load(std::memory_order_relaxed); }

    int32_t stateCount() const { return m_states; }
    int32_t eventCount() const { return m_events; }

private:
    bool inTable(int32_t state, int32_t event) const
    {
        return state >= 0 && state < m_states && event >= 0 && event < m_events;
    }
    FsmCell& at(int32_t state, int32_t event)
    {
        return m_cells[static_cast<size_t>(state) * static_cast<size_t>(m_events) +
                       static_cast<size_t>(event)];
    }
    FsmCell* checkedCell(int32_t state, int32_t event, int32_t nextState, const char* operation);

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stopped{false};
    int32_t m_current = 0;      // guarded by m_lock
    bool m_jumpPending = false;  // guarded by m_lock
    mutable std::mutex m_lock;
    const int32_t m_states;
    const int32_t m_events;
    std::vector<FsmCell> m_cells;  // row by row, m_events cells a row
};

}  // namespace engine
