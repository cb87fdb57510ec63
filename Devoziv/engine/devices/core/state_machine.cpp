/*
 * Runs a table of handlers chosen by current state and event, and advances the state. fire calls
 * the action of the current cell, then the entry check of the destination, and stores the new
 * state last. m_lock guards the current state and the jump mark but not the cells, so the table
 * must be filled before another thread fires. Handlers run with the lock released, which lets them
 * call jumpTo, setState or getState without blocking on it.
 */
#include "engine/devices/core/state_machine.h"

#include "engine/devices/core/engine_error.h"

#include <string>

namespace engine {

void FsmCell::set(const void* owner, int32_t nextState, Handler action, Handler entryCheck)
{
    m_owner = owner;
    m_next = nextState;
    m_action = std::move(action);
    m_entryCheck = std::move(entryCheck);
}

int FsmCell::run(int flags) const
{
    int result = 1;
    if ((flags & RUN_ENTRY_CHECK) && m_entryCheck)
        result = m_entryCheck() != 0 ? 1 : 0;
    // The action is called first in this expression, so it runs even when the entry check already
    // gave 0; the result then stays 0.
    if ((flags & RUN_ACTION) && m_action)
        result = (m_action() != 0 && result) ? 1 : 0;
    return result;
}

// A count of zero or less on either side makes both zero, so no negative number reaches the size_t
// product. The table is then empty and fire refuses every event.
StateMachine::StateMachine(int32_t states, int32_t events)
    : m_states(states > 0 && events > 0 ? states : 0),
      m_events(states > 0 && events > 0 ? events : 0),
      m_cells(static_cast<size_t>(m_states) * static_cast<size_t>(m_events))
{
}

StateMachine::~StateMachine() = default;

void StateMachine::onStart() {}

int StateMachine::onButton(int32_t value)
{
    return fire(value);
}

int StateMachine::fire(int32_t event)
{
    if (event < 0 || event >= m_events) {
        // Building the record with a last argument of 0 is what logs it, so the object is not
        // kept.
        EngineError(nullptr, 1001, "StateMachine::fire()", "event",
                    "event " + std::to_string(event) + " is outside the table of " +
                        std::to_string(m_events) + " events",
                    0);
        return 0;
    }

    int32_t state;
    {
        std::lock_guard guard(m_lock);
        state = m_current;
    }
    int result = at(state, event).run(FsmCell::RUN_ACTION);

    if (result != 0) {
        int32_t target;
        {
            std::lock_guard guard(m_lock);
            // m_current is read again because the action may have changed it. After setState(2)
            // inside the action, the next state comes from cell (2, event), not from the cell that
            // ran.
            target = m_jumpPending ? m_current : at(m_current, event).nextState();
        }
        result = at(target, event).run(FsmCell::RUN_ENTRY_CHECK);
    }

    // The entry check may also have moved the state or jumped, so the next state is worked out
    // afresh instead of reusing target.
    std::lock_guard guard(m_lock);
    if (m_jumpPending)
        m_jumpPending = false;
    else
        m_current = at(m_current, event).nextState();
    return result;
}

FsmCell* StateMachine::checkedCell(int32_t state, int32_t event, int32_t nextState,
                                   const char* operation)
{
    if (!inTable(state, event) || nextState < 0 || nextState >= m_states) {
        EngineError(nullptr, 1001, operation, "state",
                    "cell (" + std::to_string(state) + ", " + std::to_string(event) +
                        ") with next state " + std::to_string(nextState) +
                        " is outside the table of " + std::to_string(m_states) + " x " +
                        std::to_string(m_events),
                    0);
        return nullptr;
    }
    return &at(state, event);
}

int StateMachine::setCell(int32_t state, int32_t event, const void* owner, int32_t nextState,
                          FsmCell::Handler action, FsmCell::Handler entryCheck)
{
    FsmCell* c = checkedCell(state, event, nextState, "StateMachine::setCell()");
    if (!c)
        return 0;
    c->set(owner, nextState, std::move(action), std::move(entryCheck));
    return 1;
}

const FsmCell* StateMachine::cell(int32_t state, int32_t event) const
{
    // Without this check, event 8 of row 0 in a table of 8 events would silently give cell (1, 0).
    if (!inTable(state, event))
        return nullptr;
    return &m_cells[static_cast<size_t>(state) * static_cast<size_t>(m_events) +
                    static_cast<size_t>(event)];
}

int StateMachine::jumpTo(int32_t state)
{
    if (state < 0 || state >= m_states) {
        EngineError(nullptr, 1001, "StateMachine::jumpTo()", "state",
                    "state " + std::to_string(state) + " is outside the table of " +
                        std::to_string(m_states) + " states",
                    0);
        return 0;
    }
    // State and mark change under one lock, so fire cannot see the new state without its mark.
    std::lock_guard guard(m_lock);
    m_current = state;
    m_jumpPending = true;
    return 1;
}

int StateMachine::setState(int32_t state)
{
    if (state < 0 || state >= m_states) {
        EngineError(nullptr, 1001, "StateMachine::setState()", "state",
                    "state " + std::to_string(state) + " is outside the table of " +
                        std::to_string(m_states) + " states",
                    0);
        return 0;
    }
    std::lock_guard guard(m_lock);
    m_current = state;
    return 1;
}

int32_t StateMachine::getState() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

}  // namespace engine
