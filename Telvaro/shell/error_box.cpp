/*
 * Turns failed HRESULTs into thrown ComErrors, and errors or missing objects into message boxes.
 * check() prefers the details in the thread's error object and falls back to the call's name and a
 * text for the code. The boxes all pass through MsgBox, which converts platform style bits into a
 * MessageRequest for dialogs(). The answer is returned by a plain cast, so MsgAnswer must keep the
 * platform's numbers.
 */
#include "error_box.h"

#include "dialog_service.h"

#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "comrt/variant.h"
#include "win/notify.h"

#include <cstdio>

namespace telvaro {

namespace {

std::string describe(HRESULT hr)
{
    switch (hr) {
    case E_POINTER: return "Object variable not set";
    case E_INVALIDARG: return "Invalid procedure call or argument";
    case E_OUTOFMEMORY: return "Out of memory";
    case E_NOINTERFACE: return "Object doesn't support this property or method";
    default: break;
    }
    char text[48];
    // The unsigned cast prints the usual hex form, for example 0x80004005 for E_FAIL.
    std::snprintf(text, sizeof text, "Automation error 0x%08X", static_cast<unsigned>(hr));
    return text;
}

}  // namespace

ComError::ComError(int32_t number, std::string source, std::string description)
    : RuntimeError(number, QString::fromStdString(description), QString::fromStdString(source))
{
}

void check(HRESULT hr, std::string_view call)
{
    // Any success code passes, S_FALSE included.
    if (SUCCEEDED(hr)) return;
    std::string source(call), description;
    comrt::ComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so the details can be fetched once, and
    // check() belongs directly after the failed call.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        comrt::Bstr text;
        if (info->GetSource(text.put()) == S_OK && !text.utf8().empty()) source = text.utf8();
        if (info->GetDescription(text.put()) == S_OK) description = text.utf8();
    }
    if (description.empty()) description = describe(hr);
    throw ComError(static_cast<int32_t>(hr), std::move(source), std::move(description));
}

std::string errorBoxText(int32_t number, std::string_view description, std::string_view source)
{
    std::string text = std::to_string(number);
    text += " : ";
    text += source;
    text += ". ";
    text += description;
    return text;
}

std::string notInitializedText(std::string_view name)
{
    std::string text = "Object ";
    text += name;
    text += " is not initialized";
    return text;
}

MessageRequest messageRequest(const std::string& text, uint32_t style, const std::string& caption)
{
    MessageRequest request;
    request.text = QString::fromStdString(text);
    request.title = QString::fromStdString(caption);
    // The button bits as the platform's box reads them: retry/cancel before yes/no, yes/no
    // before yes/no/cancel, abort/retry/ignore, OK/cancel, OK alone.
    const auto has = [style](uint32_t bits) { return (style & bits) == bits; };
    // Combined patterns must be tested before their single bits: style 5 is 1|4 and would end as
    // YesNo if has(4) came first, and style 3 would end as AbortRetryIgnore if has(2) came before
    // has(1 | 2).
    request.buttons = has(1 | 4)   ? MsgButtons::RetryCancel
                      : has(4)     ? MsgButtons::YesNo
                      : has(1 | 2) ? MsgButtons::YesNoCancel
                      : has(2)     ? MsgButtons::AbortRetryIgnore
                      : has(1)     ? MsgButtons::OkCancel
                                   : MsgButtons::OkOnly;
    const uint32_t icon = style & MB_ICONMASK;
    // MsgIcon uses the platform's values, so the cast suffices; masked values above 64 have no
    // enumerator and show no icon.
    request.icon = icon <= MB_ICONINFORMATION ? static_cast<MsgIcon>(icon) : MsgIcon::None;
    // Bits 8 and 9 hold the button's index: MB_DEFBUTTON2, 0x100, gives 1.
    request.defaultButton = static_cast<int>((style >> 8) & 0x3);
    return request;
}

int32_t MsgBox(const std::string& text, uint32_t style, const std::string& caption)
{
    return static_cast<int32_t>(dialogs().message(messageRequest(text, style, caption)).answer);
}

void ShowError(int32_t number, const std::string& description, const std::string& source)
{
    MsgBox(errorBoxText(number, description, source), MB_ICONSTOP | MB_OK);
}

bool CheckObject(const void* obj, const std::string& name)
{
    if (obj) return true;
    MsgBox(notInitializedText(name), MB_ICONSTOP | MB_OK, "Error");
    return false;
}

}  // namespace telvaro
