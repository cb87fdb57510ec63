#pragma once
// Message boxes for the operator, shown from one thread of their own in the order posted,
// so no engine thread waits for the operator to close one.
//
//     engine::BoxPoster::instance().post("Can't create overlay image", "Error");

#include "win/notify.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace engine {

class BoxPoster {
public:
    static BoxPoster& instance();
    void post(std::string text, std::string caption, UINT style = MB_OK | MB_ICONERROR);
    // Returns once every box posted so far has been shown.
    void flush();

private:
    struct Box {
        std::string text, caption;
        UINT style;
    };
    void run();
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Box> m_queue;
    uint64_t m_posted = 0, m_shown = 0;
    bool m_started = false;
};

}  // namespace engine
