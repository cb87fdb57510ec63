// The check list: ten items under the list's lock, identifiers queued for the wrapper's
// pump, saved copies.

#include "engine/devices/operator/check_list.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

#include <atomic>

// Holds the ten lines in memory and queues bare event identifiers, so captions and flags don't
// travel with the event. The setters, save and restore change state silently; a show must follow
// before the operator sees it. The pump reads the items when it raises the event, so later changes
// may already be included.
struct CheckList::Wrapper {
    comrt::WrapperHolder<ICheckList> holder{CLSID_CheckList};
};

namespace {

// Not an owning pointer: storing another list or null deletes nothing.
std::atomic<CheckList*> g_checkList{nullptr};

// Must pass before the cast to size_t, which would turn -1 into a huge index.
bool isItem(int32_t index) { return index >= 0 && index < engine::kCheckListItems; }

}  // namespace

namespace engine {

CheckList* checkList() { return g_checkList.load(); }
void setCheckList(CheckList* list) { g_checkList.store(list); }

}  // namespace engine

CheckList::CheckList() : m_wrapper(std::make_unique<Wrapper>()) {}

CheckList::~CheckList()
{
    m_events.signalStop();
    m_wrapper.reset();  // the pump has ended and been joined
}

void CheckList::setCaption(const std::string& text, int32_t index)
{
    if (!isItem(index))
        return;
    std::lock_guard guard(m_lock);
    m_items[static_cast<size_t>(index)].caption = text;
}

void CheckList::setVisible(int32_t flag, int32_t index)
{
    if (!isItem(index))
        return;
    std::lock_guard guard(m_lock);
    // Normalised because a plain narrowing to uint8_t would turn 256 into 0.
    m_items[static_cast<size_t>(index)].visible = flag ? 1 : 0;
}

void CheckList::setChecked(int32_t flag, int32_t index)
{
    if (!isItem(index))
        return;
    std::lock_guard guard(m_lock);
    m_items[static_cast<size_t>(index)].checked = flag ? 1 : 0;
}

void CheckList::show() { m_events.push(engine::CLE_SHOW_ITEMS); }

void CheckList::clear()
{
    {
        std::lock_guard guard(m_lock);
        m_items = engine::CheckListItems{};
    }
    // Queued after the items are emptied, so the pump cannot meet old lines on this event.
    m_events.push(engine::CLE_RESET);
}

void CheckList::save()
{
    std::lock_guard guard(m_lock);
    m_saved.push_back(m_items);
}

void CheckList::restore()
{
    std::lock_guard guard(m_lock);
    if (m_saved.empty())
        return;
    // First in, first out: after saving A, then B, the first restore gives A.
    m_items = std::move(m_saved.front());
    m_saved.pop_front();
}

engine::CheckListItems CheckList::items() const
{
    std::lock_guard guard(m_lock);
    return m_items;
}

ICheckList* CheckList::getProxy() { return m_wrapper ? m_wrapper->holder.getProxy(this) : nullptr; }
