#pragma once
// The transient slot of an engine object's COM wrapper: empty until first asked for, never
// copied (a copy is a new object with a wrapper of its own), and released (the wrapper
// detached from its engine object) when the object goes.

#include <memory>
#include <mutex>

namespace engine {

class ProxySlot {
public:
    ProxySlot() = default;
    ProxySlot(const ProxySlot&) {}
    ProxySlot& operator=(const ProxySlot&) { return *this; }
    ~ProxySlot() = default;

    // The holder of type Holder, made on first use (Holder is built from the arguments).
    template <class Holder, class... Args>
    Holder& holder(Args&&... args)
    {
        std::lock_guard lock(m_mutex);
        if (!m_holder)
            m_holder = std::make_shared<Holder>(std::forward<Args>(args)...);
        return *static_cast<Holder*>(m_holder.get());
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<void> m_holder;  // the holder's own deleter detaches the wrapper
};

}  // namespace engine
