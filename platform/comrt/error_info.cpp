/*
 * Keeps one error object in a thread-local slot. failWith builds an object from two texts and
 * stores it through SetErrorInfo; GetErrorInfo later moves it out of the slot into the caller's
 * pointer. Both ends must therefore run on the same thread, and a second fetch finds nothing until
 * another error is set.
 */
#include "comrt/error_info.h"

#include "comrt/com_ptr.h"
#include "comrt/object.h"

#include <string>

namespace {

class ErrorObject final : public comrt::Object<IErrorInfo> {
public:
    ErrorObject(std::string_view source, std::string_view description) : m_source(source), m_description(description) {}

    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid) return E_POINTER;
        *guid = GUID{};
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return text(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return text(m_description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return text({}, helpFile); }
    HRESULT GetHelpContext(uint32_t* helpContext) override
    {
        if (!helpContext) return E_POINTER;
        *helpContext = 0;
        return S_OK;
    }

private:
    static HRESULT text(const std::string& value, BSTR* out)
    {
        if (!out) return E_POINTER;
        *out = comrt::bstrFromUtf8(value);
        // A null BSTR stands for an empty string, so null means out of memory only when there was
        // text to convert.
        return *out || value.empty() ? S_OK : E_OUTOFMEMORY;
    }

    std::string m_source;
    std::string m_description;
};

thread_local comrt::ComPtr<IErrorInfo> t_errorInfo;

}  // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info)
{
    comrt::ComPtr<IErrorInfo> next(info);
    // The slot already holds the new object when next, now with the old one, releases it at the
    // end of the scope.
    std::swap(t_errorInfo, next);
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** info)
{
    if (!info) return E_POINTER;
    *info = t_errorInfo.detach();
    return *info ? S_OK : S_FALSE;
}

namespace comrt {

HRESULT failWith(HRESULT hr, std::string_view source, std::string_view description) noexcept
{
    // Building the object may throw, yet the caller must still get its hr back from a noexcept
    // function.
    try {
        ComPtr<ErrorObject> object = make<ErrorObject>(source, description);
        SetErrorInfo(0, object.get());
    } catch (...) {
        SetErrorInfo(0, nullptr);  // no error object rather than a stale one
    }
    return hr;
}

}  // namespace comrt
