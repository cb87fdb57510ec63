// Log: the client's face of the engine's log object; its pump delivers every queued line
// as _ILogEvents::logMessage on the client's thread.

#include "com/devoziv_lib_classes.h"
#include "com/wrappers/conversions.h"
#include "com/wrappers/store_result.h"
#include "comrt/apartment.h"
#include "comrt/binding.h"
#include "comrt/connection_point.h"
#include "comrt/dispatch.h"
#include "comrt/event_pump.h"
#include "comrt/object.h"
#include "engine/db/log.h"

#include <string>

namespace {

// Gives the client the log's settings and its stream of lines. _setPointer binds the Log and
// starts the pump on its queue; each line then passes through the pump's callback to _fireEvent,
// which calls the connected sinks. Settings are read and changed through read() and write(), and a
// change stays in memory, marked as modified, until Save stores it.
class CLog final : public comrt::Object<comrt::DualImpl<ILog>, comrt::ConnectionPointContainerImpl<_ILogEvents>,
                                        comrt::EngineBoundImpl<Log>> {
public:
    CLog() { m_binding.refuseRebind(); }

    HRESULT _setPointer(int32_t* pointer) override
    {
        auto* log = reinterpret_cast<Log*>(pointer);
        // A refused bind returns before the pump is touched, so the pump is started only on the
        // queue of a log that was really bound.
        if (HRESULT hr = m_binding.bind(log); FAILED(hr)) return hr;
        comrt::startEventPump<std::string>(
            m_pump, log->queue(), events(),
            [this](const std::string& line) {
                // The text belongs to this callback and is freed right after the firing; a sink
                // that wants to keep it must copy it.
                BSTR text = devoziv::strToBSTR(line);
                _fireEvent(text);
                SysFreeString(text);
            },
            identity());
        return S_OK;
    }
    HRESULT _fireEvent(BSTR message) override
    {
        // A sink that throws ends the firing of this line.
        events().fire<_ILogEvents>([message](_ILogEvents* sink) { sink->logMessage(message); });
        return S_OK;
    }
    HRESULT get_LogFileName(BSTR* pVal) override
    {
        return read(pVal, [](Log& l) { return devoziv::strToBSTR(l.LogFileName); });
    }
    HRESULT put_LogFileName(BSTR newVal) override
    {
        return write([&](Log& l) { l.LogFileName = devoziv::bstrToPtString(newVal); });
    }
    HRESULT get_LogFileSize(int32_t* pVal) override
    {
        return read(pVal, [](Log& l) { return l.LogFileSize; });
    }
    HRESULT put_LogFileSize(int32_t newVal) override
    {
        return write([&](Log& l) { l.LogFileSize = newVal; });
    }
    HRESULT get_LoggerSize(int32_t* pVal) override
    {
        return read(pVal, [](Log& l) { return l.LoggerSize; });
    }
    HRESULT put_LoggerSize(int32_t newVal) override
    {
        return write([&](Log& l) { l.LoggerSize = newVal; });
    }
    HRESULT Save() override
    {
        Log* log = m_binding.get();
        if (!log) return E_UNEXPECTED;
        // Store runs first, as an argument; saveResult then makes the client's answer from its
        // result and the log.
        return devoziv::saveResult("ILog.Save", *log, log->Store(3));
    }
    HRESULT get_TracePath(BSTR* pVal) override
    {
        return read(pVal, [](Log& l) { return devoziv::strToBSTR(l.TracePath); });
    }
    HRESULT put_TracePath(BSTR newVal) override
    {
        return write([&](Log& l) { l.TracePath = devoziv::bstrToPtString(newVal); });
    }

protected:
    // The pump's callback holds a plain this pointer and the pump reads the log's queue, so it has
    // to stop when the log is detached.
    void onDetach() override { m_pump.stop(); }

private:
    // Both checks come before fn, so on E_POINTER or E_UNEXPECTED the caller's variable is left as
    // it was.
    template <class T, class Fn>
    HRESULT read(T* out, Fn&& fn)
    {
        if (!out) return E_POINTER;
        Log* log = m_binding.get();
        if (!log) return E_UNEXPECTED;
        *out = fn(*log);
        return S_OK;
    }
    template <class Fn>
    HRESULT write(Fn&& fn, bool modifies = true)
    {
        Log* log = m_binding.get();
        if (!log) return E_UNEXPECTED;
        fn(*log);
        // Marked after the change, so a setter that throws leaves no mark. The setters here all
        // use the default, modifies = true.
        if (modifies) log->MarkModified();
        return S_OK;
    }

    // As a member of the derived class, the pump is destroyed before the base classes that hold
    // the binding and the connection points it uses.
    comrt::EventPump<std::string> m_pump;
};

}  // namespace

DEVOZIV_COCLASS(Log, CLog)
