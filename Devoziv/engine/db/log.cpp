#include "engine/db/log.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/log_sink.h"

#include <atomic>

PT_REGISTER_CLASS(Log, PtObject, 207, 1)
    .Int(&Log::LoggerSize)
    .Int(&Log::LogFileSize)
    .String(&Log::LogFileName)
    .String(&Log::TracePath);

struct Log::Wrapper {
    comrt::WrapperHolder<ILog> holder{CLSID_Log};
};

namespace {

std::atomic<Log*> g_current{nullptr};

}  // namespace

namespace {

// The line queued where the queue refused lines because its reader fell behind.
std::string refusedLinesLine(uint64_t refused)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Log::formatLine(std::to_string(refused) +
                               " log lines were not queued (the log's reader is behind); the debug log file "
                               "holds them",
                           1, now);
}

}  // namespace

Log::Log() : m_queue(refusedLinesLine), m_wrapper(std::make_unique<Wrapper>()) {}

Log::Log(DbCtor t) : PtObject(t), m_queue(refusedLinesLine), m_wrapper(std::make_unique<Wrapper>()) {}

Log::~Log()
{
    Log* self = this;
    if (g_current.compare_exchange_strong(self, nullptr))
        engine::setLogSink({});  // waits for lines being written through this log
    m_wrapper.reset();           // the pump has ended before the queue goes
    m_queue.signalStop();
}

void Log::Activate()
{
    PtObject::Activate();
    m_wrapper = std::make_unique<Wrapper>();
}

std::string Log::formatLine(const std::string& text, int32_t code, const SYSTEMTIME& time)
{
    if (code < 0 || code > 8)
        code = 0;
    const std::string suffix = "|" + std::to_string(code);
    if (code == 6)
        return text + suffix;
    return win::formatTimeOfDay(time) + " - " + text + suffix;
}

void Log::write(const std::string& text, int32_t code)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    post(formatLine(text, code, now));
}

void Log::post(const std::string& text)
{
    // A line the queue cannot hold goes to the server's debug log file.
    if (!m_queue.push(text)) engine::CLogFile::instance().write(engine::CLogFile::Kind::Log, text);
}

ILog* Log::getProxy()
{
    return m_wrapper->holder.getProxy(this);
}

void Log::makeCurrent()
{
    g_current = this;
    engine::setLogSink([this](const std::string& text, int32_t level) { write(text, level); });
}

bool Log::isCurrent() const
{
    return g_current.load() == this;
}
