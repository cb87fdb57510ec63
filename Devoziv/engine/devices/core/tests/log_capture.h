#pragma once
// Test helper: installs a log sink that records every line for one scope.

#include "engine/devices/core/log_sink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace engine::test {

struct LoggedLine {
    std::string text;
    int32_t level;
};

class LogCapture {
public:
    LogCapture()
    {
        setLogSink([this](const std::string& text, int32_t level) {
            std::lock_guard guard(m_lock);
            m_lines.push_back({text, level});
        });
    }
    ~LogCapture() { setLogSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedLine> lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<LoggedLine> m_lines;
};

}  // namespace engine::test
