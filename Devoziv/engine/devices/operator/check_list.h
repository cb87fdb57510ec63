#pragma once
// The check list beside the wizard panel: ten lines, each a caption with a visible and a
// checked flag. Changes reach the operator program with the next show; clear empties
// every line and tells the program to hide them. One per engine, never stored.
//
// Items are written by the procedure's thread and read by the wrapper's pump when it
// raises showCheckListItem; both go through the list's lock, and the pump raises its
// events from a copy (items()) with no lock held.

#include "engine/devices/core/controller_queue.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

struct ICheckList;

namespace engine {

inline constexpr int32_t kCheckListItems = 10;

// The check list's event identifiers (the wrapper raises the _ICheckListEvents member).
enum CheckListEvent : int32_t { CLE_SHOW_ITEMS = 0, CLE_RESET = 1 };

struct CheckListItem {
    std::string caption;
    uint8_t visible = 0;
    uint8_t checked = 0;
};
using CheckListItems = std::array<CheckListItem, kCheckListItems>;

}  // namespace engine

class CheckList {
public:
    // Every caption empty, every flag 0, nothing queued or saved.
    CheckList();
    // Ends the wrapper's pump and releases the wrapper.
    ~CheckList();
    CheckList(const CheckList&) = delete;
    CheckList& operator=(const CheckList&) = delete;

    // One item; an index outside 0 to 9 is ignored. Queue nothing.
    void setCaption(const std::string& text, int32_t index);
    void setVisible(int32_t flag, int32_t index);
    void setChecked(int32_t flag, int32_t index);
    // Queues showCheckListItem (one event per item when it is raised).
    void show();
    // Empties every caption, clears every flag; queues resetCheckList.
    void clear();
    // Saves a copy of the ten items; restore writes back the copy saved first (nothing
    // when none is saved). Neither queues anything.
    void save();
    void restore();

    // A copy of the ten items, taken under the lock.
    engine::CheckListItems items() const;
    engine::ControllerQueue& events() { return m_events; }
    // The COM wrapper with one added reference, made once (its pump starts then).
    ICheckList* getProxy();

private:
    struct Wrapper;

    mutable std::mutex m_lock;
    engine::CheckListItems m_items;            // under m_lock
    std::deque<engine::CheckListItems> m_saved;  // under m_lock
    engine::ControllerQueue m_events;
    std::unique_ptr<Wrapper> m_wrapper;  // released before the queue goes
};

namespace engine {

// The engine's check list, or null outside a session.
CheckList* checkList();
void setCheckList(CheckList* list);

}  // namespace engine
