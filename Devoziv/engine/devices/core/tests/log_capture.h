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
    // Whether a line contains the part (at the level, when one is given).
    bool contains(const std::string& part, int32_t level = -1) const
    {
        std::lock_guard guard(m_lock);
        for (const LoggedLine& line : m_lines)
            if (line.text.find(part) != std::string::npos && (level < 0 || line.level == level)) return true;
        return false;
    }
    // Every line with its level, for a failure's message.
    std::string dump() const
    {
        std::lock_guard guard(m_lock);
        std::string out;
        for (const LoggedLine& line : m_lines) out += std::to_string(line.level) + " " + line.text + "\n";
        return out;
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
